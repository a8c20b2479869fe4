/*
 * Fixes the text that identifies a project's planning inputs, and the rules for matching a stored
 * text against a project. Most tests read one plain project, change a copy and compare
 * fingerprints. The text is a JSON array of cargo rows, equipment and strategy, followed by
 * optional inputs that appear under certain conditions. The canonical JSON writer beneath it is
 * tested on its own for number format, escapes and key order. Any change to the exact texts here
 * would stop fingerprints already stored from being equal to new ones.
 */
#include "records/fingerprint.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "text/json.hpp"
#include "records/json.hpp"

namespace {

using namespace qb::engine;

Project readProjectText(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value.ok());
  auto project = readProject(value.value());
  EXPECT_TRUE(project.ok()) << (project.ok() ? std::string() : describe(project.error().front()));
  return std::move(project).value();
}

// Members in stored order, not sorted, so that the fingerprint's order is
// its own doing.
constexpr std::string_view kPlainProject = R"({
  "id": "p1", "name": "Job", "reference": "R-1", "origin": "A", "destination": "B",
  "updatedAt": "2025-03-01T10:00:00.000Z",
  "cargo": [
    {"id": "a", "name": "Crate", "length": 120, "width": 80, "height": 100, "quantity": 2, "weight": 50,
     "shape": "box", "color": "#e7a35d", "upright": true, "stackable": true, "floorOnly": false, "note": ""},
    {"id": "b", "name": "Drum", "length": 60, "width": 60, "height": 90, "quantity": 1, "weight": 12.5,
     "shape": "cylinder", "color": "#79aaa3", "upright": true, "stackable": false, "floorOnly": true, "note": "n",
     "maxTopLoad": null, "unloadOrder": 2, "cylinderKind": "bucket"}
  ],
  "equipment": {"preset": "van", "name": "Van", "length": 420, "width": 205, "height": 190, "doorWidth": 200,
                "doorHeight": 180, "payload": 1200, "count": 1, "gap": 0},
  "strategy": "compact"
})";

// Object keys come out sorted, and the project's name, reference, route and time of change are
// absent. The drum's null maxTopLoad is written because the source text has it, while the crate,
// which has no such member, gets none.
TEST(PlanFingerprint, ExactTextOfAPlainProject) {
  const Project project = readProjectText(kPlainProject);
  EXPECT_EQ(planFingerprint(project),
            R"([[{"color":"#e7a35d","floorOnly":false,"height":100,"id":"a","length":120,"name":"Crate","note":"",)"
            R"("quantity":2,"shape":"box","stackable":true,"upright":true,"weight":50,"width":80},)"
            R"({"color":"#79aaa3","cylinderKind":"bucket","floorOnly":true,"height":90,"id":"b","length":60,)"
            R"("maxTopLoad":null,"name":"Drum","note":"n","quantity":1,"shape":"cylinder","stackable":false,)"
            R"("unloadOrder":2,"upright":true,"weight":12.5,"width":60}],)"
            R"({"count":1,"doorHeight":180,"doorWidth":200,"gap":0,"height":190,"length":420,"name":"Van",)"
            R"("payload":1200,"preset":"van","width":205},"compact"])");
  // Cargo rows, equipment and strategy are the three inputs present without any optional setting.
  EXPECT_EQ(fingerprintInputs(project).size(), 3u);
}

TEST(PlanFingerprint, OptionalInputsAppearOnlyWhenSet) {
  struct Case {
    const char* name;
    std::function<void(Project&)> change;
    std::string tail;  // what follows the strategy
  };
  // The values stand for wall, ceiling and door in that order, as the expected text of the
  // "clearances alone" case shows.
  const Clearances clearances{1, 2, 3};
  // Being set and being written are different things. An empty pin list or a false balanceCenter
  // on its own adds nothing, whereas floorFirst is written whenever it is set, even to the value
  // it defaults to.
  const Case cases[] = {
      {"nothing set", [](Project&) {}, ""},
      {"an empty pinned list", [](Project& p) { p.fixedPlacements.emplace(); }, ""},
      {"balance switched off", [](Project& p) { p.balanceCenter = false; }, ""},
      {"balance switched on", [](Project& p) { p.balanceCenter = true; }, R"(,{"balanceCenter":true})"},
      {"floor first switched off", [](Project& p) { p.floorFirst = false; }, R"(,{"floorFirst":false})"},
      {"floor first set as it defaults", [](Project& p) { p.floorFirst = true; }, R"(,{"floorFirst":true})"},
      {"order mode and distribution",
       [](Project& p) {
         p.orderMode = OrderMode::List;
         p.distribution = Distribution::Weight;
         // A false balanceCenter is left out when it stands alone, but here the order mode and
         // distribution bring it into the text.
         p.balanceCenter = false;
       },
       R"(,{"balanceCenter":false,"distribution":"weight","orderMode":"list"})"},
      {"a lift allowance carries the ordering members along",
       [](Project& p) {
         // With a lift set, floorFirst appears twice: in the ordering object, and again in the
         // settings object beside handlingLift.
         p.handlingLift = 5;
         p.floorFirst = false;
       },
       R"(,{"floorFirst":false},{"floorFirst":false,"handlingLift":5})"},
      {"clearances alone", [&](Project& p) { p.clearances = clearances; },
       R"(,{"clearances":{"ceiling":2,"door":3,"wall":1}})"},
      {"notes, mode and acceleration",
       [](Project& p) {
         p.planningNotes = std::vector<std::string>{"keep dry"};
         p.loadingMode = LoadingMode::Straight;
         p.stabilityAcceleration = 0.8;
       },
       R"(,{"loadingMode":"straight","planningNotes":["keep dry"],"stabilityAcceleration":0.8})"},
  };
  const Project plain = readProjectText(kPlainProject);
  const std::string base = planFingerprint(plain);
  for (const Case& c : cases) {
    // Each case starts from a fresh copy, so changes do not add up from one case to the next.
    Project p = plain;
    c.change(p);
    // Drops the closing bracket of the base text, appends the tail and closes it again: a text
    // ending in "compact"] becomes one ending in "compact",{"floorFirst":false}].
    EXPECT_EQ(planFingerprint(p), base.substr(0, base.size() - 1) + c.tail + "]") << c.name;
  }
}

TEST(PlanFingerprint, PinnedUnitsAndBodiesAreInputs) {
  Project p = readProjectText(kPlainProject);
  Placement pinned;
  pinned.unitId = "a:1";
  pinned.cargoId = "a";
  pinned.length = 120;
  pinned.width = 80;
  pinned.height = 100;
  p.fixedPlacements = std::vector{pinned};
  // Listing the bodies adds an input of its own even though the only body equals the equipment, so
  // this project no longer shares a fingerprint with the plain one.
  p.containers = std::vector{p.equipment};
  const json::Array inputs = fingerprintInputs(p);
  // Three base inputs, the pins and the bodies. The test stops on another size because indexes 3
  // and 4 are read next.
  ASSERT_EQ(inputs.size(), 5u);
  // The container, instance, step and coordinates were not set above; their defaults are written
  // all the same.
  EXPECT_EQ(canonicalJson(inputs[3]),
            R"([{"cargoId":"a","container":0,"height":100,"instance":1,"length":120,"step":1,"unitId":"a:1",)"
            R"("width":80,"x":0,"y":0,"z":0}])");
  EXPECT_EQ(canonicalJson(inputs[4]), "{\"containers\":[" + canonicalJson(toJson(p.equipment)) + "]}");
}

// The fingerprint writes pinned units straight to text; it must stay the
// canonical text of the value tree, whatever members the pins carry and
// whatever inputs follow them.
TEST(PlanFingerprint, DirectPinTextEqualsTheCanonicalTree) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  Placement lying;
  lying.unitId = "b:1";
  lying.cargoId = "b";
  lying.container = 1;
  // Together with the next two lines this reaches the awkward number forms: a sum printed as
  // 0.30000000000000004, a negative zero printed as 0 and a value that needs an exponent.
  lying.x = 0.1 + 0.2;
  lying.y = -0.0;
  lying.z = 1e21;
  lying.length = 90;
  lying.width = 60;
  lying.height = 60;
  lying.step = 3;
  lying.cylinderAxis = Axis::X;
  lying.orientationCode = "zyx:-++";
  Placement odd = lying;
  // Has quotes that must be escaped and a non-ASCII letter that must not be, so the direct writer
  // has to treat strings as the tree writer does.
  odd.unitId = "\"q\u00e9\":2";
  odd.x = nan;
  odd.width = inf;
  // Leaves the axis out of this pin, so the two pins carry different sets of members.
  odd.cylinderAxis.reset();
  const struct {
    const char* name;
    std::function<void(Project&)> change;
  } cases[] = {
      {"pins only", [&](Project& p) { p.fixedPlacements = std::vector{lying}; }},
      {"pins with odd texts and numbers", [&](Project& p) { p.fixedPlacements = std::vector{lying, odd}; }},
      {"pins, ordering and settings",
       [&](Project& p) {
         p.fixedPlacements = std::vector{odd, lying};
         p.floorFirst = true;
         p.handlingLift = 12.5;
       }},
  };
  for (const auto& c : cases) {
    Project p = readProjectText(kPlainProject);
    c.change(p);
    // Compares two ways to the same text: the direct writer, and the value tree passed through
    // canonicalJson. A member added to one of them alone shows up here.
    EXPECT_EQ(planFingerprint(p), canonicalJson(fingerprintInputs(p))) << c.name;
  }
}

TEST(PlanFingerprint, ChangesWithEveryPlanningInputOnly) {
  struct Case {
    const char* name;
    std::function<void(Project&)> change;
    // False marks data that may change without making a stored plan out of date.
    bool changes;
  };
  // A row's note and colour and the body's name count as inputs, although the project's own name
  // does not. Removing the drum's null limit also changes the text, so a null limit and an absent
  // one are kept apart.
  const Case cases[] = {
      {"project name", [](Project& p) { p.name = "Other"; }, false},
      {"reference and route", [](Project& p) { p.reference = p.origin = p.destination = "x"; }, false},
      {"time of change", [](Project& p) { p.updatedAt = "2026-01-01T00:00:00.000Z"; }, false},
      {"document language", [](Project& p) { p.documentLanguage = Locale::De; }, false},
      {"unit codes", [](Project& p) { p.unitIdentifiers = UnitIdentifiers{}; }, false},
      {"securing cases",
       [](Project& p) {
         p.securing = SecuringData{"00000000-0000-0000-0000-000000000000", {}};
       },
       false},
      {"catalogue references", [](Project& p) { p.catalogReferences = CatalogReferences{}; }, false},
      {"row note", [](Project& p) { p.cargo[0].note = "fragile"; }, true},
      {"row colour", [](Project& p) { p.cargo[0].color = "#000000"; }, true},
      {"row weight unknown", [](Project& p) { p.cargo[0].weight = std::nullopt; }, true},
      {"row without its null limit", [](Project& p) { p.cargo[1].maxTopLoad.reset(); }, true},
      {"body name", [](Project& p) { p.equipment.name = "Truck"; }, true},
      {"axle model", [](Project& p) { p.equipment.axles = AxleModel{}; }, true},
      {"strategy", [](Project& p) { p.strategy = Strategy::Balanced; }, true},
  };
  const Project plain = readProjectText(kPlainProject);
  const std::string base = planFingerprint(plain);
  for (const Case& c : cases) {
    Project p = plain;
    c.change(p);
    EXPECT_EQ(planFingerprint(p) != base, c.changes) << c.name;
  }
}

TEST(CanonicalJson, WritesAsJavaScriptDoes) {
  struct Case {
    const char* name;
    json::Value value;
    std::string text;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // 9007199254740993 is 2^53 + 1, which a double cannot hold, so the literal itself becomes
  // ...992. Just below 1e21 neighbouring doubles are 131072 apart, so 1e21 − 65536 * 2 is the last
  // value before the exponent form begins. The control string passes its length of 10 and ends in
  // a slash, which stays unescaped.
  const Case cases[] = {
      {"integer", 50, "50"},
      {"fraction", 12.5, "12.5"},
      {"negative zero", -0.0, "0"},
      {"sum with a rounding error", 0.1 + 0.2, "0.30000000000000004"},
      {"beyond the safe integers", 9007199254740993.0, "9007199254740992"},
      {"largest without exponent", 1e21 - 65536 * 2, "999999999999999900000"},
      {"from 1e21 with exponent", 1e21, "1e+21"},
      {"small without exponent", 1e-6, "0.000001"},
      {"below 1e-6 with exponent", 5e-7, "5e-7"},
      {"tiny", 5e-324, "5e-324"},
      {"not finite", inf, "null"},
      {"controls", json::Value(std::string("\b\t\n\f\r\x01\x1f\"\\/", 10)), R"("\b\t\n\f\r\u0001\u001f\"\\/")"},
      {"lone surrogates", json::Value(std::string("\xED\xA0\x80x\xED\xBF\xBF")), R"("\ud800x\udfff")"},
      {"non-BMP kept as is", json::Value(std::string("\xF0\x9F\x98\x80")), "\"\xF0\x9F\x98\x80\""},
  };
  for (const Case& c : cases) EXPECT_EQ(canonicalJson(c.value), c.text) << c.name;

  // Keys sort by UTF-16 code units: a non-BMP key (high surrogate D83D)
  // before U+FFFF, which code point order would put first.
  json::Object o;
  // Keys are inserted in an order that is not the sorted one, so the expected text can only come
  // from sorting. The infinity inside the array checks that nested values follow the same rules as
  // top-level ones.
  o.set("\xEF\xBF\xBF", 1);
  o.set("\xF0\x9F\x98\x80", 2);
  o.set("b", json::Array{inf, json::Object{}});
  o.set("B", nullptr);
  o.set("", true);
  EXPECT_EQ(canonicalJson(o), "{\"\":true,\"B\":null,\"b\":[null,{}],\"\xF0\x9F\x98\x80\":2,\"\xEF\xBF\xBF\":1}");
}

TEST(FingerprintMatches, AcceptsTheSameInputsInAnyLayout) {
  const Project project = readProjectText(kPlainProject);
  const std::string fingerprint = planFingerprint(project);
  std::string spaced;
  for (const char c : fingerprint) {
    spaced.push_back(c);
    // Works because no string in this fingerprint contains a comma or colon; inside a string the
    // extra space would change the data, not just the layout.
    if (c == ',' || c == ':') spaced.push_back(' ');
  }
  Project other = project;
  other.cargo[0].weight = 50.5;
  struct Case {
    const char* name;
    json::Value stored;
    bool matches;
  };
  // A stored value has to be a string holding the JSON. The same content as a parsed tree does not
  // match, and broken or empty text is a mismatch rather than an error.
  const Case cases[] = {
      {"the same text", fingerprint, true},
      {"spaced out", spaced, true},
      {"another project's text", planFingerprint(other), false},
      {"not JSON", std::string("[[{"), false},
      {"empty", std::string(), false},
      {"not text", json::parse(fingerprint).value(), false},
      {"null", nullptr, false},
  };
  for (const Case& c : cases) EXPECT_EQ(fingerprintMatches(project, c.stored), c.matches) << c.name;

  // The same inputs with the body's members in another order match.
  json::Array inputs = fingerprintInputs(project);
  json::Object& body = inputs[1].asObject();
  // Copied before the erase, since find gives a pointer into the object that is about to change.
  json::Value gap = *body.find("gap");
  body.erase("gap");
  json::Object reordered;
  reordered.set("gap", gap);
  for (const auto m : body) reordered.set(m.key, m.value);
  // Has to follow the loop: body refers to the object held in inputs[1], which this assignment
  // replaces.
  inputs[1] = std::move(reordered);
  const std::string written = json::write(json::Value(inputs), json::Layout::Compact).value();
  // Makes sure the layout really differs, so that the match below comes from comparing content and
  // not equal text.
  EXPECT_NE(written, fingerprint);
  EXPECT_TRUE(fingerprintMatches(project, std::string_view(written)));
}

}  // namespace
