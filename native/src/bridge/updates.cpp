#include "bridge/updates.hpp"

namespace qb::bridge {

using protocol::Json;
using protocol::writeOptionalAppError;

Json writeUpdateStatus(const UpdateStatus& status) {
  Json out = Json::object();
  out["state"] = status.state;
  out["version"] = status.version ? Json(*status.version) : Json(nullptr);
  out["error"] = writeOptionalAppError(status.error);
  return out;
}

UpdateStatus Updates::snapshot() const {
  std::lock_guard lock(mutex_);
  return {phase_, version_, error_};
}

bool Updates::installReady() const {
  std::lock_guard lock(mutex_);
  return phase_ == "ready" && install_ready_;
}

}  // namespace qb::bridge
