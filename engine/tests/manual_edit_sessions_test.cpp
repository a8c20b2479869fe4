/*
 * Sends manual load edits as JSON text to `call` and checks that a request naming an opened
 * session gets the same answer as one carrying the whole project and plan. `inputs` builds a small
 * load, `request` wraps it or a handle in JSON, and `parsed` reads the answer back. A handle works
 * from opening until it is closed or a full store drops it as least recently used. An edit that
 * breaks a loading rule still answers ok, with the error inside the value; a malformed request or
 * an unknown handle answers with ok false.
 */
#include "editing/sessions.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/api.hpp"
#include "records/fingerprint.hpp"
#include "text/json.hpp"
#include "records/json.hpp"
#include "geometry_fixtures.hpp"

namespace qb::engine {
namespace {

using testing::body;
using testing::boxRow;
using testing::projectWith;
using testing::unit;

// Two cubes on the floor and one on the first; row b has one unit unplaced.
struct Inputs {
  Project project;
  Plan plan;
};
Inputs inputs() {
  CargoItem a = boxRow("a", 100, 100, 100);
  a.quantity = 3;
  CargoItem b = boxRow("b", 50, 50, 50);
  Inputs in{projectWith({a, b}, body(300, 200, 200)), {}};
  in.plan.placements = {unit("a", 1, 0, 0, 0, 100, 100, 100), unit("a", 2, 100, 0, 0, 100, 100, 100),
                        unit("a", 3, 0, 0, 100, 100, 100, 100)};
  // List order and loading order differ here: a:3 rests on a:1 and has step 2, while a:2, listed
  // before it, has step 3.
  in.plan.placements[1].step = 3;
  in.plan.placements[2].step = 2;
  in.plan.unplaced = {{"b", 1, "Ещё не размещено вручную"}};
  // Taken once the project is complete, because a plan whose fingerprint differs from that of its
  // project counts as out of date.
  in.plan.fingerprint = planFingerprint(in.project);
  return in;
}

std::string text(const json::Value& v) { return json::write(v).value(); }

json::Value parsed(const std::string& s) { return json::parse(s).value(); }

// The request with the whole inputs, or with a handle instead.
std::string request(const std::string& members, const Inputs& in) {
  // `members` is a raw JSON fragment without a leading comma. The comma is added only when there
  // is a fragment, since a trailing one would make the request invalid JSON.
  return "{\"project\":" + text(toJson(in.project)) + ",\"plan\":" + text(toJson(in.plan)) +
         (members.empty() ? "" : "," + members) + "}";
}
std::string request(const std::string& members, const std::string& handle) {
  return "{\"handle\":" + json::quote(handle) + (members.empty() ? "" : "," + members) + "}";
}

std::string openSession(const Inputs& in) {
  const json::Value answer = parsed(call("manual.open", request("", in)));
  // An EXPECT, because ASSERT can only be used in functions that return void. The whole answer is
  // printed on failure.
  EXPECT_EQ(answer.find("ok")->asBool(), true) << text(answer);
  return answer.find("value")->find("handle")->asString();
}

TEST(ManualSessions, AnswerAsTheWholeInputsDo) {
  const Inputs in = inputs();
  const std::string handle = openSession(in);
  // The cases mix edits that succeed with edits that break a rule. Moving a:2 to x 250 would end
  // at 350 in a body 300 long, moving a:1 to y 100 takes the support from under a:3, and a:9 does
  // not exist. Both request forms must agree on the refusals too.
  const std::pair<const char*, std::string> calls[] = {
      {"manual.moveUnit", R"("unitId":"a:2","change":{"x":100.0005})"},
      {"manual.moveUnit", R"("unitId":"a:2","change":{"x":150,"y":100})"},
      {"manual.moveUnit", R"("unitId":"a:1","change":{"y":100})"},
      {"manual.moveUnit", R"("unitId":"a:2","change":{"x":250})"},
      {"manual.moveUnit", R"("unitId":"a:9","change":{"x":1})"},
      {"manual.moveUnit", R"("unitId":"a:2","change":{"z":null,"ignored":true})"},
      {"manual.moveUnit", R"("unitId":"a:2","change":{"x":1e999})"},
      {"manual.placeCargoUnit", R"("cargoId":"b","vehicle":0,"change":{"x":200})"},
      {"manual.placeCargoUnit", R"("cargoId":"b","vehicle":1)"},
      {"manual.placeCargoUnit", R"("cargoId":"a","vehicle":0)"},
      {"manual.removeUnit", R"("unitId":"a:3")"},
      {"manual.removeUnit", R"("unitId":"a:1")"},
      {"manual.nextUnitDraft", R"("cargoId":"b","change":{"z":3})"},
      {"manual.manualPlanIssue", ""},
      {"manual.unitClearances", R"("placement":{"unitId":"a:1","cargoId":"a","instance":1,"container":0,"x":10,"y":0,"z":0,"length":100,"width":100,"height":100,"step":1})"},
      {"manual.applyManualMove", R"("unitId":"a:2","box":{"x":200,"y":0,"z":0,"length":100,"width":100,"height":100})"},
      {"manual.applyManualMove", R"("unitId":"a:2","box":{"x":250,"y":0,"z":0,"length":100,"width":100,"height":100})"},
  };
  for (const auto& [op, members] : calls) {
    const std::string whole = call(op, request(members, in));
    // The answers are compared as raw text, so member order, number format and messages must match
    // as well as the outcome.
    EXPECT_EQ(call(op, request(members, handle)), whole) << op << " " << members;
    // True for the refused edits as well: the call itself worked, and the refusal is part of its
    // value.
    EXPECT_EQ(parsed(whole).find("ok")->asBool(), true) << op << " " << whole;
  }
  // The session keeps the plan it was opened with: a successful preview changes nothing.
  EXPECT_EQ(call("manual.moveUnit", request(std::get<1>(calls[1]), handle)),
            call("manual.moveUnit", request(std::get<1>(calls[1]), in)));
  EXPECT_EQ(call("manual.close", request("", handle)), R"({"ok":true,"value":{"closed":true}})");
}

TEST(ManualSessions, EditAnswers) {
  const Inputs in = inputs();
  // The move is 0.002 cm, just enough to count as a change; 0.0005 cm would not.
  const json::Value moved = parsed(call("manual.moveUnit", request(R"("unitId":"a:2","change":{"x":100.002})", in)));
  const json::Value& v = *moved.find("value");
  EXPECT_TRUE(v.find("valid")->asBool());
  EXPECT_TRUE(v.find("changed")->asBool());
  EXPECT_TRUE(v.find("error")->isNull());
  // Compared exactly: the coordinate must survive being written to JSON and read back without
  // rounding.
  EXPECT_EQ(v.find("placement")->find("x")->asNumber(), 100.002);
  EXPECT_EQ(v.find("result")->find("placements")->asArray().size(), 3u);

  // Not finite (a number beyond the range reads as infinite): written as null.
  const json::Value far = parsed(call("manual.moveUnit", request(R"("unitId":"a:2","change":{"x":1e999})", in)));
  const json::Value& f = *far.find("value");
  EXPECT_FALSE(f.find("valid")->asBool());
  EXPECT_TRUE(f.find("changed")->asBool());
  EXPECT_TRUE(f.find("result")->isNull());
  EXPECT_TRUE(f.find("placement")->find("x")->isNull());
  const json::Value& error = *f.find("error");
  EXPECT_EQ(error.find("text")->asString(), "Укажите корректные координаты");
  EXPECT_EQ(error.find("messages")->asArray().at(0).find("key")->asString(), "Укажите корректные координаты");
}

TEST(ManualSessions, CountedMessagesAreRenderedInTheCallersLanguage) {
  Inputs in = inputs();
  // 3 placed and 2,498 unplaced: one more than a project may hold (each list alone reads).
  in.plan.unplaced.assign(2498, UnplacedUnit{"b", 1, "x"});
  // No locale in this fragment, so each caller can append its own. An appended fragment has to
  // begin with a comma.
  const std::string members = R"("unitId":"a:2","change":{"x":100.5})";
  auto errorText = [&](const std::string& language) {
    const json::Value answer = parsed(call("manual.moveUnit", request(members + language, in)));
    // A missing error is reported here and an empty text returned, because the lambda returns a
    // string and cannot use ASSERT. Going on would follow a null pointer.
    if (answer.find("value") == nullptr || !answer.find("value")->find("error")->isObject()) {
      ADD_FAILURE() << text(answer).substr(0, 300);
      return std::string();
    }
    const json::Value& error = *answer.find("value")->find("error");
    EXPECT_TRUE(error.find("messages")->asArray().at(0).find("rendered")->asBool());
    // The limit travels as text in p0, apart from the finished sentence, so a caller can put it
    // into a template of its own.
    EXPECT_EQ(error.find("messages")->asArray().at(0).find("params")->find("p0")->asString(), "2500");
    return error.find("text")->asString();
  };
  // Without a locale the text is English.
  EXPECT_EQ(errorText(""), "A project supports up to 2500 units.");
  EXPECT_EQ(errorText(R"(,"locale":"ru")"), "Проект поддерживает до 2500 грузовых мест.");
  // The caller's template is looked up by the Russian text with its {p0} placeholder, and 2500
  // then takes the placeholder's place.
  EXPECT_EQ(errorText(R"(,"locale":"de","templates":{"Проект поддерживает до {p0} грузовых мест.":"Bis zu {p0} Packstücke."})"),
            "Bis zu 2500 Packstücke.");

  // A session renders in the language it was opened with unless a call names its own.
  const json::Value opened = parsed(call("manual.open", request(R"("locale":"ru")", in)));
  const std::string handle = opened.find("value")->find("handle")->asString();
  const json::Value answer = parsed(call("manual.moveUnit", request(members, handle)));
  EXPECT_EQ(answer.find("value")->find("error")->find("text")->asString(), "Проект поддерживает до 2500 грузовых мест.");
  call("manual.close", request("", handle));
}

TEST(ManualSessions, StoreIsBoundedAndHandlesAreChecked) {
  ManualSessions store;
  const Inputs in = inputs();
  std::vector<std::string> handles;
  // Fills the store exactly to its limit, so nothing has been dropped yet and the next open must
  // drop one.
  for (std::size_t i = 0; i < ManualSessions::kMaxSessions; ++i) handles.push_back(store.open(in.project, in.plan));
  EXPECT_EQ(store.size(), ManualSessions::kMaxSessions);
  // The first is used again, so the second is the least recently used one.
  EXPECT_NE(store.find(handles[0]), nullptr);
  // One session beyond the limit: the size stays the same and handles[1] goes. Without the find
  // above, handles[0] would have been the oldest.
  const std::string newest = store.open(in.project, in.plan);
  EXPECT_EQ(store.size(), ManualSessions::kMaxSessions);
  EXPECT_NE(store.find(handles[0]), nullptr);
  EXPECT_EQ(store.find(handles[1]), nullptr);
  EXPECT_NE(store.find(newest), nullptr);
  EXPECT_NE(newest, handles.back());

  // Called directly on this store, an operation throws for a dropped handle. Through `call` the
  // same condition comes back as an answer with ok false.
  EXPECT_THROW(manualMoveUnitOperation(store, request(R"("unitId":"a:2","change":{})", handles[1])), std::runtime_error);
  EXPECT_NO_THROW(manualMoveUnitOperation(store, request(R"("unitId":"a:2","change":{})", handles[0])));
  EXPECT_TRUE(store.close(handles[0]));
  // Closing reports whether there was a session to close, so the second attempt gives false and
  // does not throw.
  EXPECT_FALSE(store.close(handles[0]));
  EXPECT_EQ(store.find(handles[0]), nullptr);
}

TEST(ManualSessions, RequestsThatAreRefused) {
  const Inputs in = inputs();
  // Each request fails before an edit can be judged: an unknown handle, an axis or orientation
  // code outside the accepted ones, a missing change, a fractional vehicle index, a box lacking
  // most of its members, an empty project, and a number given as text.
  const std::pair<const char*, std::string> refused[] = {
      {"manual.moveUnit", request(R"("unitId":"a:2","change":{})", std::string("manual-0"))},
      {"manual.moveUnit", request(R"("unitId":"a:2","change":{"cylinderAxis":"w"})", in)},
      {"manual.moveUnit", request(R"("unitId":"a:2","change":{"orientationCode":7})", in)},
      {"manual.moveUnit", request(R"("unitId":"a:2")", in)},
      {"manual.placeCargoUnit", request(R"("cargoId":"b","vehicle":0.5)", in)},
      {"manual.applyManualMove", request(R"("unitId":"a:2","box":{"x":1})", in)},
      {"manual.open", R"({"project":{},"plan":{}})"},
      {"manual.roundToStep", R"({"value":"7"})"},
  };
  // `body` is the request text here and hides the fixture helper of the same name inside the loop.
  for (const auto& [op, body] : refused) {
    EXPECT_EQ(parsed(call(op, body)).find("ok")->asBool(), false) << op << " " << body;
  }
  // The message must repeat the handle, so that a caller can tell which session is gone.
  const json::Value unknown = parsed(call("manual.removeUnit", request(R"("unitId":"a:2")", std::string("manual-0"))));
  EXPECT_NE(unknown.find("error")->find("message")->asString().find("unknown manual edit session: manual-0"),
            std::string::npos);
}

TEST(ManualSessions, WholeInputOperations) {
  // In doubles 0.35 / 0.1 comes out just below 3.5, yet the half must still go up, to 0.4 and not
  // 0.3.
  EXPECT_EQ(call("manual.roundToStep", R"({"value":0.35,"step":0.1})"), R"({"ok":true,"value":{"value":0.4}})");
  // A null step gives the result of step 1, and the zero is written without a minus sign.
  EXPECT_EQ(call("manual.roundToStep", R"({"value":-0.4,"step":null})"), R"({"ok":true,"value":{"value":0}})");
  Inputs in = inputs();
  // A pinned unit stands in the way of a build from nothing, so the first request is refused until
  // the pins are reset below.
  in.project.fixedPlacements = std::vector<Placement>{in.plan.placements[0]};
  const json::Value refused =
      parsed(call("manual.startManualBuild", "{\"project\":" + text(toJson(in.project)) + "}"));
  EXPECT_EQ(refused.find("value")->find("error")->find("text")->asString(), "Открепите груз перед построением с нуля");
  in.project.fixedPlacements.reset();
  const json::Value built = parsed(call("manual.startManualBuild", "{\"project\":" + text(toJson(in.project)) + "}"));
  // Nothing is placed at the start: three units of row a and one of row b make 4.
  EXPECT_EQ(built.find("value")->find("plan")->find("unplaced")->asArray().size(), 4u);
}

}  // namespace
}  // namespace qb::engine
