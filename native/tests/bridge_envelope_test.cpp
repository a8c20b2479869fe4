#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/updates.hpp"
#include "protocol/protocol.hpp"

namespace qb::bridge {
namespace {

using namespace qb::protocol;

TEST(AppErrorCodes, AreTheFortyThreeNamesInTheirFixedOrder) {
  const std::vector<std::string> expected = {
      "unsupported",        "incompatible_bridge", "invalid_request",      "internal",
      "not_found",          "permission_denied",   "file_too_large",       "file_changed",
      "file_locked",        "disk_full",           "write_failed",         "replace_failed",
      "invalid_extension",  "symlink_refused",     "invalid_name",         "file_password",
      "file_corrupt",       "file_unsupported",    "recovery_conflict",    "recovery_corrupt",
      "recovery_unavailable", "recovery_locked",   "vault_unavailable",    "vault_locked",
      "vault_denied",       "credential_missing",  "credential_invalid",   "network",
      "timeout",            "aborted",             "redirect_refused",     "request_too_large",
      "response_too_large", "malformed_response",  "route_not_allowed",    "insecure_transport",
      "epoch_superseded",   "unknown_actor",       "actor_mismatch",       "auth_pending_check_required",
      "session_busy",       "ai_busy",             "ai_limit",
  };
  ASSERT_EQ(expected.size(), kErrorCodeCount);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto code = errorCodeAt(i);
    ASSERT_TRUE(code) << i;
    EXPECT_EQ(errorCodeIndex(*code), i);
    EXPECT_EQ(errorCodeName(*code), expected[i]) << i;
    EXPECT_EQ(errorCodeNamed(expected[i]), code) << expected[i];
  }
  EXPECT_EQ(errorCodeName(*errorCodeAt(39)), "auth_pending_check_required");
  EXPECT_EQ(errorCodeName(*errorCodeAt(42)), "ai_limit");
  EXPECT_FALSE(errorCodeAt(43));
  EXPECT_FALSE(errorCodeAt(255));
  EXPECT_FALSE(errorCodeNamed("Network"));
  EXPECT_FALSE(errorCodeNamed(""));
}

TEST(ResultEnvelope, IsWrittenExactly) {
  const struct {
    const char* what;
    CommandOutcome outcome;
    const char* json;
  } cases[] = {
      {"success with a value", CommandOutcome::success(Json{{"revision", 3}, {"a", true}}),
       R"({"ok":true,"value":{"revision":3,"a":true}})"},
      {"unit success keeps value null", CommandOutcome::success(), R"({"ok":true,"value":null})"},
      {"cancelled has two members", CommandOutcome::cancelled(), R"({"ok":false,"cancelled":true})"},
      {"code only", CommandOutcome::failure(ErrorCode::Network), R"({"ok":false,"error":{"code":"network"}})"},
      {"all members in order",
       CommandOutcome::failure(AppError(ErrorCode::FileTooLarge, "too big")
                                   .withRetryAfter(7)
                                   .withDetail({{"limitBytes", 78643200}})),
       R"({"ok":false,"error":{"code":"file_too_large","message":"too big","retryAfterSeconds":7,"detail":{"limitBytes":78643200}}})"},
      {"an empty message that was set", CommandOutcome::failure(AppError(ErrorCode::Internal, "")),
       R"({"ok":false,"error":{"code":"internal","message":""}})"},
      {"a retry delay of 0 that was set", CommandOutcome::failure(AppError(ErrorCode::AiLimit).withRetryAfter(0)),
       R"({"ok":false,"error":{"code":"ai_limit","retryAfterSeconds":0}})"},
      {"detail keys in byte order",
       CommandOutcome::failure(AppError(ErrorCode::InvalidRequest).withDetail({{"b", 1}, {"B", 2}, {"a", 3}})),
       R"({"ok":false,"error":{"code":"invalid_request","detail":{"B":2,"a":3,"b":1}}})"},
      {"a conflict without a stored revision",
       CommandOutcome::failure(AppError(ErrorCode::RecoveryConflict).withDetail({{"currentRevision", nullptr}})),
       R"({"ok":false,"error":{"code":"recovery_conflict","detail":{"currentRevision":null}}})"},
      {"a message that is not UTF-8 still writes",
       CommandOutcome::failure(AppError(ErrorCode::Internal, std::string("bad \xff byte"))),
       "{\"ok\":false,\"error\":{\"code\":\"internal\",\"message\":\"bad \xEF\xBF\xBD byte\"}}"},
  };
  for (const auto& c : cases) EXPECT_EQ(writeEnvelope(c.outcome), c.json) << c.what;
}

TEST(AppErrorInBareRecords, IsTheSameRecordOrNull) {
  EXPECT_EQ(writeCompact(writeOptionalAppError(std::nullopt)), "null");
  EXPECT_EQ(writeCompact(writeOptionalAppError(AppError(ErrorCode::RecoveryCorrupt, "m").withDetail({{"fallback", true}}))),
            R"({"code":"recovery_corrupt","message":"m","detail":{"fallback":true}})");
  EXPECT_EQ(writeCompact(writeUpdateStatus({"disabled", std::nullopt, std::nullopt})),
            R"({"state":"disabled","version":null,"error":null})");
  EXPECT_EQ(writeCompact(writeUpdateStatus({"ready", "1.0.0", AppError(ErrorCode::Network)})),
            R"({"state":"ready","version":"1.0.0","error":{"code":"network"}})");
}

}  // namespace
}  // namespace qb::bridge
