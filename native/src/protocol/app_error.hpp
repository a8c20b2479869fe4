#pragma once
// The one failure every host command reports: a code out of the contract's
// fixed list, and optional members for diagnosis. Only the code's name
// crosses the bridge; the interface shows its own sentence for it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "protocol/contract_tables.hpp"
#include "protocol/json.hpp"

namespace qb::protocol {

// ErrorCode and kErrorCodeNames come from the contract file, which the
// interface reads too.
inline constexpr std::size_t kErrorCodeCount = kErrorCodeNames.size();

constexpr std::string_view errorCodeName(ErrorCode code) {
  return kErrorCodeNames[static_cast<std::size_t>(code)];
}

constexpr std::size_t errorCodeIndex(ErrorCode code) { return static_cast<std::size_t>(code); }

// None for an index past the list.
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
