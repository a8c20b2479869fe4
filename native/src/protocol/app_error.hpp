#pragma once
// The one failure every host command reports: a code out of a fixed list of
// 43, and optional members for diagnosis. Only the code's name crosses the
// bridge; the interface shows its own sentence for it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "protocol/json.hpp"

namespace qb::protocol {

// The order is fixed: a code is stored as its index.
enum class ErrorCode : std::uint8_t {
  Unsupported,
  IncompatibleBridge,
  InvalidRequest,
  Internal,
  NotFound,
  PermissionDenied,
  FileTooLarge,
  FileChanged,
  FileLocked,
  DiskFull,
  WriteFailed,
  ReplaceFailed,
  InvalidExtension,
  SymlinkRefused,
  InvalidName,
  FilePassword,
  FileCorrupt,
  FileUnsupported,
  RecoveryConflict,
  RecoveryCorrupt,
  RecoveryUnavailable,
  RecoveryLocked,
  VaultUnavailable,
  VaultLocked,
  VaultDenied,
  CredentialMissing,
  CredentialInvalid,
  Network,
  Timeout,
  Aborted,
  RedirectRefused,
  RequestTooLarge,
  ResponseTooLarge,
  MalformedResponse,
  RouteNotAllowed,
  InsecureTransport,
  EpochSuperseded,
  UnknownActor,
  ActorMismatch,
  AuthPendingCheckRequired,
  SessionBusy,
  AiBusy,
  AiLimit,
};

inline constexpr std::size_t kErrorCodeCount = 43;

inline constexpr std::array<std::string_view, kErrorCodeCount> kErrorCodeNames = {
    "unsupported",        "incompatible_bridge",  "invalid_request",
    "internal",           "not_found",            "permission_denied",
    "file_too_large",     "file_changed",         "file_locked",
    "disk_full",          "write_failed",         "replace_failed",
    "invalid_extension",  "symlink_refused",      "invalid_name",
    "file_password",      "file_corrupt",         "file_unsupported",
    "recovery_conflict",  "recovery_corrupt",     "recovery_unavailable",
    "recovery_locked",    "vault_unavailable",    "vault_locked",
    "vault_denied",       "credential_missing",   "credential_invalid",
    "network",            "timeout",              "aborted",
    "redirect_refused",   "request_too_large",    "response_too_large",
    "malformed_response", "route_not_allowed",    "insecure_transport",
    "epoch_superseded",   "unknown_actor",        "actor_mismatch",
    "auth_pending_check_required", "session_busy", "ai_busy",
    "ai_limit",
};
static_assert(static_cast<std::size_t>(ErrorCode::AiLimit) + 1 == kErrorCodeCount);

constexpr std::string_view errorCodeName(ErrorCode code) {
  return kErrorCodeNames[static_cast<std::size_t>(code)];
}

constexpr std::size_t errorCodeIndex(ErrorCode code) { return static_cast<std::size_t>(code); }

// None for an index of 43 or more.
constexpr std::optional<ErrorCode> errorCodeAt(std::size_t index) {
  if (index >= kErrorCodeCount) return std::nullopt;
  return static_cast<ErrorCode>(index);
}

std::optional<ErrorCode> errorCodeNamed(std::string_view name);

// Every optional member has its own "not set" state: a set message may be
// empty, a set retry delay may be 0.
struct AppError {
  ErrorCode code = ErrorCode::Internal;
  std::optional<std::string> message;
  std::optional<std::uint32_t> retry_after_seconds;
  std::optional<nlohmann::json::object_t> detail;  // keys kept in byte order

  AppError() = default;
  explicit AppError(ErrorCode c) : code(c) {}
  AppError(ErrorCode c, std::string text) : code(c), message(std::move(text)) {}

  AppError&& withMessage(std::string text) && {
    message = std::move(text);
    return std::move(*this);
  }
  AppError&& withRetryAfter(std::uint32_t seconds) && {
    retry_after_seconds = seconds;
    return std::move(*this);
  }
  AppError&& withDetail(nlohmann::json::object_t members) && {
    detail = std::move(members);
    return std::move(*this);
  }

  bool operator==(const AppError&) const = default;
};

// {"code", then "message", "retryAfterSeconds", "detail" when set}.
Json writeAppError(const AppError& error);

// The same record, or null for none (how bare records embed an error).
Json writeOptionalAppError(const std::optional<AppError>& error);

}  // namespace qb::protocol
