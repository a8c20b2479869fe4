#pragma once
// The vault area: this credential vault, its Secret Service store, the AI
// key on top of it (credential_state), keys staged from opened files and
// the buffers that wipe secrets (secret.hpp).
//
// The credential vault: the store of the secrets that never reach the page
// (the AI key, the remembered cloud sign-in). Entries live in the operating
// system's credential store, or in memory only when the platform store is
// switched off. Building the vault touches neither disk nor store; the
// backend is chosen by the first operation that needs it.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "protocol/protocol.hpp"
#include "runtime/executor.hpp"
#include "storage/fs_ops.hpp"
#include "vault/secret.hpp"

namespace qb::vault {

inline constexpr std::size_t kMaxSecretBytes = 16384;
inline constexpr std::string_view kAiKeyEntry = "openrouter.api-key";
inline constexpr std::string_view kCloudSessionEntry = "cloud.session-jar";
inline constexpr std::string_view kTombstoneFile = "tombstones.json";

// The vault's sense of now; tests fix it.
using Clock = std::function<std::chrono::system_clock::time_point()>;

// UTC "YYYY-MM-DDTHH:MM:SS[.fraction]Z" at 100 ns, the fraction without
// trailing zeros and left out when zero; empty past the year 9999.
std::string timeText(std::chrono::system_clock::time_point when);

struct VaultConfig {
  std::string service;                        // "com.quillabrandt.desktop"
  std::optional<std::filesystem::path> dir;   // the vault folder; absent without a data folder
  bool use_platform_store = true;
};

enum class VaultBackend { Keychain, CredentialManager, SecretService, Memory, None };
enum class VaultState { Available, Locked, Unavailable, Denied };

struct VaultStatus {
  VaultBackend backend = VaultBackend::None;
  VaultState state = VaultState::Unavailable;
  bool persistent = false;
  std::optional<std::string> detail;
  bool operator==(const VaultStatus&) const = default;
};

std::string_view backendName(VaultBackend backend);
std::string_view stateName(VaultState state);

// {"backend","state","persistent","detail" (null when absent)}
protocol::Json writeVaultStatus(const VaultStatus& status);

struct VaultError {
  enum class Kind { Unavailable, Locked, Denied, TooLarge, NotFound, Other };
  Kind kind = Kind::Other;
  std::string text;  // only for Unavailable and Other
  bool operator==(const VaultError&) const = default;
};

// unavailable → vault_unavailable (its text), locked → vault_locked,
// denied → vault_denied, too large → invalid_request, not found → not_found,
// other → internal (its text).
protocol::AppError vaultErrorCode(const VaultError& error);

// The store behind the vault. Implementations guard their own state.
class CredentialBackend {
 public:
  virtual ~CredentialBackend() = default;
  virtual VaultStatus info() = 0;
  virtual std::variant<std::optional<SecretBytes>, VaultError> get(std::string_view name) = 0;
  virtual std::optional<VaultError> set(std::string_view name, const SecretBytes& bytes) = 0;
  // Deleting an entry that does not exist succeeds.
  virtual std::optional<VaultError> remove(std::string_view name) = 0;
};

// The memory store: forgets everything at exit and never fails but for size.
std::unique_ptr<CredentialBackend> makeMemoryStore();

// Builds the operating system's store for a service name.
using PlatformStoreFactory = std::function<std::unique_ptr<CredentialBackend>(std::string_view service)>;

enum class DeleteOutcome { Deleted, Revoked };

// Whether an entry's earlier deletion failed: none, hidden by a saved
// tombstone (pending), or by one held in memory only (unprotected).
enum class Revocation { None, Pending, Unprotected };

// What the vault reaches besides the store; the defaults are the real ones.
struct VaultSeams {
  storage::FsOps* fs = nullptr;  // the tombstone file's calls; none: the system's
  Clock clock;                 // none: the system clock
};

class CredentialVault {
 public:
  // Without a factory, a platform store that is asked for answers as a
  // store that cannot be reached.
  explicit CredentialVault(VaultConfig config, PlatformStoreFactory platform_store = {}, VaultSeams seams = {});
  CredentialVault(const CredentialVault&) = delete;
  CredentialVault& operator=(const CredentialVault&) = delete;

  const VaultConfig& config() const { return config_; }

  // Entry operations and the status read take the vault's lock for their
  // whole length, store calls included; callers run them on the blocking pool.
  std::variant<std::optional<SecretBytes>, VaultError> readEntry(std::string_view name);
  std::optional<VaultError> writeEntry(std::string_view name, const SecretBytes& bytes);
  std::variant<DeleteOutcome, VaultError> deleteEntry(std::string_view name);
  // Also retries the deletion of every tombstoned entry.
  VaultStatus readStatus();
  Revocation revocationState(std::string_view name);

  // The current time text, from the vault's clock.
  std::string now() const;

  // Listeners are called with the name of every entry whose tombstone was
  // cleared, after the operation, outside the vault's lock.
  void addListener(std::function<void(std::string_view)> listener);
  std::size_t listenerCount() const;

 private:
  struct Tombstone {
    std::string revoked_at;
    bool saved = false;
  };
  using Tombstones = std::map<std::string, Tombstone, std::less<>>;
  enum class Cleared { Changed, Unchanged };

  // All with mutex_ held.
  CredentialBackend& backend();
  const VaultError* tombstoneFailure();  // loads once; null when usable
  std::optional<VaultError> saveTombstones();  // with tombstones_mutex_ held
  std::variant<Cleared, VaultError> clearRevocation(std::string_view name);
  std::variant<std::vector<std::string>, VaultError> retryRevokedEntries();
  bool hasTombstone(std::string_view name);

  void notify(const std::vector<std::string>& cleared);

  const VaultConfig config_;
  PlatformStoreFactory platform_store_;
  storage::FsOps& fs_;
  Clock clock_;
  std::mutex mutex_;
  std::unique_ptr<CredentialBackend> backend_;
  bool tombstones_loaded_ = false;
  std::optional<VaultError> tombstone_failure_;
  std::mutex tombstones_mutex_;
  Tombstones tombstones_;
  mutable std::mutex listeners_mutex_;
  std::vector<std::function<void(std::string_view)>> listeners_;
};

// The status probe: reads the current status on the blocking pool and hands
// it to `done` there. It always produces a status.
void probeVaultStatus(runtime::Executor& executor, std::shared_ptr<CredentialVault> vault,
                      std::function<void(VaultStatus)> done);

}  // namespace qb::vault
