#pragma once
// The handlers of the commands whose services the host has so far, installed
// on the dispatcher at assembly. A service left out keeps its commands
// answering `unsupported`.
#include <memory>

#include "ai/ai_broker.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/events.hpp"
#include "bridge/updates.hpp"
#include "cloud/cloud_broker.hpp"
#include "files/dialog_runner.hpp"
#include "files/file_service.hpp"
#include "recovery/recovery_store_state.hpp"
#include "security/secret_commands.hpp"
#include "vault/credential_state.hpp"
#include "vault/vault.hpp"

namespace qb::app {

struct HostServices {
  std::shared_ptr<bridge::Updates> updates;
  std::shared_ptr<bridge::EventEmitter> events;
  std::shared_ptr<vault::CredentialVault> vault;
  std::shared_ptr<cloud::CloudBroker> cloud;
  std::shared_ptr<ai::AiBroker> ai;
  // The file commands' shared state and the one way they show a dialog.
  std::shared_ptr<files::FileService> files;
  std::shared_ptr<files::DialogRunner> dialogs;
  // The AI key's state: the credential commands.
  std::shared_ptr<vault::CredentialState> credentials;
  // Keys from opened files awaiting the page's commit, and the user's
  // confirmation before a key is sealed into a file: the secret commands.
  std::shared_ptr<vault::StagedSecrets> staged = nullptr;
  security::AskKeyExport ask_key_export = nullptr;
  // The recovery store; its export also needs `files` and `dialogs`.
  std::shared_ptr<recovery::RecoveryStoreState> recovery = nullptr;
};

void installHostCommands(bridge::Dispatcher& dispatcher, const HostServices& services);

}  // namespace qb::app
