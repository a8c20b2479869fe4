#pragma once
// The security area: the workspace envelope (its head check and its
// encryption, workspace_envelope and envelope_crypto), base64, the
// key-export prompt and these secret commands.
//
// The secret commands: files that carry the AI key are opened and sealed
// here, so the key never enters the page. A key found in an opened file is
// staged until the interface commits it (after the workspace is restored)
// or aborts it.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "bridge/call.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/events.hpp"
#include "security/envelope_crypto.hpp"
#include "vault/credential_state.hpp"
#include "vault/staged_secrets.hpp"
#include "vault/vault.hpp"

namespace qb::security {

// Takes a secret out of a call's decoded argument: the argument's copy is
// wiped at once, and only the wiped-on-release buffer goes on.
vault::SecretBytes takeSecretArgument(const bridge::Call& call, const char* member);

// A version-4 id from 16 bytes of the operating system's random source, in
// lower case; empty when the source fails.
std::string makeStageId();

// The passwords under which the user has let the key leave the host in
// this process, kept only as HMACs under a random key of the process.
class KeyExportConsents {
 public:
  KeyExportConsents();
  bool known(std::string_view password);
  void remember(std::string_view password);

 private:
  using Mac = std::array<std::uint8_t, 32>;
  Mac mac(std::string_view password) const;

  vault::SecretBytes process_key_;
  std::mutex mutex_;
  std::set<Mac> consented_;
};

// Asks the user whether the key may be sealed into a file; blocks the
// calling (blocking-pool) thread until the answer. True for yes.
using AskKeyExport = std::function<bool()>;

struct SecretServices {
  std::shared_ptr<vault::CredentialState> credentials;
  std::shared_ptr<vault::StagedSecrets> staged;
  std::shared_ptr<bridge::EventEmitter> events;
  AskKeyExport ask_key_export;  // none: every export is declined
  std::shared_ptr<KeyExportConsents> consents;  // none: a fresh set
  EnvelopeSeams envelope;       // tests memoise the derivation
  vault::Clock clock;           // for `expiresAt`; none: the system clock
};

void installSecretCommands(bridge::Dispatcher& dispatcher, SecretServices services);

}  // namespace qb::security
