/*
 * Checks the manual edit functions directly on C++ values: moving, placing and removing units,
 * drafting the next one, starting an empty plan, and rounding and measuring positions. The fixture
 * plans come from `planOf`, which takes steps from the loading order and lists the remaining units
 * as unplaced; most tests then change one thing and look at the message id or the resulting plan.
 * A plan belongs to its project through a fingerprint, so a test that alters the project must
 * refresh it unless a stale plan is what it wants. Accepted results are passed through
 * `verifyPlan` in many places, and the last test compares prepared inputs with the full checks.
 */
#include "editing/manual_edit.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "records/fingerprint.hpp"
#include "packing/loading_order.hpp"
#include "analysis/validation.hpp"
#include "analysis/verifier.hpp"
#include "geometry_fixtures.hpp"

namespace qb::engine {
namespace {

using testing::body;
using testing::boxRow;
using testing::cylinderRow;
using testing::projectWith;
using testing::unit;

// NaN stands for a step or coordinate that is not a number. It compares unequal even to itself, so
// results are tested with isnan.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Drops the parameters, so a comparison covers which messages came and in what order, but not the
// values in them.
std::vector<MessageId> ids(const std::vector<Message>& messages) {
  std::vector<MessageId> out;
  for (const Message& m : messages) out.push_back(m.id);
  return out;
}

// Steps from the loading order of each vehicle, the rest of the project's
// units unplaced manually, and the project's fingerprint.
Plan planOf(const Project& project, std::vector<Placement> placements) {
  const RowsById rows(project.cargo);
  Plan plan;
  // Loading order is worked out for each vehicle alone, so the steps of each start anew.
  for (std::int64_t v = 0; v < vehicleCount(project); ++v) {
    std::vector<Placement> units;
    for (const Placement& p : placements) {
      if (p.container == v) units.push_back(p);
    }
    // A returned value would mean that no loading order exists. The steps are written into
    // `units`, which holds copies.
    EXPECT_FALSE(buildLoadingOrder(units, rows, project, static_cast<std::size_t>(v)).has_value());
    for (Placement& p : placements) {
      for (const Placement& u : units) {
        // Copied back by unit id, so `placements` keeps the caller's order whatever order `units`
        // ends up in. Tests rely on this when they index into plan.placements.
        if (u.unitId == p.unitId) p.step = u.step;
      }
    }
  }
  // Moved only after the steps are filled in; from here on `placements` must not be read.
  plan.placements = std::move(placements);
  for (const CargoItem& row : project.cargo) {
    // Instances count from 1. With just a:1 placed out of three, a:2 and a:3 are listed, in row
    // order and then by instance.
    for (std::int64_t i = 1; i <= row.quantity; ++i) {
      const std::string id = unitIdOf(row.id, i);
      bool placed = false;
      for (const Placement& p : plan.placements) placed = placed || p.unitId == id;
      if (!placed) plan.unplaced.push_back({row.id, i, "Ещё не размещено вручную"});
    }
  }
  plan.fingerprint = planFingerprint(project);
  plan.floorFirst = true;
  return plan;
}

// Body 300 × 200 × 200. Row a: three 100 cm cubes, a:1 and a:2 side by side
// on the floor, a:3 on a:1. Row u: an upright 120 × 80 × 60 box, placed.
// Row n (weight unknown) and row w (0.01 kg): one unplaced unit each.
class ManualEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CargoItem a = boxRow("a", 100, 100, 100);
    a.quantity = 3;
    CargoItem u = boxRow("u", 120, 80, 60);
    CargoItem n = boxRow("n", 50, 50, 50);
    // An unknown weight differs from a weight of zero in the data, though the payload test expects
    // it to add nothing.
    n.weight = std::nullopt;
    CargoItem w = boxRow("w", 50, 50, 50);
    w.weight = 0.01;
    project = projectWith({a, u, n, w}, body(300, 200, 200));
    // The tests use these positions by index. u:1 covers x 180 to 300 and y 100 to 180, which
    // leaves the floor from x 200 and y 0 to 100 free.
    plan = planOf(project, {unit("a", 1, 0, 0, 0, 100, 100, 100), unit("a", 2, 100, 0, 0, 100, 100, 100),
                            unit("a", 3, 0, 0, 100, 100, 100, 100), unit("u", 1, 180, 100, 0, 120, 80, 60)});
    // The tests blame a refusal on their own change, so the starting plan has to pass the full
    // check.
    ASSERT_TRUE(verifyPlan(project, plan));
  }
  Project project;
  Plan plan;
};

TEST(ManualRoundToStep, NearestMultipleHalvesUpSixDecimals) {
  struct Case {
    double value, step, expected;
  };
  // A half goes toward positive infinity, so 7.5 gives 10 but -7.5 gives -5. Steps of 0, -3 and
  // NaN all act as 1. 1.2345678 with step 1e-7 shows the cut to six decimals, and 1e300 must come
  // through unchanged.
  const Case cases[] = {
      {7.4, 5, 5},         {7.5, 5, 10},       {-7.5, 5, -5},      {12.5, 5, 15},     {-12.5, 5, -10},
      {-0.4, 1, 0},        {3.14159, 0, 3},    {2.5, -3, 3},       {2.5, kNaN, 3},    {0.35, 0.1, 0.4},
      {0.25, 0.1, 0.3},    {1.2345678, 1e-7, 1.234568},           {-0.05, 0.1, 0},   {1e300, 1, 1e300},
      {2.54 * 3, 2.54, 7.62},
  };
  for (const Case& c : cases) {
    const double got = roundToStep(c.value, c.step);
    EXPECT_EQ(got, c.expected) << c.value << " step " << c.step;
    // EXPECT_EQ treats -0 and 0 as equal, so the sign needs its own check; -0.4 with step 1 is a
    // value that could give -0.
    EXPECT_FALSE(std::signbit(got) && got == 0) << c.value << " gives -0";
  }
  EXPECT_TRUE(std::isnan(roundToStep(kNaN, 5)));
  EXPECT_EQ(roundToStep(-std::numeric_limits<double>::infinity(), 5), -std::numeric_limits<double>::infinity());
}

TEST_F(ManualEditTest, ClearancesToTheBodyOfTheUnitsVehicle) {
  // The gaps come in pairs, before and after the unit along x, y and z. In x the unit starts at
  // 180 and ends at 180 + 120 = 300, the full length, hence 180 and 0.
  EXPECT_EQ(unitClearances(project, plan.placements[3]), (UnitClearances{180, 0, 100, 20, 0, 140}));
  Placement outside = unit("a", 1, -5, 150, 120, 100, 100, 100);
  // A negative gap tells how far the unit sticks out: y 150 + 100 is 250 in a width of 200, giving
  // -50.
  EXPECT_EQ(unitClearances(project, outside), (UnitClearances{-5, 205, 150, -50, 120, -20}));
  project.equipment.count = 2;
  // One body for each of the two vehicles. In the second, 400 long, the same unit has 400 - 95 =
  // 305 after it, so the body must be chosen by the unit's container.
  project.containers = {project.equipment, body(400, 250, 260)};
  outside.container = 1;
  EXPECT_EQ(unitClearances(project, outside), (UnitClearances{-5, 305, 150, 0, 120, 40}));
}

TEST_F(ManualEditTest, PlanIssue) {
  EXPECT_TRUE(manualPlanIssue(project, plan).empty());

  Project invalid = project;
  invalid.cargo[1].length = 0;
  invalid.cargo[2].name = "";
  // An invalid project is reported first and with its complete list of messages. The old
  // fingerprint adds no message of its own.
  EXPECT_EQ(manualPlanIssue(invalid, plan), validateProject(invalid));
  EXPECT_GE(validateProject(invalid).size(), 2u);

  Project renamed = project;
  // Even a new name, which moves nothing, makes the plan out of date.
  renamed.cargo[0].name = "Other";
  EXPECT_EQ(ids(manualPlanIssue(renamed, plan)), std::vector<MessageId>{MessageId::ManualPlanOutOfDate});

  // The fingerprint compares as text: the same inputs written with spaces are out of date.
  Plan spaced = plan;
  spaced.fingerprint.insert(1, " ");
  EXPECT_TRUE(verifyPlan(project, spaced));
  EXPECT_EQ(ids(manualPlanIssue(project, spaced)), std::vector<MessageId>{MessageId::ManualPlanOutOfDate});

  Plan overlapping = plan;
  // a:2 now covers x 50 to 150 and crosses a:1. The fingerprint still fits, because it is computed
  // from the project alone, so the arrangement check is reached.
  overlapping.placements[1].x = 50;
  EXPECT_EQ(ids(manualPlanIssue(project, overlapping)), std::vector<MessageId>{MessageId::ManualArrangementFailed});
}

TEST_F(ManualEditTest, NextUnitDraft) {
  EXPECT_FALSE(nextUnitDraft(project, plan, "a").has_value());  // all placed
  EXPECT_FALSE(nextUnitDraft(project, plan, "missing").has_value());

  Plan two = planOf(project, {plan.placements[0]});
  // The draft must take the lowest free instance, not the first one listed.
  std::swap(two.unplaced[0], two.unplaced[1]);  // a:3 listed before a:2
  project.clearances = Clearances{2, 0, 0};
  BoxChange change;
  change.z = 7;
  const std::optional<Placement> draft = nextUnitDraft(project, two, "a", 0, change);
  ASSERT_TRUE(draft.has_value());
  EXPECT_EQ(draft->unitId, "a:2");
  EXPECT_EQ(draft->instance, 2);
  // The first clearance of 2 sets the starting x and y, while the given z of 7 replaces the
  // default.
  EXPECT_EQ((std::vector<double>{draft->x, draft->y, draft->z}), (std::vector<double>{2, 2, 7}));
  EXPECT_EQ(draft->step, 2);  // one placement in vehicle 0
  // Vehicle 3 holds nothing, so the step is 0 + 1. Drafting does not check whether the vehicle
  // exists; placing does.
  EXPECT_EQ(nextUnitDraft(project, two, "a", 3)->step, 1);
}

TEST_F(ManualEditTest, MoveUnit) {
  struct Case {
    const char* name;
    std::string unitId;
    BoxChange change;
    std::optional<MessageId> error;  // none: valid
    bool changed;
  };
  BoxChange tiny, small, intoWall, awayFromUpper, onItsSide, notANumber, same, overlapFirst;
  overlapFirst.x = 50;
  tiny.x = 100.0005;
  small.x = 100.002;
  intoWall.x = 250;
  awayFromUpper.y = 100;
  // Width and height of u:1 are swapped, which tips the box over while its length stays 120.
  onItsSide.width = 60;
  onItsSide.height = 80;
  notANumber.y = kNaN;
  same.x = 100;
  // A case without an error has to set change.x and concern a:2, because the checks below read
  // that x and compare with placements[1]. `changed` tells whether the wish differs from the
  // present box, so it can be true for a refused move.
  const Case cases[] = {
      {"a 0.0005 cm move is no change", "a:2", tiny, std::nullopt, false},
      {"a 0.002 cm move is a change", "a:2", small, std::nullopt, true},
      {"the same box", "a:2", same, std::nullopt, false},
      {"into the wall", "a:2", intoWall, MessageId::ManualOverlapOrNoSupport, true},
      {"the upper unit loses its support", "a:1", awayFromUpper, MessageId::ManualMoveLeavesUnsupported, true},
      {"an upright box on its side", "u:1", onItsSide, MessageId::ManualRotationProhibited, true},
      {"onto an earlier unit", "a:2", overlapFirst, MessageId::ManualOverlapOrNoSupport, true},
      {"not a number", "a:2", notANumber, MessageId::ManualSpecifyCoordinates, true},
      {"no such unit", "a:9", small, MessageId::ManualSpaceNotFound, false},
  };
  for (const Case& c : cases) {
    // Copies for comparison: an edit has to return a new plan and leave its inputs as they were,
    // also when it is refused.
    const Project projectBefore = project;
    const Plan planBefore = plan;
    const ManualEditResult r = moveUnit(project, plan, c.unitId, c.change);
    EXPECT_EQ(project, projectBefore) << c.name;
    EXPECT_EQ(plan, planBefore) << c.name;
    EXPECT_EQ(r.changed, c.changed) << c.name;
    if (!c.error) {
      EXPECT_TRUE(r.valid) << c.name;
      EXPECT_TRUE(r.error.empty()) << c.name;
      ASSERT_TRUE(r.result.has_value()) << c.name;
      EXPECT_TRUE(verifyPlan(project, *r.result)) << c.name;
      ASSERT_TRUE(r.placement.has_value()) << c.name;
      // The wished x is kept exactly, even 100.0005, which is too small a move to count as a
      // change.
      EXPECT_EQ(r.placement->x, *c.change.x) << c.name;
      EXPECT_EQ(*r.placement, r.result->placements[1]) << c.name;
    } else {
      EXPECT_FALSE(r.valid) << c.name;
      EXPECT_FALSE(r.result.has_value()) << c.name;
      EXPECT_EQ(ids(r.error), std::vector<MessageId>{*c.error}) << c.name;
      // The wished position is shown, when there is a unit.
      EXPECT_EQ(r.placement.has_value(), c.unitId != "a:9") << c.name;
    }
  }
  const ManualEditResult wall = moveUnit(project, plan, "a:2", intoWall);
  ASSERT_TRUE(wall.placement.has_value());
  // The position is shown as asked and not pulled back to 200, the last x at which the cube would
  // fit.
  EXPECT_EQ(wall.placement->x, 250);
}

TEST_F(ManualEditTest, MoveRenumbersTheVehiclesSteps) {
  // a:3 down beside the others: a floor unit like them.
  BoxChange down;
  // The spot from x 200 to 300 and y 0 to 100 is free, as u:1 begins at y 100. All three
  // coordinates are needed, since one left unset keeps its old value.
  down.x = 200;
  down.y = 0;
  down.z = 0;
  const ManualEditResult r = moveUnit(project, plan, "a:3", down);
  ASSERT_TRUE(r.valid) << (r.error.empty() ? "" : renderEnglish(r.error[0]));
  EXPECT_EQ(r.result->placements.size(), plan.placements.size());
  for (std::size_t i = 0; i < plan.placements.size(); ++i) {
    EXPECT_EQ(r.result->placements[i].unitId, plan.placements[i].unitId);  // the old order
  }
  EXPECT_TRUE(verifyPlan(project, *r.result));
  EXPECT_EQ(r.result->unplaced, plan.unplaced);
  EXPECT_EQ(r.result->fingerprint, plan.fingerprint);
}

TEST_F(ManualEditTest, PinnedStaleAndCrowdedPlans) {
  BoxChange change;
  change.x = 100.5;

  Project pinnedProject = project;
  pinnedProject.fixedPlacements = std::vector<Placement>{plan.placements[1]};
  Plan pinnedPlan = plan;
  // Pinning changes the project, so the plan needs a new fingerprint; a stale one would bring a
  // different refusal.
  pinnedPlan.fingerprint = planFingerprint(pinnedProject);
  ASSERT_TRUE(verifyPlan(pinnedProject, pinnedPlan));
  EXPECT_EQ(ids(moveUnit(pinnedProject, pinnedPlan, "a:2", change).error),
            std::vector<MessageId>{MessageId::ManualRemoveSecuringFirst});
  EXPECT_EQ(ids(removeUnit(pinnedProject, pinnedPlan, "a:2").error),
            std::vector<MessageId>{MessageId::ManualRemoveSecuringFirst});

  // The cargo list changed after the plan was made.
  Project changed = project;
  changed.cargo[2].quantity = 2;
  // For the same stale plan, moving asks for a recalculation while placing and removing say that
  // it is out of date.
  EXPECT_EQ(ids(moveUnit(changed, plan, "a:2", change).error),
            std::vector<MessageId>{MessageId::ManualRecalculateFirst});
  EXPECT_EQ(ids(placeCargoUnit(changed, plan, "n", 0, {}).error),
            std::vector<MessageId>{MessageId::ManualPlanOutOfDate});
  EXPECT_EQ(ids(removeUnit(changed, plan, "a:2").error), std::vector<MessageId>{MessageId::ManualPlanOutOfDate});

  Plan crowded = plan;
  // 4 placed and 2500 unplaced units make 2504. The list repeats n:1, which no proper plan does,
  // yet the count message is the only one returned.
  crowded.unplaced.assign(2500, UnplacedUnit{"n", 1, "x"});
  const ManualEditResult r = moveUnit(project, crowded, "a:2", change);
  ASSERT_EQ(r.error.size(), 1u);
  EXPECT_EQ(r.error[0], (Message{MessageId::ManualTooManyUnits, {"2500"}}));
  EXPECT_TRUE(r.changed);
}

TEST(ManualLargeLayout, AboveFiveHundredPlacedUnits) {
  // 501 cubes of 10 cm on the floor of a 300 × 200 body (room for 600), and
  // the same with one standing cylinder among them.
  auto layout = [](bool withCylinder) {
    CargoItem boxes = boxRow("b", 10, 10, 10);
    // Both layouts have 501 units. In the mixed one the last box gives way to the cylinder, so the
    // total stays just above 500.
    boxes.quantity = withCylinder ? 500 : 501;
    std::vector<CargoItem> rows{boxes};
    if (withCylinder) rows.push_back(cylinderRow("c", 10, 10, std::nullopt));
    Project project = projectWith(rows, body(300, 200, 100));
    Plan plan;
    for (int k = 0; k < 501; ++k) {
      const bool cylinder = withCylinder && k == 500;
      // Rows of 30 along x: k = 500 gives x 200 and y 160, so rows 0 to 16 are in use and the cell
      // at x 290, y 190 is free.
      Placement p = unit(cylinder ? "c" : "b", cylinder ? 1 : k + 1, 10.0 * (k % 30), 10.0 * (k / 30), 0, 10, 10, 10,
                         cylinder ? std::optional<Axis>(Axis::Z) : std::nullopt);
      p.step = k + 1;
      plan.placements.push_back(p);
    }
    plan.fingerprint = planFingerprint(project);
    plan.floorFirst = true;
    return std::pair{project, plan};
  };
  BoxChange free;
  free.x = 290;
  free.y = 190;

  const auto [boxProject, boxPlan] = layout(false);
  ASSERT_TRUE(verifyPlan(boxProject, boxPlan));
  const ManualEditResult moved = moveUnit(boxProject, boxPlan, "b:1", free);
  EXPECT_TRUE(moved.valid) << (moved.error.empty() ? "" : renderEnglish(moved.error[0]));
  BoxChange onto;
  // b:1 stands at x 0, and x 10 is the place of b:2, so overlaps must still be found in a large
  // layout.
  onto.x = 10;
  EXPECT_EQ(ids(moveUnit(boxProject, boxPlan, "b:1", onto).error),
            std::vector<MessageId>{MessageId::ManualOverlapOrNoSupport});

  const auto [mixedProject, mixedPlan] = layout(true);
  // Moving a plain box is refused as well: a single cylinder among the placed units is enough.
  for (const char* id : {"b:1", "c:1"}) {
    const ManualEditResult r = moveUnit(mixedProject, mixedPlan, id, free);
    ASSERT_EQ(r.error.size(), 1u) << id;
    EXPECT_EQ(r.error[0], (Message{MessageId::ManualLargeLayoutBoxesOnly, {"500"}})) << id;
    EXPECT_EQ(messageText(r.error[0]), "Layouts above 500 placed units currently support boxes without pallets only.");
  }
}

TEST_F(ManualEditTest, PlaceCargoUnit) {
  const Plan withoutA3 = planOf(project, {plan.placements[0], plan.placements[1], plan.placements[3]});
  ASSERT_TRUE(verifyPlan(project, withoutA3));
  // Only the height is set. The draft starts at x 0 and y 0, which is exactly above a:1.
  BoxChange onA1;
  onA1.z = 100;

  const ManualEditResult placed = placeCargoUnit(project, withoutA3, "a", 0, onA1);
  ASSERT_TRUE(placed.valid) << (placed.error.empty() ? "" : renderEnglish(placed.error[0]));
  EXPECT_TRUE(placed.changed);
  EXPECT_EQ(placed.placement->unitId, "a:3");
  EXPECT_TRUE(verifyPlan(project, *placed.result));
  EXPECT_EQ(placed.result->unplaced.size(), withoutA3.unplaced.size() - 1);
  // The last unit of the row is placed: there is none to ask for again.
  const ManualEditResult again = placeCargoUnit(project, *placed.result, "a", 0, onA1);
  // The refusal comes before a draft exists, so there is no placement to show and nothing counts
  // as changed.
  EXPECT_EQ(ids(again.error), std::vector<MessageId>{MessageId::ManualAllUnitsPlaced});
  EXPECT_FALSE(again.placement.has_value());
  EXPECT_FALSE(again.changed);

  const ManualEditResult missingRow = placeCargoUnit(project, withoutA3, "zz", 0, {});
  EXPECT_EQ(ids(missingRow.error), std::vector<MessageId>{MessageId::ManualCargoNotFound});
  EXPECT_FALSE(missingRow.changed);

  // The draft is made before the vehicle is looked up, so the wished placement comes back with
  // container 2 although the project has no such vehicle.
  const ManualEditResult missingVehicle = placeCargoUnit(project, withoutA3, "a", 2, onA1);
  EXPECT_EQ(ids(missingVehicle.error), std::vector<MessageId>{MessageId::ManualContainerNotFound});
  ASSERT_TRUE(missingVehicle.placement.has_value());
  EXPECT_EQ(missingVehicle.placement->container, 2);
  EXPECT_TRUE(missingVehicle.changed);

  // Where the draft lands on a unit: refused as an overlap.
  const ManualEditResult overlap = placeCargoUnit(project, withoutA3, "a", 0, {});
  EXPECT_EQ(ids(overlap.error), std::vector<MessageId>{MessageId::ManualOverlapOrNoSupport});
}

TEST_F(ManualEditTest, PayloadCountsUnknownWeightsAsZero) {
  // Placed: 3 × 10 kg of row a and 10 kg of row u.
  project.equipment.payload = 40;
  // The payload is part of the project, so the plan gets a new fingerprint after each change to
  // it.
  plan.fingerprint = planFingerprint(project);
  BoxChange free;
  free.x = 200;
  free.y = 0;
  // The load is already 30 + 10 = 40 kg, the whole payload. A unit of unknown weight adds 0 and
  // still fits, while w at 0.01 kg does not.
  const ManualEditResult unknown = placeCargoUnit(project, plan, "n", 0, free);
  EXPECT_TRUE(unknown.valid) << (unknown.error.empty() ? "" : renderEnglish(unknown.error[0]));
  const ManualEditResult light = placeCargoUnit(project, plan, "w", 0, free);
  EXPECT_EQ(ids(light.error), std::vector<MessageId>{MessageId::ManualPayloadExceeded});
  project.equipment.payload = 40.0095;  // 0.0005 kg short: within the 0.001 kg tolerance
  plan.fingerprint = planFingerprint(project);
  EXPECT_TRUE(placeCargoUnit(project, plan, "w", 0, free).valid);
}

TEST_F(ManualEditTest, PlacedUnitTakesItsStepFromTheLoadingOrder) {
  // a:1 moved out of the way leaves the corner at the closed end free; the
  // new unit there is loaded first, not after the three already placed.
  const Plan three = planOf(project, {unit("a", 1, 100, 0, 0, 100, 100, 100), unit("a", 2, 200, 0, 0, 100, 100, 100),
                                      plan.placements[3]});
  ASSERT_TRUE(verifyPlan(project, three));
  const std::optional<Placement> draft = nextUnitDraft(project, three, "a", 0, {});
  ASSERT_TRUE(draft.has_value());
  // The draft only counts the placements in the vehicle, 3 + 1. The real step is found when the
  // unit is placed.
  EXPECT_EQ(draft->step, 4);
  const ManualEditResult r = placeCargoUnit(project, three, "a", 0, {});
  ASSERT_TRUE(r.valid) << (r.error.empty() ? "" : renderEnglish(r.error[0]));
  EXPECT_EQ(r.placement->step, 1);
}

TEST_F(ManualEditTest, RemoveUnit) {
  const ManualEditResult underneath = removeUnit(project, plan, "a:1");
  // a:3 rests on a:1, so taking a:1 away is refused, and the answer still shows the unit as it
  // stands.
  EXPECT_EQ(ids(underneath.error), std::vector<MessageId>{MessageId::ManualRemovalLeavesUnsupported});
  EXPECT_EQ(underneath.placement, plan.placements[0]);
  EXPECT_TRUE(underneath.changed);

  const ManualEditResult missing = removeUnit(project, plan, "a:9");
  EXPECT_EQ(ids(missing.error), std::vector<MessageId>{MessageId::ManualSpaceNotFound});
  EXPECT_FALSE(missing.placement.has_value());
  EXPECT_FALSE(missing.changed);

  const Plan before = plan;
  const ManualEditResult upper = removeUnit(project, plan, "a:3");
  EXPECT_EQ(plan, before);
  ASSERT_TRUE(upper.valid);
  EXPECT_TRUE(upper.changed);
  EXPECT_EQ(upper.placement, plan.placements[2]);
  ASSERT_EQ(upper.result->placements.size(), 3u);
  // The removed unit goes to the end of the list, after n and w, even though row a comes first in
  // the cargo. The reason text must match exactly.
  EXPECT_EQ(upper.result->unplaced.back(), (UnplacedUnit{"a", 3, "Ещё не размещено вручную"}));
  EXPECT_TRUE(verifyPlan(project, *upper.result));
  // The upper unit goes back where it was.
  BoxChange onA1;
  onA1.z = 100;
  const ManualEditResult back = placeCargoUnit(project, *upper.result, "a", 0, onA1);
  EXPECT_TRUE(back.valid);
}

TEST(ManualStartBuild, EveryUnitUnplacedInRowOrder) {
  CargoItem a = boxRow("a", 10, 10, 10), b = boxRow("b", 10, 10, 10), c = boxRow("c", 10, 10, 10);
  a.quantity = 2;
  b.quantity = 1;
  c.quantity = 4;
  Project project = projectWith({a, b, c}, body(300, 200, 200));
  const auto plan = startManualBuild(project);
  ASSERT_TRUE(plan);
  const std::string reason = "Ещё не размещено вручную";
  EXPECT_EQ(plan->unplaced, (std::vector<UnplacedUnit>{{"a", 1, reason}, {"a", 2, reason}, {"b", 1, reason},
                                                       {"c", 1, reason}, {"c", 2, reason}, {"c", 3, reason},
                                                       {"c", 4, reason}}));
  EXPECT_TRUE(plan->placements.empty());
  EXPECT_EQ(plan->fingerprint, planFingerprint(project));
  // A build takes floorFirst from the project; one that does not set it gives true, and an
  // explicit false is carried over below.
  EXPECT_EQ(plan->floorFirst, std::optional<bool>(true));
  EXPECT_TRUE(verifyPlan(project, plan.value()));
  EXPECT_TRUE(manualPlanIssue(project, plan.value()).empty());

  project.floorFirst = false;
  EXPECT_EQ(startManualBuild(project)->floorFirst, std::optional<bool>(false));

  project.fixedPlacements = std::vector<Placement>{unit("a", 1, 0, 0, 0, 10, 10, 10)};
  EXPECT_EQ(ids(startManualBuild(project).error()), std::vector<MessageId>{MessageId::ManualUnpinBeforeBuild});

  // The pinned unit is still there, yet the answer is the validation messages: an invalid project
  // is reported before the pins.
  project.cargo[0].length = -1;
  EXPECT_EQ(startManualBuild(project).error(), validateProject(project));
}

// All edges are 100, the size of the row a cubes, so the moves below change only the position.
ManualBox cube(double x, double y, double z) {
  ManualBox b;
  b.x = x;
  b.y = y;
  b.z = z;
  b.length = b.width = b.height = 100;
  return b;
}

TEST_F(ManualEditTest, ApplyManualMove) {
  // This form returns either the new plan or one message, not a ManualEditResult, so the tests
  // read error().id directly.
  EXPECT_EQ(applyManualMove(project, plan, "a:9", cube(0, 0, 0)).error().id,
            MessageId::ManualSpaceNotFound);
  const auto moved = applyManualMove(project, plan, "a:2", cube(200, 100, 0));
  EXPECT_EQ(moved.error().id, MessageId::ManualOverlapOrNoSupport);  // u:1 stands there
  // The same x as the refused move but at y 0, beside u:1 and not inside it.
  const auto ok = applyManualMove(project, plan, "a:2", cube(200, 0, 0));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->placements[1].x, 200);
}

}  // namespace
}  // namespace qb::engine

namespace qb::engine {
namespace {

// Prepared inputs skip checks that a verified plan makes needless; their
// answers must be those of the full checks. Random moves and placements on
// stacked boxes (some of them touching, resting on, or crossing others).
TEST(ManualPreparedInputs, AnswerAsTheFullChecks) {
  CargoItem big = boxRow("big", 40, 40, 40);
  big.quantity = 30;
  CargoItem flat = boxRow("flat", 80, 40, 20);
  flat.quantity = 6;
  flat.upright = false;
  CargoItem loose = boxRow("loose", 40, 40, 40);
  loose.quantity = 4;
  loose.stackable = false;
  Project project = projectWith({big, flat, loose}, body(240, 120, 160));
  project.equipment.count = 2;
  std::vector<Placement> placed;
  for (int k = 0; k < 26; ++k) {
    // Six columns by three rows fill the floor with k 0 to 17, and k 18 to 23 form a second layer
    // over the first row. The last two, k 24 and 25, go to the floor of the second vehicle, so
    // their positions are set again below.
    Placement p = unit("big", k + 1, 40.0 * (k % 6), 40.0 * ((k / 6) % 3), 40.0 * (k / 18), 40, 40, 40);
    p.container = k < 24 ? 0 : 1;
    if (k >= 24) p.x = 40.0 * (k - 24), p.y = 0, p.z = 0;
    placed.push_back(p);
  }
  placed.push_back(unit("flat", 1, 0, 40, 0, 80, 40, 20));
  placed.back().container = 1;
  // Stands on the cube in column 4 of the last row. Its row is not stackable, so moves onto it
  // test a further rule.
  placed.push_back(unit("loose", 1, 160, 80, 40, 40, 40, 40));
  const Plan plan = planOf(project, placed);
  ASSERT_TRUE(verifyPlan(project, plan));
  const ManualEditInputs prepared(project, plan, ManualEditInputs::Use::ForManyEdits);
  // Without a verified plan there would be no checks to skip, and the comparison would show
  // nothing.
  ASSERT_EQ(prepared.planVerified(), std::optional<bool>(true));

  std::uint64_t seed = 12345;
  auto next = [&](int n) {
    // A fixed seed and unsigned arithmetic, which wraps by definition, start the same sequence on
    // each run. The upper 31 bits are used because the low bits of such a generator repeat
    // quickly; they also fit an int. n must be above zero.
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<int>((seed >> 33) % static_cast<std::uint64_t>(n));
  };
  int valid = 0;
  for (int round = 0; round < 400; ++round) {
    BoxChange change;
    // Most positions lie on the 40 cm grid, where boxes touch exactly. An extra 20 makes them
    // cross or stick out, and -0.0005 stays within the tolerance, where a shortcut could easily
    // differ from the full check.
    change.x = 40.0 * next(6) + (next(4) == 0 ? 20 : 0) - (next(10) == 0 ? 0.0005 : 0);
    change.y = 40.0 * next(3) + (next(4) == 0 ? 20 : 0);
    change.z = 40.0 * next(4);
    if (next(4) == 0) {
      // This is the flat box turned a quarter round on the floor. For the cubes of the loose row
      // it is a wrong size, which is tried on purpose when placing.
      change.length = 40;
      change.width = 80;
      change.height = 20;
    }
    ManualEditResult quick, full;
    // About one round in five places a unit. Both rows still have unplaced units, and each round
    // starts from the same plan, so they never run out.
    if (next(5) == 0) {
      const std::string row = next(2) == 0 ? "flat" : "loose";
      const std::int64_t vehicle = next(2);
      quick = placeCargoUnit(prepared, row, vehicle, change);
      full = placeCargoUnit(project, plan, row, vehicle, change);
    } else {
      const Placement& u = plan.placements[static_cast<std::size_t>(next(static_cast<int>(plan.placements.size())))];
      // Moved cubes keep their size; only a flat unit may be asked to turn.
      if (u.cargoId != "flat") change.length.reset(), change.width.reset(), change.height.reset();
      quick = moveUnit(prepared, u.unitId, change);
      full = moveUnit(project, plan, u.unitId, change);
    }
    // Compares the complete results, messages included, and stops at the first difference so that
    // the round number identifies it.
    ASSERT_EQ(quick, full) << "round " << round;
    valid += full.valid ? 1 : 0;
  }
  // Both outcomes were tried often.
  EXPECT_GT(valid, 20);
  // With 400 rounds, 21 to 379 must be valid; otherwise the comparison would rest almost entirely
  // on one outcome.
  EXPECT_LT(valid, 380);
}

}  // namespace
}  // namespace qb::engine
