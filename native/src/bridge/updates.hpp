#pragma once
// The update state. The program has no working updater: the phase starts
// "disabled" and nothing enables it, so the update commands report that
// state, announce it again and refuse to install.
#include <mutex>
#include <optional>
#include <string>

#include "protocol/protocol.hpp"

namespace qb::bridge {

struct UpdateStatus {
  std::string state;  // "disabled", "idle", "checking", "downloading", "ready"
  std::optional<std::string> version;
  std::optional<protocol::AppError> error;
  bool operator==(const UpdateStatus&) const = default;
};

// {"state":…,"version":… or null,"error":… or null}
protocol::Json writeUpdateStatus(const UpdateStatus& status);

class Updates {
 public:
  UpdateStatus snapshot() const;
  // Only a downloaded update in the phase "ready" can be installed.
  bool installReady() const;

 private:
  mutable std::mutex mutex_;
  std::string phase_ = "disabled";
  std::optional<std::string> version_;
  std::optional<protocol::AppError> error_;
  // Nothing downloads an update, so nothing ever sets this.
  bool install_ready_ = false;
};

}  // namespace qb::bridge
