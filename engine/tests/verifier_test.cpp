/*
 * Checks the plan verifier with small hand-built layouts: a sound plan must pass, and the same
 * plan with a single defect must not. A plan carries a fingerprint of the project it was made for,
 * so tests that change the project take the fingerprint again unless a stale one is the point.
 * Most tests are tables of named changes applied to fresh copies, with the name printed on
 * failure. Later tests reach the same check through its JSON form, through the fingerprint refresh
 * and through the text operations.
 */
#include "analysis/verifier.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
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

// Three boxes of one row: two on the floor, the third on the first.
class VerifierTest : public ::testing::Test {
 protected:
  // gtest runs this before each TEST_F on a new fixture object, so a test may change project and
  // plan without touching its neighbours.
  void SetUp() override {
    CargoItem row = boxRow("a", 100, 100, 100);
    row.quantity = 3;
    project = projectWith({row}, body(1200, 240, 260));
    plan.placements = {unit("a", 1, 0, 0, 0, 100, 100, 100), unit("a", 2, 120, 0, 0, 100, 100, 100),
                       unit("a", 3, 0, 0, 100, 100, 100, 100)};
    // The loading order becomes a:1, a:3, a:2, which differs from the list order. The stacked a:3
    // still comes after a:1, which carries it.
    plan.placements[1].step = 3;
    plan.placements[2].step = 2;
    seal();
  }
  // The fingerprint depends on the project alone. Changing placements or steps needs no new seal;
  // changing a row, the equipment, the loading mode or the pins does, or verifyPlan refuses the
  // plan as stale.
  void seal() { plan.fingerprint = planFingerprint(project); }
  Project project;
  Plan plan;
};

TEST_F(VerifierTest, AcceptsASoundPlan) { EXPECT_TRUE(verifyPlan(project, plan)); }

// Each unit of a row must appear exactly once, either placed or unplaced, under an id built from
// row and instance, as in "a:2". The project is left alone, so the fingerprint still matches in
// all these cases.
TEST_F(VerifierTest, UnitAccounting) {
  struct Case {
    const char* name;
    std::function<void(Plan&)> change;
  };
  const Case cases[] = {
      {"placed twice", [](Plan& p) { p.placements.push_back(p.placements[1]); }},
      {"placed and unplaced", [](Plan& p) { p.unplaced.push_back({"a", 2, "no room"}); }},
      {"missing", [](Plan& p) { p.placements.pop_back(); }},
      {"instance beyond the quantity", [](Plan& p) { p.placements[1] = unit("a", 4, 120, 0, 0, 100, 100, 100); }},
      {"unknown row", [](Plan& p) { p.placements[1].cargoId = "b"; }},
      {"unit id not row and instance", [](Plan& p) { p.placements[1].unitId = "a:7"; }},
      {"vehicle beyond the count", [](Plan& p) { p.placements[1].container = 1; }},
      {"not a number", [](Plan& p) { p.placements[1].x = std::numeric_limits<double>::quiet_NaN(); }},
      {"infinite", [](Plan& p) { p.placements[1].height = std::numeric_limits<double>::infinity(); }},
      {"orientation the row does not allow", [](Plan& p) { p.placements[1].height = 99; }},
      {"unplaced of an unknown row", [](Plan& p) { p.unplaced.push_back({"b", 1, "no room"}); }},
  };
  for (const Case& c : cases) {
    // A fresh copy per case keeps the changes from adding up, so a refusal belongs to the named
    // case.
    Plan changed = plan;
    c.change(changed);
    EXPECT_FALSE(verifyPlan(project, changed)) << c.name;
  }
  // Missing units listed as unplaced are accounted for.
  plan.placements.pop_back();
  // With a:3 gone two placements remain, and their steps must be 1 and 2. Leaving a:2 at step 3
  // would make a gap and fail the plan for another reason.
  plan.placements[1].step = 2;
  plan.unplaced.push_back({"a", 3, "no room"});
  EXPECT_TRUE(verifyPlan(project, plan));
}

// Steps must be the numbers 1 to n, each used once, and a supporting unit must come before what
// rests on it. In 2, 1, 3 the floor unit a:2 goes first, which is fine because a:1 still precedes
// a:3.
TEST_F(VerifierTest, Steps) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> steps;  // of a:1, a:2, a:3 (a:3 rests on a:1)
    bool valid;
  };
  const Case cases[] = {
      {"1, 3, 2", {1, 3, 2}, true},
      {"2, 3, 1 puts the stacked unit first", {2, 3, 1}, false},
      {"1, 2, 4 skips a step", {1, 2, 4}, false},
      {"1, 1, 2 repeats a step", {1, 1, 2}, false},
      {"0, 1, 2 starts at zero", {0, 1, 2}, false},
      {"2, 1, 3", {2, 1, 3}, true},
  };
  for (const Case& c : cases) {
    // Every list order of the same assignment gives the same answer.
    std::vector<Placement> list = plan.placements;
    // Relies on the fixture listing a:1, a:2, a:3 in that order, so index i picks the step meant
    // for that unit. From here on the step travels with its placement.
    for (std::size_t i = 0; i < list.size(); ++i) list[i].step = c.steps[i];
    // next_permutation visits all orders only when it starts from the sorted one and uses the same
    // comparison. Three distinct ids give six orders.
    std::sort(list.begin(), list.end(), [](const Placement& a, const Placement& b) { return a.unitId < b.unitId; });
    do {
      Plan changed = plan;
      changed.placements = list;
      EXPECT_EQ(verifyPlan(project, changed), c.valid) << c.name;
    } while (std::next_permutation(list.begin(), list.end(), [](const Placement& a, const Placement& b) {
      return a.unitId < b.unitId;
    }));
  }
}

// The numbers break one rule each: a:2 at x = 50 cuts into a:1, which reaches 100; a:3 at z = 101
// hangs 1 above the top of a:1; a:2 at x = 1150 ends at 1250 in a body 1200 long.
TEST_F(VerifierTest, GeometryFailsThePlan) {
  struct Case {
    const char* name;
    std::function<void(Plan&)> change;
  };
  const Case cases[] = {
      {"overlap", [](Plan& p) { p.placements[1].x = 50; }},
      {"floating", [](Plan& p) { p.placements[2].z = 101; }},
      {"outside the body", [](Plan& p) { p.placements[1].x = 1150; }},
  };
  for (const Case& c : cases) {
    Plan changed = plan;
    c.change(changed);
    EXPECT_FALSE(verifyPlan(project, changed)) << c.name;
  }
}

TEST_F(VerifierTest, Fingerprint) {
  // Written with other key order and spacing: still this project's.
  const json::Value parsed = json::parse(plan.fingerprint).value();
  // A std::function held by name lets the lambda call itself. Object members are reversed at each
  // depth, while array items keep their order, because in JSON array order carries meaning and
  // member order does not.
  std::function<json::Value(const json::Value&)> reversed = [&](const json::Value& v) -> json::Value {
    if (v.isArray()) {
      json::Array out;
      for (const json::Value& item : v.asArray()) out.push_back(reversed(item));
      return out;
    }
    if (!v.isObject()) return v;
    std::vector<std::pair<std::string, json::Value>> members;
    for (const auto m : v.asObject()) members.emplace_back(m.key, reversed(m.value));
    json::Object out;
    for (auto it = members.rbegin(); it != members.rend(); ++it) out.set(it->first, it->second);
    return out;
  };
  std::string reordered = json::write(reversed(parsed)).value();
  // Guards the test itself: if writing put the keys back in their old order, the text would be
  // equal and the next check would prove nothing.
  ASSERT_NE(reordered, plan.fingerprint);
  reordered.insert(0, " \n");
  Plan other = plan;
  other.fingerprint = reordered;
  EXPECT_TRUE(verifyPlan(project, other));

  // Made before a row was renamed: stale.
  project.cargo[0].name = "Renamed";
  // seal() is deliberately not called after the rename, so the plan still carries the fingerprint
  // of the old name.
  EXPECT_FALSE(verifyPlan(project, plan));
  other.fingerprint = "not json";
  EXPECT_FALSE(verifyPlan(project, other));
}

TEST_F(VerifierTest, ShapeAndLimits) {
  struct Case {
    const char* name;
    std::function<void(Project&)> change;
  };
  const Case cases[] = {
      {"no vehicle", [](Project& p) { p.equipment.count = 0; }},
      {"eleven vehicles", [](Project& p) { p.equipment.count = 11; }},
      {"quantity zero",
       [](Project& p) {
         p.cargo.push_back(boxRow("b", 10, 10, 10));
         // Row b asks for no units, so the plan still places all that is wanted; the zero quantity
         // itself is refused.
         p.cargo[1].quantity = 0;
       }},
      {"over 2,500 units",
       [](Project& p) {
         p.cargo.push_back(boxRow("b", 10, 10, 10));
         // 3 units of a and 2498 of b make 2501, one above the limit.
         p.cargo[1].quantity = 2498;
       }},
  };
  for (const Case& c : cases) {
    Project changed = project;
    c.change(changed);
    Plan sealed = plan;
    // Sealed for the changed project, so that a stale fingerprint cannot be the cause of the
    // refusal.
    sealed.fingerprint = planFingerprint(changed);
    EXPECT_FALSE(verifyPlan(changed, sealed)) << c.name;
  }
}

// A pin fixes the vehicle, the position and the orientation of a unit, but not its step. The boxes
// are cubes, so their size cannot tell one orientation from another and the code has to.
TEST_F(VerifierTest, PinnedUnitsStayWherePinned) {
  project.fixedPlacements = std::vector<Placement>{plan.placements[1]};
  seal();
  ASSERT_TRUE(verifyPlan(project, plan));
  struct Case {
    const char* name;
    std::function<void(Placement&)> change;
    bool valid;
  };
  const Case cases[] = {
      {"moved", [](Placement& p) { p.x += 1; }, false},
      {"another vehicle", [](Placement& p) { p.container = 1; }, false},
      {"another step", [](Placement& p) { p.step = 1; }, true},
      {"bare code", [](Placement& p) { p.orientationCode = "xyz"; }, true},
      {"full code", [](Placement& p) { p.orientationCode = "xyz:+++"; }, true},
      {"other code", [](Placement& p) { p.orientationCode = "yxz:-++"; }, false},
  };
  for (const Case& c : cases) {
    // Changed on the pin side, so that the plan itself stays feasible.
    Project changed = project;
    // With two vehicles, container 1 exists. The pin in "another vehicle" is then refused for
    // disagreeing with the plan, not for naming a vehicle beyond the count.
    changed.equipment.count = 2;
    c.change((*changed.fixedPlacements)[0]);
    Plan sealed = plan;
    sealed.fingerprint = planFingerprint(changed);
    EXPECT_EQ(verifyPlan(changed, sealed), c.valid) << c.name;
  }
}

TEST(VerifierCodes, BareAndSignedCodesOfOneOrientationAgree) {
  // A row with a mass centre carries codes; a pin written "yxz" means "yxz:-++".
  CargoItem row = boxRow("a", 120, 80, 100);
  row.massCenter = Point3{60, 40, 50};
  Project project = projectWith({row}, body(1200, 240, 260));
  // The 120 by 80 footprint is turned to 80 by 120, which is what yxz stands for: the first two
  // axes change places.
  Placement placed = unit("a", 1, 0, 0, 0, 80, 120, 100);
  placed.orientationCode = "yxz:-++";
  Plan plan;
  plan.placements = {placed};
  for (const auto& [pinCode, valid] : std::vector<std::pair<std::string, bool>>{
           {"yxz", true}, {"yxz:-++", true}, {"yxz:+-+", false}, {"xyz", false}}) {
    // The pin copies the placement whole, so the code is the only thing that can differ between
    // them.
    Placement pin = placed;
    pin.orientationCode = pinCode;
    project.fixedPlacements = std::vector<Placement>{pin};
    // Pins belong to the project, so each new pin needs a new fingerprint.
    plan.fingerprint = planFingerprint(project);
    EXPECT_EQ(verifyPlan(project, plan), valid) << pinCode;
  }
}

TEST_F(VerifierTest, PayloadTolerance) {
  for (const auto& [over, valid] : std::vector<std::pair<double, bool>>{{0.0005, true}, {0.002, false}}) {
    // The limits tried are 29.9995, which still accepts 30 kg, and 29.998, which does not. The
    // tolerance therefore lies between 0.0005 and 0.002.
    project.equipment.payload = 30 - over;  // the three units weigh 30 kg
    seal();
    EXPECT_EQ(verifyPlan(project, plan), valid) << over;
  }
}

TEST_F(VerifierTest, StraightModeFeedsInStepOrder) {
  project.loadingMode = LoadingMode::Straight;
  // a:2 at x = 120 is nearer the door than a:1 in the same corridor.
  seal();
  EXPECT_TRUE(verifyPlan(project, plan));
  // The new order a:2, a:1, a:3 keeps a:1 before a:3 and passes in the Steps test. Here it fails
  // only because a:2, already standing at x = 120, is in the way of a:1 going in behind it.
  plan.placements[1].step = 1;
  plan.placements[0].step = 2;
  plan.placements[2].step = 3;
  EXPECT_FALSE(verifyPlan(project, plan));
}

// A box resting across two boxes has no single supporter: refused by the
// placement test at 400 units and by the large check at 600. The same box on
// one box of its footprint passes.
TEST(VerifierSupport, BoxOnTwoBoxes) {
  for (const int total : {400, 600}) {
    for (const bool onTwo : {true, false}) {
      CargoItem row = boxRow("a", 20, 20, 20);
      row.quantity = total;
      // At 40 long, w covers a:1 and a:2, which span 0 to 20 and 20 to 40. At 20 long it stands on
      // a:1 alone.
      const CargoItem top = onTwo ? boxRow("w", 40, 20, 20) : boxRow("w", 20, 20, 20);
      Project project = projectWith({row, top}, body(1200, 200, 100));
      Plan plan;
      for (int k = 0; k < total; ++k) {
        // Sixty boxes of 20 fill the length of 1200, then a new line starts: k = 61 lands at x =
        // 20, y = 20. At 600 units the ten lines fill the width of 200 exactly.
        plan.placements.push_back(unit("a", k + 1, 20.0 * (k % 60), 20.0 * (k / 60), 0, 20, 20, 20));
      }
      Placement upper = unit("w", 1, 0, 0, 20, top.length, 20, 20);
      // The floor boxes use the steps up to total, so the upper box takes the next one, 401 or
      // 601, and follows its support without a gap.
      upper.step = total + 1;
      plan.placements.push_back(upper);
      plan.fingerprint = planFingerprint(project);
      EXPECT_EQ(verifyPlan(project, plan), !onTwo) << total << (onTwo ? " on two boxes" : " on one box");
    }
  }
}

// The JSON form answers false for a null plan, a project that is a plain string and a fingerprint
// of the wrong type, instead of throwing.
TEST(VerifierJson, WhatDoesNotReadIsFalse) {
  CargoItem row = boxRow("a", 100, 100, 100);
  Project project = projectWith({row}, body(1200, 240, 260));
  Plan plan;
  plan.placements = {unit("a", 1, 0, 0, 0, 100, 100, 100)};
  plan.fingerprint = planFingerprint(project);
  const json::Value p = toJson(project);
  EXPECT_TRUE(verifyPlan(p, toJson(plan)));
  EXPECT_FALSE(verifyPlan(p, json::Value()));
  EXPECT_FALSE(verifyPlan(json::Value("project"), toJson(plan)));
  json::Value numberPrint = toJson(plan);
  // The rest of the plan is the one accepted above, so the number in place of text is the sole
  // defect.
  numberPrint.asObject().set("fingerprint", 7.0);
  EXPECT_FALSE(verifyPlan(p, numberPrint));
}

TEST_F(VerifierTest, RefreshRewritesOnlyAPlanThatVerifies) {
  // Stored with another spacing: verified as stored, then rewritten.
  Plan stored = plan;
  stored.fingerprint = " " + plan.fingerprint + " ";
  auto refreshed = refreshPlanFingerprint(project, stored);
  ASSERT_TRUE(refreshed);
  EXPECT_EQ(refreshed.value().fingerprint, planFingerprint(project));
  // Refreshing replaces the fingerprint text and leaves the placements as they were.
  EXPECT_EQ(refreshed.value().placements, plan.placements);

  // Stale: refused, not passed off as current.
  project.cargo[0].name = "Renamed";
  auto stale = refreshPlanFingerprint(project, stored);
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().id, MessageId::SavedLayoutDamaged);

  // A project with validation messages.
  project.cargo[0].name = "Box";
  project.cargo[0].length = -1;
  // The fingerprint is taken again with the negative length in place, so this refusal does not
  // come from a stale plan as the one before did.
  stored.fingerprint = planFingerprint(project);
  EXPECT_FALSE(refreshPlanFingerprint(project, stored));
}

TEST_F(VerifierTest, OperationsAnswerAsValues) {
  json::Object request;
  request.set("project", toJson(project));
  request.set("plan", toJson(plan));
  const std::string text = json::write(json::Value(request)).value();
  // Whether the plan is valid is part of the value. "ok" stays true for a refused plan too, so
  // callers must read "valid".
  EXPECT_EQ(call("plan.verify", text), R"({"ok":true,"value":{"valid":true}})");
  const std::string refreshed = call("plan.refreshFingerprint", text);
  EXPECT_NE(refreshed.find(R"("plan":{)"), std::string::npos) << refreshed;

  project.cargo[0].name = "Renamed";
  // Only the project is replaced. The plan in the request keeps its earlier fingerprint and is now
  // stale.
  request.set("project", toJson(project));
  const std::string stale = json::write(json::Value(request)).value();
  EXPECT_EQ(call("plan.verify", stale), R"({"ok":true,"value":{"valid":false}})");
  // A refused refresh is also an ordinary value: it holds a message with key and text where a
  // successful one holds the plan.
  EXPECT_EQ(call("plan.refreshFingerprint", stale),
            R"({"ok":true,"value":{"message":{"key":"Повреждена сохранённая раскладка",)"
            R"("text":"Повреждена сохранённая раскладка"}}})");
}

}  // namespace
}  // namespace qb::engine
