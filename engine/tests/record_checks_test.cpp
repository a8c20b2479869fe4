/*
 * Checks the validity rules for stored records: the cent amount as a direct function, then the
 * record operations through the text interface, qb::engine::call. The operations treat two kinds
 * of bad input differently. A value of the wrong shape gets an ordinary answer with valid false,
 * while a request that lacks its member or is no object gets an error. Those answers are compared
 * as whole text, so key order and spacing count.
 */
#include "records/checks.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "engine/api.hpp"
#include "text/text.hpp"

namespace {

namespace text = qb::engine::text;

TEST(CentAmount, WholeCentsWithinTheMaximum) {
  struct Case {
    double value;
    double maxCents;
    bool ok;
  };
  // The value is compared in cents: 5 is 500 cents, which fails against 499 and passes against
  // 500. Negative zero counts as zero. The cents of 1e300 stay below the maximum of 1e308 and are
  // still refused, so the given maximum is not the sole bound.
  const Case cases[] = {
      {0, 100, true},
      {1.23, 1000, true},
      {0.1 + 0.2, 100, true},  // 0.30000000000000004 is 30 cents
      {1.234, 1000, false},
      {-0.01, 1000, false},
      {-0.0, 1000, true},
      {5, 499, false},
      {5, 500, true},
      {1e10, 1e12, true},
      {1e10 + 0.01, 1e12, false},
      {1e300, 1e308, false},  // cents beyond a safe integer
      {std::numeric_limits<double>::infinity(), 1e12, false},
      {std::numeric_limits<double>::quiet_NaN(), 1e12, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(text::isCentAmount(c.value, c.maxCents), c.ok) << c.value << " / " << c.maxCents;
}

// The record checks answer {"valid"} for values of any shape and refuse only malformed requests.
TEST(RecordChecks, AnswerValidityOfAnyValue) {
  struct Case {
    const char* op;
    const char* request;
    const char* answer;
  };
  // These are named strings because the table holds bare pointers from c_str(), which have to stay
  // valid until the loop is done.
  const std::string yes = R"({"ok":true,"value":{"valid":true}})";
  const std::string no = R"({"ok":true,"value":{"valid":false}})";
  const Case cases[] = {
      {"records.isCalendarDate", R"({"text":"2024-02-29"})", yes.c_str()},
      {"records.isCalendarDate", R"({"text":20240229})", no.c_str()},
      {"records.isCentAmount", R"({"value":12.5,"maximum":1250})", yes.c_str()},
      {"records.isCentAmount", R"({"value":12.5,"maximum":1249})", no.c_str()},
      {"records.isValidCargoList", R"({"rows":{}})", no.c_str()},
      {"records.isValidPalletRow", R"({"row":null})", no.c_str()},
      {"records.validatePalletRecord", R"({"record":{"version":1}})", no.c_str()},
      {"records.isValidUnitIdentifiers", R"({"value":{"version":1,"bindings":[]}})", yes.c_str()},
      {"records.isValidUnitIdentifiers",
       R"({"value":{"version":1,"bindings":[{"unitId":"a:1","kind":"sscc","value":"(00)106141411234567897"}]}})",
       no.c_str()},
      {"records.isValidSecuringData", R"({"value":{"version":1,"epoch":"not a uuid","cases":[]}})", no.c_str()},
      {"records.isValidSecuringCase", R"({"value":[]})", no.c_str()},
      {"records.isValidFleetComparison", R"({"value":"cost"})", no.c_str()},
      {"records.isValidCargoList", R"({})", R"({"error":{"message":"request member missing: rows"},"ok":false})"},
      {"records.isCentAmount", R"([1])", R"({"error":{"message":"request must be an object"},"ok":false})"},
  };
  for (const Case& c : cases) EXPECT_EQ(qb::engine::call(c.op, c.request), c.answer) << c.op << " " << c.request;
}

TEST(RecordChecks, MeasuresTakeEachVehiclesBody) {
  const std::string body = R"({"preset":"custom","name":"Body","length":400,"width":200,"height":200,)"
                           R"("doorWidth":200,"doorHeight":200,"payload":10000,"count":2,"gap":0})";
  const std::string project = R"({"project":{"id":"p","name":"P","reference":"","origin":"","destination":"",)"
                              R"("updatedAt":"2026-01-01T00:00:00.000Z","strategy":"compact","cargo":[],"equipment":)" +
                              body + "}}";
  // Two vehicles without a container list: the same body twice, 16 m³ each.
  const std::string answer = qb::engine::call("records.measures", project);
  // The comma belongs to the searched text, so that a capacity of 320 or 32.5 would not match. An
  // empty cargo list still has to give a rows member.
  EXPECT_NE(answer.find(R"("capacity":32,)"), std::string::npos) << answer;
  EXPECT_NE(answer.find(R"("rows":[])"), std::string::npos) << answer;
}

}  // namespace
