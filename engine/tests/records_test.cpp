/*
 * Pins the exact results of the small functions that derive volumes, masses, mass centres,
 * defaults and staleness from cargo rows, placements, pallets, projects and plans, along with the
 * planning limits. Small builders fill in only what a test needs, and several expectations rely on
 * the defaults of the rest. Tests share no state. Sizes are in centimetres and volumes in cubic
 * metres.
 */
#include "records/records.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/api.hpp"

namespace {

using namespace qb::engine;

// The boolean rule and the message check must agree on each row. The message is the same whichever
// limit is wrong, so the four values are printed to identify a failing row.
TEST(PlanningLimits, ConsistencyRule) {
  struct Case {
    PlanningLimits limits;
    bool consistent;
  };
  // Doubles hold every integer up to 2^53 but not 2^53 + 1. The table accepts 2^53 − 1 as the
  // project limit and rejects 2^53.
  constexpr std::int64_t kUnsafe = std::int64_t{1} << 53;
  const Case cases[] = {
      {{2500, 500, 500, 128}, true},
      {{500, 500, 500, 500}, true},  // equal bounds are allowed
      {{1, 1, 1, 1}, true},
      {{0, 500, 500, 128}, false},
      {{2500, 0, 500, 128}, false},
      {{2500, 500, 500, 0}, false},
      {{2500, -1, 500, 128}, false},
      {{kUnsafe, 500, 500, 128}, false},
      {{kUnsafe - 1, 500, 500, 128}, true},
      {{2500, 500, 2501, 128}, false},  // general solver above project units
      {{2500, 2501, 500, 128}, false},  // rows above project units
      {{2500, 500, 500, 501}, false},   // grid threshold above general solver units
  };
  for (const Case& c : cases) {
    EXPECT_EQ(planningLimitsConsistent(c.limits), c.consistent)
        << c.limits.maxProjectUnits << " " << c.limits.maxCargoRows << " " << c.limits.maxGeneralSolverUnits << " "
        << c.limits.homogeneousMinQuantity;
    const auto message = checkPlanningLimits(c.limits);
    EXPECT_EQ(message.has_value(), !c.consistent);
    if (message) {
      EXPECT_EQ(renderEnglish(*message), "Invalid planning limits configuration");
    }
  }
  static_assert(kPlanningLimits == PlanningLimits{2500, 500, 500, 128});
}

TEST(PlanningLimits, OperationAnswersTheConstant) {
  EXPECT_EQ(call("planning.limits", "{}"),
            R"({"ok":true,"value":{"maxProjectUnits":2500,"maxCargoRows":500,"maxGeneralSolverUnits":500,"homogeneousMinQuantity":128}})");
}

CargoItem box(double l, double w, double h) {
  CargoItem row;
  row.id = "b";
  row.length = l;
  row.width = w;
  row.height = h;
  return row;
}

TEST(RecordMeasures, UnitVolume) {
  CargoItem cylinder = box(100, 100, 200);
  cylinder.shape = Shape::Cylinder;
  EXPECT_NEAR(unitVolume(cylinder), 1.5707963267948966, 1e-15);
  // Exact equality ties the function to this order of operations; regrouping the factors may
  // change the last bit and fail here while the tolerance above still holds.
  EXPECT_EQ(unitVolume(cylinder), 3.141592653589793 * (50.0 * 50.0) * 200 / 1000000);
  EXPECT_EQ(unitVolume(box(120, 80, 100)), 0.96);
  EXPECT_EQ(unitVolume(box(0, 80, 100)), 0);
}

// A row's own weight wins over its pallet's, so 400 hides 310; with neither, the mass is 0.
TEST(RecordMeasures, KnownMass) {
  CargoItem weighed = box(1, 1, 1);
  weighed.weight = 12.5;
  CargoItem unknown = box(1, 1, 1);
  CargoItem palletRow = box(1, 1, 1);
  palletRow.pallet = PalletRecord{};
  palletRow.pallet->knownWeight = 310;
  CargoItem weighedPallet = palletRow;
  weighedPallet.weight = 400;
  EXPECT_EQ(knownMass(weighed), 12.5);
  EXPECT_EQ(knownMass(unknown), 0);
  EXPECT_EQ(knownMass(palletRow), 310);  // unknown weight: the pallet's known part
  EXPECT_EQ(knownMass(weighedPallet), 400);
}

TEST(RecordMeasures, UnloadGroupReadsZeroAsUnset) {
  CargoItem row = box(1, 1, 1);
  EXPECT_EQ(unloadGroup(row), 100);
  row.unloadOrder = 0;
  EXPECT_EQ(unloadGroup(row), 100);
  row.unloadOrder = 1;
  EXPECT_EQ(unloadGroup(row), 1);
  row.unloadOrder = 99;
  EXPECT_EQ(unloadGroup(row), 99);
}

// Absent and null both mean no limit, while 0 is a real limit. An empty optional never equals 0,
// so the last check also proves that a value is present.
TEST(RecordMeasures, TopLoadLimit) {
  CargoItem row = box(1, 1, 1);
  EXPECT_FALSE(topLoadLimit(row).has_value());
  row.maxTopLoad = std::optional<double>();  // null
  EXPECT_FALSE(topLoadLimit(row).has_value());
  row.maxTopLoad = std::optional<double>(0);
  EXPECT_EQ(topLoadLimit(row), 0);
}

TEST(RecordMeasures, ContainerAtUsesContainersWhenPresent) {
  Project p;
  p.equipment.name = "main";
  p.equipment.count = 2;
  // Comparing addresses shows that a reference to the project's own record comes back, not a copy.
  EXPECT_EQ(&containerAt(p, 0), &p.equipment);
  EXPECT_EQ(&containerAt(p, 1), &p.equipment);
  p.containers = std::vector<Equipment>(2);
  (*p.containers)[0].name = "first";
  (*p.containers)[1].name = "second";
  EXPECT_EQ(containerAt(p, 0).name, "first");
  EXPECT_EQ(containerAt(p, 1).name, "second");
  EXPECT_EQ(&containerAt(p, 2), &p.equipment);  // no such entry
  EXPECT_EQ(vehicleCount(p), 2);
}

// A missing project flag acts as true and a missing plan flag as false. A plan is stale only when
// the project wants floor-first and the plan was not made that way.
TEST(RecordMeasures, FloorFirstStaleness) {
  struct Case {
    std::optional<bool> project, plan;
    bool stale;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, true}, {std::nullopt, true, false}, {std::nullopt, false, true},
      {true, std::nullopt, true},         {true, true, false},         {true, false, true},
      {false, std::nullopt, false},       {false, true, false},        {false, false, false},
  };
  for (const Case& c : cases) {
    Project project;
    project.floorFirst = c.project;
    Plan plan;
    plan.floorFirst = c.plan;
    EXPECT_EQ(isFloorFirstPlanStale(project, plan), c.stale)
        << testing::PrintToString(c.project) << " " << testing::PrintToString(c.plan);
  }
}

TEST(RecordMeasures, DefaultsOfOptionalMembers) {
  const Project p;
  EXPECT_EQ(distributionOf(p), Distribution::Volume);
  EXPECT_FALSE(balanceCenterOf(p));
  EXPECT_TRUE(floorFirstOf(p));
  EXPECT_EQ(orderModeOf(p), OrderMode::Auto);
  EXPECT_EQ(loadingModeOf(p), LoadingMode::Geometry);
  EXPECT_EQ(clearancesOf(p), (Clearances{0, 0, 0}));
  const Placement placement;
  EXPECT_EQ(cylinderAxisOf(placement), Axis::Z);
  EXPECT_EQ(orientationCodeOf(placement), "xyz:+++");
  EXPECT_EQ(unitIdOf("a1", 3), "a1:3");
}

// The letters of a code name the row axis that lies along X, Y and Z, and a minus measures from
// the far side. For yxz:-++, X takes the row's y reversed, 60 − 20 = 40, and Y takes x = 10;
// adding the placement's corner gives (50, 30, 35).
TEST(RecordMeasures, OrientedMassCenter) {
  CargoItem row = box(100, 60, 40);
  Placement p;
  p.x = 10;
  p.y = 20;
  p.z = 30;
  p.length = 60;
  p.width = 100;
  p.height = 40;
  EXPECT_EQ(orientedMassCenter(row, p), (Point3{40, 70, 50}));  // no centre given: the box centre
  row.massCenter = Point3{10, 20, 5};
  struct Case {
    const char* code;
    Point3 offset;
  };
  // The placement stays 60 × 100 × 40 for all codes, so the last row shows that reversal uses the
  // row's own size: 60 − 20 along Y, although the placed width is 100.
  const Case cases[] = {
      {"xyz:+++", {10, 20, 5}},
      {"yxz:-++", {60 - 20, 10, 5}},  // row y along X reversed, row x along Y
      {"yxz", {60 - 20, 10, 5}},      // odd permutation without signs: -++
      {"zxy:+++", {5, 10, 20}},
      {"xyz:+--", {10, 60 - 20, 40 - 5}},
  };
  for (const Case& c : cases) {
    p.orientationCode = c.code;
    EXPECT_EQ(orientedMassCenter(row, p), (Point3{10 + c.offset.x, 20 + c.offset.y, 30 + c.offset.z})) << c.code;
  }
}

PalletItem palletItem(double weight, double x, double z, double height) {
  PalletItem item;
  item.cargo = box(40, 40, height);
  item.cargo.weight = weight;
  item.placement.x = x;
  item.placement.z = z;
  item.placement.length = 40;
  item.placement.width = 40;
  item.placement.height = height;
  return item;
}

TEST(RecordMeasures, PalletMassAndHeight) {
  PalletRecord pallet;
  pallet.spec.length = 120;
  pallet.spec.width = 80;
  pallet.spec.deckHeight = 15;
  pallet.spec.tareWeight = 20;
  // With the tare of 20 the masses add up to 100. The weightless third box does not pull the mass
  // centre, but standing at 50 with height 20 it sets the load height of 70.
  pallet.items = {palletItem(30, 0, 0, 50), palletItem(50, 80, 0, 30), palletItem(0, 0, 50, 20)};
  const PalletMass mass = palletMass(pallet);
  EXPECT_EQ(mass.knownWeight, 100);
  EXPECT_EQ(mass.weight, 100);
  ASSERT_TRUE(mass.massCenter.has_value());
  // Tare at the deck centre (60, 40, 7.5); items at their centres raised by the deck.
  EXPECT_DOUBLE_EQ(mass.massCenter->x, (20 * 60 + 30 * 20 + 50 * 100 + 0 * 20) / 100.0);
  EXPECT_DOUBLE_EQ(mass.massCenter->y, 40 * 0.2 + 20 * 0.8);
  EXPECT_DOUBLE_EQ(mass.massCenter->z, (20 * 7.5 + 30 * (25 + 15) + 50 * (15 + 15) + 0) / 100.0);
  EXPECT_EQ(palletHeight(pallet), 15 + 70);

  // One unknown weight leaves the total and the centre empty, but knownWeight still sums the rest:
  // 30 + 50 + 0 = 80 without the tare, 20 + 30 + 0 = 50 without the second item.
  PalletRecord unknownTare = pallet;
  unknownTare.spec.tareWeight.reset();
  EXPECT_EQ(palletMass(unknownTare), (PalletMass{80, std::nullopt, std::nullopt}));
  PalletRecord unknownItem = pallet;
  unknownItem.items[1].cargo.weight.reset();
  EXPECT_EQ(palletMass(unknownItem), (PalletMass{50, std::nullopt, std::nullopt}));

  // Zero is a known weight, so the total is 0 and not empty. A weighted average would divide by
  // zero here, hence the fallback centre.
  PalletRecord weightless = pallet;
  weightless.spec.tareWeight = 0;
  for (PalletItem& item : weightless.items) item.cargo.weight = 0;
  EXPECT_EQ(palletMass(weightless), (PalletMass{0, 0.0, Point3{60, 40, 7.5}}));  // the deck centre
}

}  // namespace
