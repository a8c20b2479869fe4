/*
 * Pins the exact text that command answers take when they are written as JSON. A table pairs
 * outcomes with the string writeEnvelope must return, covering success, cancellation and the
 * optional members of an error. A second test writes the same error record outside an envelope,
 * alone and inside an update status. Whole strings are compared, so member order and the absence
 * of unset members are checked along with the values.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/updates.hpp"
#include "protocol/protocol.hpp"

namespace qb::bridge {
namespace {

using namespace qb::protocol;

TEST(ResultEnvelope, IsWrittenExactly) {
  const struct {
    const char* what;
    CommandOutcome outcome;
    // In the last row the stray byte FF must come out as EF BF BD, the UTF-8 form of the
    // replacement character U+FFFD, so a bad message costs one character and not the whole answer.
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
  // EXPECT_EQ carries on after a mismatch, so one run reports every wrong row, told apart by its
  // description.
  for (const auto& c : cases) EXPECT_EQ(writeEnvelope(c.outcome), c.json) << c.what;
}

TEST(AppErrorInBareRecords, IsTheSameRecordOrNull) {
  EXPECT_EQ(writeCompact(writeOptionalAppError(std::nullopt)), "null");
  EXPECT_EQ(writeCompact(writeOptionalAppError(AppError(ErrorCode::RecoveryCorrupt, "m").withDetail({{"fallback", true}}))),
            R"({"code":"recovery_corrupt","message":"m","detail":{"fallback":true}})");
  // An absent version or error is written as null here, while unset members inside an error record
  // are left out, as the bare code in the next check shows.
  EXPECT_EQ(writeCompact(writeUpdateStatus({"disabled", std::nullopt, std::nullopt})),
            R"({"state":"disabled","version":null,"error":null})");
  EXPECT_EQ(writeCompact(writeUpdateStatus({"ready", "1.0.0", AppError(ErrorCode::Network)})),
            R"({"state":"ready","version":"1.0.0","error":{"code":"network"}})");
}

}  // namespace
}  // namespace qb::bridge
