#include "engine/api.hpp"

#include <gtest/gtest.h>

namespace {

TEST(EngineApi, AnswersKnownAndUnknownOperations) {
  struct Case {
    const char* op;
    const char* expected;
  };
  const Case cases[] = {
      {"engine.info", R"({"ok":true,"value":{"name":"quillabrandt-engine","version":"0.22.0"}})"},
      {"no.such", R"({"error":{"message":"unknown operation: no.such"},"ok":false})"},
  };
  for (const Case& c : cases) EXPECT_EQ(qb::engine::call(c.op, "{}"), c.expected) << c.op;
}

}  // namespace
