#pragma once
// The AI key on top of the vault: its form and label, the stored record,
// the session copies kept in memory only, and the status the credential
// commands answer. Every operation here may reach the store: run them on
// the blocking pool.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "protocol/protocol.hpp"
#include "vault/secret.hpp"
#include "vault/vault.hpp"

namespace qb::vault {

inline constexpr std::string_view kAiProvider = "openrouter";
// The published prefix of the provider's keys.
inline constexpr std::string_view kProviderKeyPrefix = "sk-or-v1-";
inline constexpr std::size_t kMinKeyBytes = 17;
inline constexpr std::size_t kMaxKeyBytes = 500;

// 17 to 500 bytes: the prefix, then ASCII letters, digits, "-" and "_".
bool hasKeyForm(std::string_view key);
// The prefix, "…" and the last four characters; none for a text of another form.
std::optional<std::string> aiKeyLabel(std::string_view key);

struct StoredKey {
  SecretBytes secret;
  std::string updated_at;
};

// {"v":1,"secret":…,"updated_at":…}, for a secret of the key form.
SecretBytes encodeStoredKey(std::string_view secret, std::string_view updated_at);
// The record, or none for anything else (another version, a repeated or
// missing member, text after it, a secret not of the key form). Parses
// without exceptions and without copying the secret outside a wiped buffer.
std::optional<StoredKey> decodeStoredKey(std::string_view bytes);

enum class KeyStorage { Vault, Session, None };

struct CredentialStatus {
  std::string provider;
  bool configured = false;
  KeyStorage storage = KeyStorage::None;
  std::optional<std::string> label;
  std::optional<std::string> updated_at;
  VaultStatus vault;
  Revocation stale = Revocation::None;  // left out of the record when none
};

protocol::Json writeCredentialStatus(const CredentialStatus& status);

class CredentialState {
 public:
  explicit CredentialState(std::shared_ptr<CredentialVault> vault) : vault_(std::move(vault)) {}
  CredentialState(const CredentialState&) = delete;
  CredentialState& operator=(const CredentialState&) = delete;

  const std::shared_ptr<CredentialVault>& vault() const { return vault_; }

  std::variant<std::optional<StoredKey>, VaultError> readStoredKey();
  // Never fails: a store failure reads as no stored key. Any provider is
  // echoed; the stored entry consulted is always the AI key's.
  CredentialStatus readCredentialStatus(std::string_view provider);
  std::variant<CredentialStatus, protocol::AppError> setAiCredential(std::string_view provider,
                                                                     const SecretBytes& secret, bool remember);
  std::variant<CredentialStatus, protocol::AppError> removeAiCredential(std::string_view provider);
  // The session copy, else the stored key; `credential_missing` without one.
  std::variant<SecretBytes, protocol::AppError> loadAiKey(std::string_view provider);

 private:
  struct SessionKey {
    SecretBytes secret;
    std::string updated_at;
  };

  const std::shared_ptr<CredentialVault> vault_;
  // Never held together with the vault's lock.
  std::mutex session_mutex_;
  std::map<std::string, SessionKey, std::less<>> session_;
};

}  // namespace qb::vault
