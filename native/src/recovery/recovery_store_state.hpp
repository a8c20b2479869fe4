#pragma once
// The state of the recovery commands as the setup step creates it: only the
// folder the store will use. Creating it touches no file and takes no lock;
// the store locks its folder on first use. Without a folder every recovery
// command answers recovery_unavailable.
#include <filesystem>
#include <mutex>
#include <optional>
#include <utility>

namespace qb::recovery {

class RecoveryStoreState {
 public:
  explicit RecoveryStoreState(std::optional<std::filesystem::path> folder) : folder_(std::move(folder)) {}

  const std::optional<std::filesystem::path>& folder() const { return folder_; }
  bool available() const { return folder_.has_value(); }
  bool locked() const {
    std::lock_guard lock(mutex_);
    return locked_;
  }
  bool holdsUnreadableOriginal() const {
    std::lock_guard lock(mutex_);
    return held_original_;
  }

 private:
  const std::optional<std::filesystem::path> folder_;
  mutable std::mutex mutex_;
  bool locked_ = false;         // the exclusive folder lock, taken on first use
  bool held_original_ = false;  // an unreadable original kept aside
};

}  // namespace qb::recovery
