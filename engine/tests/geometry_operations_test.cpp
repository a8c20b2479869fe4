/*
 * Sends requests through the engine's text entry, where an operation name and a JSON request go in
 * and a JSON answer comes out. Answers for a readable project are compared byte for byte, so
 * member order counts too, while refusals are recognised by how the answer begins. Requests are
 * spliced from raw string pieces around records serialised by the engine's own writer.
 */
#include "geometry/operations.hpp"

#include <gtest/gtest.h>

#include <string>

#include "engine/api.hpp"
#include "records/fingerprint.hpp"
#include "text/json.hpp"
#include "records/json.hpp"
#include "geometry_fixtures.hpp"

namespace {

using namespace qb::engine;
using namespace qb::engine::testing;

std::string projectJson() {
  return json::write(toJson(projectWith({boxRow("a", 100, 100, 100)}, body(400, 200, 200)))).value();
}

TEST(GeometryOperations, AnswerThroughTheEngineEntry) {
  const std::string project = projectJson();
  const std::string fingerprint = planFingerprint(projectWith({boxRow("a", 100, 100, 100)}, body(400, 200, 200)));
  EXPECT_EQ(call("geometry.fingerprint", project),
            "{\"ok\":true,\"value\":{\"fingerprint\":" + json::quote(fingerprint) +
                ",\"text\":" + json::quote(fingerprint) + "}}");
  // This box stands at z = 100 on the base box, which is 100 high, so its top reaches 200 and just
  // meets the height of the body.
  const std::string placement = json::write(toJson(unit("a", 1, 0, 0, 100, 100, 100, 100))).value();
  const std::string base = json::write(toJson(unit("a", 2, 0, 0, 0, 100, 100, 100))).value();
  EXPECT_EQ(call("geometry.fitsAt",
                 R"({"project":)" + project + R"(,"placement":)" + placement + R"(,"units":[)" + base + "]}"),
            R"({"ok":true,"value":{"fits":true,"rules":true,"supported":true,"withinBody":true}})");
  // Without the base the same box hangs in the air: it still lies within the body, but the missing
  // support alone turns fits to false.
  EXPECT_EQ(call("geometry.fitsAt", R"({"project":)" + project + R"(,"placement":)" + placement + R"(,"units":[]})"),
            R"({"ok":true,"value":{"fits":false,"rules":true,"supported":false,"withinBody":true}})");
}

TEST(GeometryOperations, RefuseRequestsTheyCannotRead) {
  const std::string project = projectJson();
  const std::pair<const char*, std::string> requests[] = {
      {"geometry.fingerprint", "not json"},
      {"geometry.fingerprint", R"({"id":"p"})"},
      {"geometry.fitsAt", R"({"project":)" + project + "}"},
      {"geometry.fitsAt", R"({"project":)" + project + R"(,"placement":{"unitId":"x"},"units":[]})"},
      {"geometry.largeLayoutCheck", R"({"project":)" + project + R"(,"units":[],"vehicle":-1,"withSteps":true})"},
      {"geometry.collide", R"({"a":{}})"},
      {"geometry.ringPositions", R"({"unit":{},"size":{"length":1},"gap":0})"},
  };
  for (const auto& [op, request] : requests) {
    const std::string answer = call(op, request);
    // rfind with start 0 can match at the first byte alone, so this is a starts-with test that
    // leaves the message free.
    EXPECT_EQ(answer.rfind("{\"error\":", 0), 0u) << op << " " << request << " -> " << answer;
  }
}

}  // namespace
