/*
 * Keeps stored secrets in a FakeKeyring that the backend and the test share by pointer, so the
 * test can seed entries, preset failures and read the log while the backend is in use. Backends
 * with different service names can share one keyring without seeing each other's entries. A preset
 * failure is checked after the call is logged, so failed calls show up in the log too.
 */
#pragma once
// A credential store for tests: entries per (service, name) in a keyring
// the test holds, every call recorded, and any call kind made to fail
// until told otherwise.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vault/vault.hpp"

namespace qb::testing {

struct FakeKeyring {
  std::map<std::pair<std::string, std::string>, vault::SecretBytes> entries;
  std::vector<std::string> calls;  // "get name", "set name", "remove name", "info"
  std::optional<vault::VaultError> fail_get, fail_set, fail_remove;
  vault::VaultStatus status{vault::VaultBackend::SecretService, vault::VaultState::Available, true, std::nullopt};
};

class FakeBackend final : public vault::CredentialBackend {
 public:
  FakeBackend(std::shared_ptr<FakeKeyring> keyring, std::string service)
      : keyring_(std::move(keyring)), service_(std::move(service)) {}

  vault::VaultStatus info() override {
    keyring_->calls.push_back("info");
    return keyring_->status;
  }
  std::variant<std::optional<vault::SecretBytes>, vault::VaultError> get(std::string_view name) override {
    keyring_->calls.push_back("get " + std::string(name));
    if (keyring_->fail_get) return *keyring_->fail_get;
    const auto found = keyring_->entries.find({service_, std::string(name)});
    // A missing entry is no error: the variant holds an empty optional, which a caller can tell
    // from a VaultError.
    if (found == keyring_->entries.end()) return std::optional<vault::SecretBytes>();
    return std::optional<vault::SecretBytes>(found->second);
  }
  std::optional<vault::VaultError> set(std::string_view name, const vault::SecretBytes& bytes) override {
    // Checked before logging, so an oversized set leaves no trace in calls; exactly
    // kMaxSecretBytes still passes.
    if (bytes.size() > vault::kMaxSecretBytes) return vault::VaultError{vault::VaultError::Kind::TooLarge, {}};
    keyring_->calls.push_back("set " + std::string(name));
    if (keyring_->fail_set) return keyring_->fail_set;
    keyring_->entries.insert_or_assign({service_, std::string(name)}, bytes);
    return std::nullopt;
  }
  std::optional<vault::VaultError> remove(std::string_view name) override {
    keyring_->calls.push_back("remove " + std::string(name));
    if (keyring_->fail_remove) return keyring_->fail_remove;
    // Erasing a name that has no entry does nothing and still reports success.
    keyring_->entries.erase({service_, std::string(name)});
    return std::nullopt;
  }

 private:
  std::shared_ptr<FakeKeyring> keyring_;
  std::string service_;
};

}  // namespace qb::testing
