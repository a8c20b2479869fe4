/*
 * Checks the reader that turns an assistant's JSON reply into typed actions, and the separate
 * rules on how the parts of a reply fit together. readAssistantReply judges each member alone and
 * reports the path and code of what it refuses; assistantReplyRelations then looks at a reply that
 * was read and lists contradictions between kind, questions, actions and goal. The tests keep the
 * two stages apart: schema cases must fail in the reader, relation cases must pass it first.
 */
#include "ai/reply.hpp"

#include <gtest/gtest.h>

#include <string>

#include "text/json.hpp"

namespace qb::engine {
namespace {

// A text that is not JSON is an error in the test itself, so it is reported here with the text.
// The default value lets the caller go on to its own checks.
json::Value parsed(const std::string& text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? v.value() : json::Value();
}

// Takes the actions as JSON objects joined by commas, without the brackets, so an empty string
// gives an empty list.
std::string proposal(const std::string& actions, const std::string& goal = "none") {
  return R"({"kind":"proposal","reply":"Done.","questions":[],"actions":[)" + actions + R"(],"goal":")" + goal + "\"}";
}

TEST(AssistantReplyReader, ReadsEveryActionKindAndWritesItBack) {
  const std::string text = proposal(
      R"({"type":"cargo","cargoId":"r1","field":"weight","value":null},)"
      R"({"type":"relocate","unitIds":["r1:1"],"container":1,"zone":"door","orientationIndex":null,"position":{"x":1,"y":2,"z":0}},)"
      R"({"type":"pin","unitIds":["r1:2"],"pinned":true},)"
      R"({"type":"container","index":0,"preset":"van"},)"
      R"({"type":"fleet","count":2},)"
      R"({"type":"setting","field":"strategy","value":"balanced"},)"
      R"({"type":"memory","text":"  heavy first  ","remove":false},)"
      R"({"type":"restore","number":7})");
  const auto reply = readAssistantReply(parsed(text));
  ASSERT_TRUE(reply.ok()) << describe(reply.error().front());
  ASSERT_EQ(reply->actions.size(), 8u);
  // std::get throws if the action at that index is of another kind, so the indexes 1 and 6 rely on
  // the order of the text above.
  const auto& relocate = std::get<AiRelocateAction>(reply->actions[1]);
  EXPECT_EQ(relocate.container, 1);
  EXPECT_EQ(relocate.zone, AiZone::Door);
  EXPECT_FALSE(relocate.orientationIndex.has_value());
  ASSERT_TRUE(relocate.position.has_value());
  EXPECT_EQ(relocate.position->y, 2);
  // The spaces around the text are trimmed while reading. Writing the reply back therefore gives
  // the trimmed form, and the second reading compares with that.
  EXPECT_EQ(std::get<AiMemoryAction>(reply->actions[6]).text, "heavy first");
  // Written back and read again it is the same reply.
  const auto again = readAssistantReply(toJson(reply.value()));
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.value(), reply.value());
}

TEST(AssistantReplyReader, RefusesWhatIsOutsideTheSchema) {
  // Builds the ids a:1 to a:2501 as a JSON array, too long for the list of units to be accepted.
  const std::string ids2501 = [] {
    std::string s = "[";
    for (int i = 0; i < 2501; ++i) s += (i ? ",\"a:" : "\"a:") + std::to_string(i + 1) + "\"";
    return s + "]";
  }();
  struct Case {
    std::string name, text, path;
    IssueCode code;
  };
  // Each text has one fault, so the first issue must name it. Paths join members with dots and
  // give list positions in brackets, as in actions[0].position.x. Numbers sit just past a limit
  // where there is one: 11 vehicles, index 10, orientation 24. The value 1e999 overflows a double
  // yet passes the JSON parser, so refusing it falls to the reader. Blank text counts as a length
  // fault because it is empty once trimmed.
  const Case cases[] = {
      {"undeclared top member", R"({"kind":"answer","reply":"x","questions":[],"actions":[],"goal":"none","extra":1})",
       "extra", IssueCode::Unknown},
      {"missing goal", R"({"kind":"answer","reply":"x","questions":[],"actions":[]})", "goal", IssueCode::Missing},
      {"empty reply", R"({"kind":"answer","reply":"","questions":[],"actions":[],"goal":"none"})", "reply",
       IssueCode::Length},
      {"unknown kind", R"({"kind":"joke","reply":"x","questions":[],"actions":[],"goal":"none"})", "kind",
       IssueCode::Choice},
      {"undeclared action member", proposal(R"({"type":"fleet","count":2,"__proto__":1})"), "actions[0].__proto__",
       IssueCode::Unknown},
      {"unknown action type", proposal(R"({"type":"delete","id":"x"})"), "actions[0].type", IssueCode::Choice},
      {"unknown cargo field", proposal(R"({"type":"cargo","cargoId":"r","field":"color","value":"red"})"),
       "actions[0].field", IssueCode::Choice},
      {"cargo value not finite", proposal(R"({"type":"cargo","cargoId":"r","field":"length","value":1e999})"),
       "actions[0].value", IssueCode::Range},
      {"cargo value an object", proposal(R"({"type":"cargo","cargoId":"r","field":"name","value":{}})"),
       "actions[0].value", IssueCode::Type},
      {"fleet of eleven", proposal(R"({"type":"fleet","count":11})"), "actions[0].count", IssueCode::Range},
      {"fleet of 1.5", proposal(R"({"type":"fleet","count":1.5})"), "actions[0].count", IssueCode::Range},
      {"container index 10", proposal(R"({"type":"container","index":10,"preset":"van"})"), "actions[0].index",
       IssueCode::Range},
      {"no unit ids", proposal(R"({"type":"pin","unitIds":[],"pinned":true})"), "actions[0].unitIds",
       IssueCode::Length},
      {"too many unit ids", proposal(R"({"type":"pin","unitIds":)" + ids2501 + R"(,"pinned":true})"),
       "actions[0].unitIds", IssueCode::Length},
      {"coordinate too far",
       proposal(R"({"type":"relocate","unitIds":["a:1"],"container":null,"zone":"keep","orientationIndex":null,"position":{"x":100001,"y":0,"z":0}})"),
       "actions[0].position.x", IssueCode::Range},
      {"orientation 24",
       proposal(R"({"type":"relocate","unitIds":["a:1"],"container":null,"zone":"keep","orientationIndex":24,"position":null})"),
       "actions[0].orientationIndex", IssueCode::Range},
      {"blank memory", proposal(R"({"type":"memory","text":"   ","remove":false})"), "actions[0].text",
       IssueCode::Length},
      {"long setting text", proposal(R"({"type":"setting","field":"strategy","value":")" + std::string(41, 'a') + "\"}"),
       "actions[0].value", IssueCode::Length},
      {"restore number 0", proposal(R"({"type":"restore","number":0})"), "actions[0].number", IssueCode::Range},
  };
  for (const Case& c : cases) {
    const auto reply = readAssistantReply(parsed(c.text));
    ASSERT_FALSE(reply.ok()) << c.name;
    EXPECT_EQ(reply.error().front().path, c.path) << c.name;
    EXPECT_EQ(reply.error().front().code, c.code) << c.name;
  }
  // Each of the 41 actions is valid alone; only their number is too large.
  std::string many;
  for (int i = 0; i < 41; ++i) many += std::string(i ? "," : "") + R"({"type":"fleet","count":1})";
  EXPECT_FALSE(readAssistantReply(parsed(proposal(many))).ok());
}

TEST(AssistantReplyRelations, HowThePartsGoTogether) {
  struct Case {
    std::string name, text;
    bool holds;
  };
  // A proposal needs an action or a goal, so a goal alone holds and an empty one does not. A goal
  // cannot go with a relocation, and a restore has to stand alone.
  const Case cases[] = {
      {"plain answer", R"({"kind":"answer","reply":"x","questions":[],"actions":[],"goal":"none"})", true},
      {"answer with a goal", R"({"kind":"answer","reply":"x","questions":[],"actions":[],"goal":"space"})", false},
      {"clarify with an action", R"({"kind":"clarify","reply":"x","questions":["?"],"actions":[{"type":"fleet","count":1}],"goal":"none"})", false},
      {"empty proposal", proposal(""), false},
      {"goal alone", proposal("", "space"), true},
      {"proposal with a question", R"({"kind":"proposal","reply":"x","questions":["?"],"actions":[],"goal":"space"})", false},
      {"relocation with a goal",
       proposal(R"({"type":"relocate","unitIds":["a:1"],"container":null,"zone":"door","orientationIndex":null,"position":null})", "space"),
       false},
      {"restore with another action", proposal(R"({"type":"restore","number":2},{"type":"fleet","count":1})"), false},
      {"restore alone", proposal(R"({"type":"restore","number":2})"), true},
  };
  for (const Case& c : cases) {
    const auto reply = readAssistantReply(parsed(c.text));
    // The reader must accept the text first; otherwise a schema fault could pass for a broken
    // relation.
    ASSERT_TRUE(reply.ok()) << c.name;
    EXPECT_EQ(assistantReplyRelations(reply.value()).empty(), c.holds) << c.name;
  }
}

}  // namespace
}  // namespace qb::engine
