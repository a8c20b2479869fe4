#include "protocol/app_error.hpp"

namespace qb::protocol {

std::optional<ErrorCode> errorCodeNamed(std::string_view name) {
  for (std::size_t i = 0; i < kErrorCodeCount; ++i) {
    if (kErrorCodeNames[i] == name) return static_cast<ErrorCode>(i);
  }
  return std::nullopt;
}

Json writeAppError(const AppError& error) {
  Json out = Json::object();
  out["code"] = errorCodeName(error.code);
  if (error.message) out["message"] = *error.message;
  if (error.retry_after_seconds) out["retryAfterSeconds"] = *error.retry_after_seconds;
  if (error.detail) {
    // object_t is a byte-ordered map, so the members come out sorted.
    Json detail = Json::object();
    for (const auto& [key, value] : *error.detail) detail[key] = Json(value);
    out["detail"] = std::move(detail);
  }
  return out;
}

Json writeOptionalAppError(const std::optional<AppError>& error) {
  return error ? writeAppError(*error) : Json(nullptr);
}

}  // namespace qb::protocol
