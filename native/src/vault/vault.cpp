#include "vault/vault.hpp"

#include <map>
#include <utility>

namespace qb::vault {
namespace {

class MemoryStore final : public CredentialBackend {
 public:
  VaultStatus info() override {
    return {VaultBackend::Memory, VaultState::Available, false, std::string("platform store disabled")};
  }

  std::variant<std::optional<SecretBytes>, VaultError> get(std::string_view name) override {
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(name);
    if (found == entries_.end()) return std::optional<SecretBytes>();
    return std::optional<SecretBytes>(found->second);
  }

  std::optional<VaultError> set(std::string_view name, const SecretBytes& bytes) override {
    if (bytes.size() > kMaxSecretBytes) return VaultError{VaultError::Kind::TooLarge, {}};
    std::lock_guard lock(mutex_);
    entries_.insert_or_assign(std::string(name), bytes);  // the replaced bytes wipe themselves
    return std::nullopt;
  }

  std::optional<VaultError> remove(std::string_view name) override {
    std::lock_guard lock(mutex_);
    if (const auto found = entries_.find(name); found != entries_.end()) entries_.erase(found);
    return std::nullopt;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, SecretBytes, std::less<>> entries_;
};

// Stands in for the operating system's store while the program has no
// client for it: every call fails as a store that cannot be reached.
class UnreachableStore final : public CredentialBackend {
 public:
  VaultStatus info() override {
    return {VaultBackend::None, VaultState::Unavailable, false, std::string(kText)};
  }
  std::variant<std::optional<SecretBytes>, VaultError> get(std::string_view) override { return failure(); }
  std::optional<VaultError> set(std::string_view, const SecretBytes& bytes) override {
    if (bytes.size() > kMaxSecretBytes) return VaultError{VaultError::Kind::TooLarge, {}};
    return failure();
  }
  std::optional<VaultError> remove(std::string_view) override { return failure(); }

 private:
  static constexpr std::string_view kText = "credential store unavailable";
  static VaultError failure() { return {VaultError::Kind::Unavailable, std::string(kText)}; }
};

}  // namespace

std::string_view backendName(VaultBackend backend) {
  switch (backend) {
    case VaultBackend::Keychain:
      return "keychain";
    case VaultBackend::CredentialManager:
      return "credential-manager";
    case VaultBackend::SecretService:
      return "secret-service";
    case VaultBackend::Memory:
      return "memory";
    case VaultBackend::None:
      return "none";
  }
  return "none";
}

std::string_view stateName(VaultState state) {
  switch (state) {
    case VaultState::Available:
      return "available";
    case VaultState::Locked:
      return "locked";
    case VaultState::Unavailable:
      return "unavailable";
    case VaultState::Denied:
      return "denied";
  }
  return "unavailable";
}

protocol::Json writeVaultStatus(const VaultStatus& status) {
  protocol::Json out = protocol::Json::object();
  out["backend"] = backendName(status.backend);
  out["state"] = stateName(status.state);
  out["persistent"] = status.persistent;
  out["detail"] = status.detail ? protocol::Json(*status.detail) : protocol::Json(nullptr);
  return out;
}

protocol::AppError vaultErrorCode(const VaultError& error) {
  using protocol::AppError;
  using protocol::ErrorCode;
  switch (error.kind) {
    case VaultError::Kind::Unavailable:
      return AppError(ErrorCode::VaultUnavailable, error.text);
    case VaultError::Kind::Locked:
      return AppError(ErrorCode::VaultLocked);
    case VaultError::Kind::Denied:
      return AppError(ErrorCode::VaultDenied);
    case VaultError::Kind::TooLarge:
      return AppError(ErrorCode::InvalidRequest);
    case VaultError::Kind::NotFound:
      return AppError(ErrorCode::NotFound);
    case VaultError::Kind::Other:
      return AppError(ErrorCode::Internal, error.text);
  }
  return AppError(ErrorCode::Internal);
}

std::unique_ptr<CredentialBackend> makeMemoryStore() { return std::make_unique<MemoryStore>(); }

CredentialVault::CredentialVault(VaultConfig config, PlatformStoreFactory platform_store)
    : config_(std::move(config)), platform_store_(std::move(platform_store)) {}

CredentialBackend& CredentialVault::backend() {
  if (!backend_) {
    if (!config_.use_platform_store) {
      backend_ = makeMemoryStore();
    } else if (platform_store_) {
      backend_ = platform_store_(config_.service);
    }
    if (!backend_) backend_ = std::make_unique<UnreachableStore>();
  }
  return *backend_;
}

std::variant<std::optional<SecretBytes>, VaultError> CredentialVault::readEntry(std::string_view name) {
  std::lock_guard lock(mutex_);
  return backend().get(name);
}

std::optional<VaultError> CredentialVault::writeEntry(std::string_view name, const SecretBytes& bytes) {
  if (bytes.size() > kMaxSecretBytes) return VaultError{VaultError::Kind::TooLarge, {}};
  std::lock_guard lock(mutex_);
  return backend().set(name, bytes);
}

std::variant<DeleteOutcome, VaultError> CredentialVault::deleteEntry(std::string_view name) {
  std::lock_guard lock(mutex_);
  if (auto error = backend().remove(name)) return *error;
  return DeleteOutcome::Deleted;
}

VaultStatus CredentialVault::readStatus() {
  std::lock_guard lock(mutex_);
  return backend().info();
}

void CredentialVault::addListener(std::function<void(std::string_view)> listener) {
  std::lock_guard lock(listeners_mutex_);
  listeners_.push_back(std::move(listener));
}

std::size_t CredentialVault::listenerCount() const {
  std::lock_guard lock(listeners_mutex_);
  return listeners_.size();
}

void probeVaultStatus(runtime::Executor& executor, std::shared_ptr<CredentialVault> vault,
                      std::function<void(VaultStatus)> done) {
  executor.spawnBlocking([vault = std::move(vault), done = std::move(done)] {
    VaultStatus status;
    try {
      status = vault->readStatus();
    } catch (...) {
      status = {VaultBackend::None, VaultState::Unavailable, false, std::string("credential store unavailable")};
    }
    done(std::move(status));
  });
}

}  // namespace qb::vault
