#include "app/app_commands.hpp"

#include <future>
#include <memory>
#include <utility>

#include "ai/ai_broker.hpp"
#include "app/close_hooks.hpp"
#include "app/host_commands.hpp"
#include "app/launch_documents.hpp"
#include "app/window_events.hpp"
#include "bridge/handshake.hpp"
#include "bridge/updates.hpp"
#include "close/close_gate.hpp"
#include "cloud/cloud_broker.hpp"
#include "files/dialog_runner.hpp"
#include "files/file_service.hpp"
#include "links/external_link.hpp"
#include "menu/app_menu.hpp"
#include "recovery/recovery_store_state.hpp"
#include "security/key_export_prompt.hpp"
#include "vault/credential_state.hpp"
#include "vault/staged_secrets.hpp"
#include "vault/vault.hpp"

namespace qb::app {
namespace {

template <class T>
std::shared_ptr<T> registered(App& app) {
  return app.states().find<T>() != nullptr ? app.states().shared<T>() : nullptr;
}

// Asks on the main thread and waits on the calling blocking-pool thread; the
// dialog answers asynchronously, so no main loop is nested.
security::AskKeyExport askKeyExport(App& app) {
  return [&app] {
    auto answer = std::make_shared<std::promise<bool>>();
    auto decided = answer->get_future();
    app.platform().postToMain([&app, answer] {
      app.platform().showMessage(security::keyExportDialog(security::promptLanguage(security::systemMessageLocale())),
                                 [answer](bool accepted) { answer->set_value(accepted); });
    });
    return decided.get();
  };
}

}  // namespace

void installAppCommands(bridge::Dispatcher& dispatcher, App& app, WebviewVersion webview_version) {
  // A service the setup step did not register keeps its commands
  // answering `unsupported`.
  auto vault = registered<vault::CredentialVault>(app);
  auto files = registered<files::FileService>(app);
  auto dialogs = files ? std::make_shared<files::DialogRunner>(files, app.platform(), app.executor()) : nullptr;
  installHostCommands(dispatcher, {app.states().shared<bridge::Updates>(), std::make_shared<WindowEvents>(app), vault,
                                   registered<cloud::CloudBroker>(app), registered<ai::AiBroker>(app), std::move(files),
                                   std::move(dialogs), registered<vault::CredentialState>(app),
                                   std::make_shared<vault::StagedSecrets>(), askKeyExport(app),
                                   registered<recovery::RecoveryStoreState>(app)});
  // Before the menu exists (a setup step of tests may build none) labels wait.
  menu::installMenuCommands(dispatcher, {app.states().shared<menu::PendingLabels>(),
                                         [&app] { return registered<menu::MenuRegistry>(app); }});
  links::installLinkCommands(dispatcher, [&app](const std::string& url) { return app.platform().openExternal(url); });
  installCloseCommand(dispatcher, app);

  bridge::HandshakeHooks handshake;
  handshake.app_version = std::string(app.context().versionText());
  handshake.webview_version = std::move(webview_version);
  handshake.web_sandbox = [&app] { return app.platform().webProcessSandboxed(); };
  handshake.arm_close_gate = [gate = app.states().shared<close::CloseGate>()] { close::closeGateArm(*gate); };
  handshake.release_open_queue = [&app] { releaseOpenQueue(app); };
  if (vault) {
    handshake.vault_backend = [vault] { return std::string(vault::backendName(vault->readStatus().backend)); };
  }
  bridge::installHandshakeCommands(dispatcher, std::move(handshake));
}

}  // namespace qb::app
