/*
 * Checks the solver that fills vehicles with one row of equal boxes laid out as a regular grid.
 * The tests go from the inside out: first the grid computed for a single vehicle, then whole plans
 * over several vehicles, then the conditions under which the solver declines. Plans are also
 * handed to the separate plan verifier, so a wrong position shows up even where no coordinate is
 * spelled out. Most cases start from a project known to work and change one thing, which ties a
 * refusal to that change.
 */
#include "packing/grid_solver.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/api.hpp"
#include "records/fingerprint.hpp"
#include "analysis/verifier.hpp"
#include "geometry_fixtures.hpp"

namespace qb::engine {
namespace {

using testing::body;
using testing::boxRow;
using testing::projectWith;

// The fixed id "r" is what unit ids are built from, as in "r:21" further down.
CargoItem rowOf(double l, double w, double h, std::int64_t quantity) {
  CargoItem row = boxRow("r", l, w, h);
  row.quantity = quantity;
  return row;
}

// The vehicle count replaces whatever count the equipment came with, so callers set it here and
// not on the body.
Project projectOf(CargoItem row, Equipment equipment, std::int64_t vehicles = 1) {
  equipment.count = vehicles;
  return projectWith({std::move(row)}, std::move(equipment));
}

TEST(GridLayout, CountsFollowTheBodyClearancesAndLimits) {
  // 1,200 long, wall 10, gap 0, boxes 120 long: (1,200 − 20 + 0.001)/120 = 9.83.
  Project p = projectOf(rowOf(120, 120, 100, 500), body(1200, 240, 260));
  p.clearances = Clearances{10, 0, 0};
  // Across the width (240 − 20 + 0.001)/120 = 1.83 gives one row, and 260/100 gives two layers, so
  // the capacity is 9 × 1 × 2 = 18.
  auto g = gridLayout(p, p.cargo[0], 0);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->nx, 9);
  EXPECT_EQ(g->ny, 1);
  EXPECT_EQ(g->nz, 2);
  EXPECT_EQ(g->capacity, 18);
  EXPECT_EQ(g->floor, 9);
  EXPECT_EQ(g->originX, 10);
  EXPECT_EQ(g->originY, 10);

  // 800 kg units in a body of 24,000 kg payload: 30 per vehicle.
  Project heavy = projectOf(rowOf(100, 100, 100, 100), body(2000, 500, 300));
  heavy.cargo[0].weight = 800.0;
  heavy.equipment.payload = 24000;
  // By size alone 20 × 5 × 3 = 300 boxes would go in, so the 30 comes from the weight limit and
  // not from the grid.
  g = gridLayout(heavy, heavy.cargo[0], 0);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->capacity, 30);

  // maxTopLoad 1,000 and weight 400: 1 + floor(1,000.001/400) = 3 layers.
  Project topped = projectOf(rowOf(100, 100, 100, 100), body(1000, 100, 1000));
  topped.cargo[0].weight = 400.0;
  topped.cargo[0].maxTopLoad = std::optional<double>(1000.0);
  // The body is 1,000 high and would take ten layers of 100. The load on the bottom box decides
  // here: two boxes of 400 above it make 800, a third would make 1,200.
  g = gridLayout(topped, topped.cargo[0], 0);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->nz, 3);
}

// The body is 300 high and the boxes 50, so six layers would fit if stacking were allowed. Either
// flag must cut that to one, leaving the ten floor positions as the whole capacity.
TEST(GridLayout, OneLayerForRowsThatDoNotStack) {
  const std::vector<std::pair<std::string, std::function<void(CargoItem&)>>> cases = {
      {"floor only", [](CargoItem& r) { r.floorOnly = true; }},
      {"not stackable", [](CargoItem& r) { r.stackable = false; }},
  };
  for (const auto& [name, change] : cases) {
    SCOPED_TRACE(name);
    Project p = projectOf(rowOf(100, 100, 50, 100), body(1000, 100, 300));
    change(p.cargo[0]);
    auto g = gridLayout(p, p.cargo[0], 0);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->nz, 1);
    EXPECT_EQ(g->capacity, 10);
  }
}

TEST(GridLayout, OrientationChoiceDependsOnFloorFirst) {
  // Lying flat stacks 14 high-capacity units; on end the floor takes 8.
  CargoItem row = rowOf(200, 100, 50, 100);
  row.upright = false;
  Project p = projectOf(row, body(400, 100, 350));
  // On end the base is 100 × 50 and the floor takes 8, but 350/200 leaves one layer, so the
  // capacity is 8 too. With floor first the larger floor count wins over the larger capacity.
  auto g = gridLayout(p, p.cargo[0], 0);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->floor, 8);
  EXPECT_EQ(g->size.height, 200);

  // Now capacity decides: flat boxes cover the floor with 400/200 = 2 positions and stack 350/50 =
  // 7 layers, 14 in all.
  p.floorFirst = false;
  g = gridLayout(p, p.cargo[0], 0);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->capacity, 14);
  EXPECT_EQ(g->floor, 2);
  EXPECT_EQ(g->size.height, 50);
}

TEST(GridLayout, StraightLoadingKeepsToTheDoorBand) {
  Equipment b = body(1000, 300, 300);
  b.doorWidth = 200;
  b.doorHeight = 250;
  Project p = projectOf(rowOf(100, 100, 100, 100), b);
  p.loadingMode = LoadingMode::Straight;
  p.handlingLift = 20.0;
  p.clearances = Clearances{0, 0, 5};
  // The door is centred and 5 is kept clear on both sides, so the usable band is 190 wide and
  // takes one box of 100. The handling lift comes off the height, because a box has to be raised
  // while it moves in.
  auto g = gridLayout(p, p.cargo[0], 0);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->originY, 55);  // (300 − 200)/2 + 5
  EXPECT_EQ(g->ny, 1);        // band 55..245
  EXPECT_EQ(g->nz, 2);        // min(300, 245) − 20 = 225

  // Wider than the door allows: no orientation is tried.
  p.cargo[0] = rowOf(195, 195, 100, 10);
  // A box 195 wide would pass the bare door of 200 but not the 190 left after the clearances, so
  // no grid comes back.
  EXPECT_FALSE(gridLayout(p, p.cargo[0], 0));
}

TEST(GridSolve, FloorFirstFillsEveryFloorBeforeStacking) {
  // Two vehicles of 20 floor positions, two layers each.
  Project p = projectOf(rowOf(100, 100, 100, 30), body(1000, 200, 200), 2);
  auto plan = gridSolve(p);
  ASSERT_TRUE(plan);
  ASSERT_EQ(plan->placements.size(), 30u);
  int first = 0, second = 0;
  for (const Placement& u : plan->placements) {
    EXPECT_EQ(u.z, 0) << u.unitId;
    (u.container == 0 ? first : second) += 1;
  }
  EXPECT_EQ(first, 20);
  EXPECT_EQ(second, 10);
  EXPECT_EQ(plan->floorFirst, true);
  EXPECT_TRUE(plan->unplaced.empty());
  EXPECT_EQ(plan->fingerprint, planFingerprint(p));
  EXPECT_TRUE(verifyPlan(p, *plan));
  // Instances are numbered in laying order: vehicle 0's floor, then vehicle 1's.
  EXPECT_EQ(plan->placements[20].unitId, "r:21");
  // Index 20 is the 21st placement, the first one after the 20 floor positions of vehicle 0.
  EXPECT_EQ(plan->placements[20].container, 1);

  // Without floor first the first vehicle is filled to its 2 × 20 = 40 positions before the next
  // is used, so all 30 boxes end up in vehicle 0.
  p.floorFirst = false;
  plan = gridSolve(p);
  ASSERT_TRUE(plan);
  for (const Placement& u : plan->placements) EXPECT_EQ(u.container, 0) << u.unitId;
  EXPECT_EQ(plan->floorFirst, false);
  EXPECT_TRUE(verifyPlan(p, *plan));
}

TEST(GridSolve, PlansPassTheVerifierAndStepLayerByLayer) {
  Equipment b = body(1360, 245, 270, 2);
  b.doorWidth = 240;
  b.doorHeight = 260;
  const std::vector<std::pair<std::string, std::function<void(Project&)>>> cases = {
      {"geometry", [](Project&) {}},
      {"straight", [](Project& p) {
         p.loadingMode = LoadingMode::Straight;
         p.handlingLift = 5.0;
       }},
      {"clearances", [](Project& p) { p.clearances = Clearances{3, 4, 2}; }},
      {"vehicle by vehicle", [](Project& p) { p.floorFirst = false; }},
  };
  // The same 600 boxes must fit in two vehicles under each variation, so a change that costs too
  // much space fails the test as well.
  for (const auto& [name, change] : cases) {
    SCOPED_TRACE(name);
    Project p = projectOf(rowOf(60, 40, 50, 600), b, 2);
    change(p);
    auto plan = gridSolve(p);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->placements.size(), 600u);
    EXPECT_TRUE(verifyPlan(p, *plan));
    // Steps count up within each vehicle and never go down a layer.
    std::vector<std::int64_t> lastStep(2, 0);
    // Both trackers are indexed by vehicle, since with floor first the list can return to a
    // vehicle after visiting the other. Starting lastStep at 0 demands that the first step in a
    // vehicle is 1.
    std::vector<double> lastZ(2, 0);
    for (const Placement& u : plan->placements) {
      const auto v = static_cast<std::size_t>(u.container);
      EXPECT_EQ(u.step, lastStep[v] + 1);
      EXPECT_GE(u.z, lastZ[v]);
      lastStep[v] = u.step;
      lastZ[v] = u.z;
    }
  }
}

// The limit is exact: 2 × 20 × 2 = 80. One box more gives no plan at all, instead of a plan that
// lists it as unplaced.
TEST(GridSolve, NothingWhenTheGridsHoldTooFew) {
  // 20 floor positions, two layers, two vehicles: 80 fit, 81 do not.
  Project p = projectOf(rowOf(100, 100, 100, 80), body(1000, 200, 200), 2);
  EXPECT_TRUE(gridSolve(p));
  p.cargo[0].quantity = 81;
  EXPECT_FALSE(gridSolve(p));
}

TEST(GridSolve, RefusesProjectsOutsideItsConditions) {
  // In "containers of another count" two containers stand against a vehicle count of one.
  // "unusable container" keeps the counts equal, so that its zero payload is the reason for the
  // refusal.
  const std::vector<std::pair<std::string, std::function<void(Project&)>>> cases = {
      {"balanced", [](Project& p) { p.strategy = Strategy::Balanced; }},
      {"balance centre", [](Project& p) { p.balanceCenter = true; }},
      {"pinned unit", [](Project& p) { p.fixedPlacements = std::vector<Placement>{testing::unitOf(p.cargo[0], 1, 0, 0, 0)}; }},
      {"cylinder row", [](Project& p) { p.cargo[0].shape = Shape::Cylinder; }},
      {"two rows", [](Project& p) { p.cargo.push_back(rowOf(50, 50, 50, 1)); p.cargo.back().id = "s"; }},
      {"no vehicle", [](Project& p) { p.equipment.count = 0; }},
      {"eleven vehicles", [](Project& p) { p.equipment.count = 11; }},
      {"containers of another count", [](Project& p) { p.containers = std::vector<Equipment>{p.equipment, p.equipment}; }},
      {"lift above 100", [](Project& p) { p.handlingLift = 101.0; }},
      {"wall clearance above 50", [](Project& p) { p.clearances = Clearances{51, 0, 0}; }},
      {"unusable body", [](Project& p) { p.equipment.gap = 60; }},
      {"unusable container", [](Project& p) { p.containers = std::vector<Equipment>{p.equipment}; (*p.containers)[0].payload = 0; }},
  };
  for (const auto& [name, change] : cases) {
    SCOPED_TRACE(name);
    Project p = projectOf(rowOf(100, 100, 100, 10), body(1000, 200, 200));
    // Solving the unchanged project first proves that the refusal below comes from the change.
    ASSERT_TRUE(gridSolve(p));
    change(p);
    EXPECT_FALSE(gridSolve(p));
  }
  const Project p = projectOf(rowOf(100, 100, 100, 10), body(1000, 200, 200));
  // The second argument is the largest number of units accepted. 0 and 2501 are refused as limits
  // in themselves, although ten boxes would stay below 2501.
  EXPECT_FALSE(gridSolve(p, 0));
  EXPECT_FALSE(gridSolve(p, 2501));
  EXPECT_FALSE(gridSolve(p, 9));  // the row exceeds the limit
  EXPECT_TRUE(gridSolve(p, 10));
}

TEST(GridUsable, RowsAndBodies) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  // The base is 100 × 100 = 10,000, so a bearing area of 10,001 is just too large. An area of 100
  // would be fine on its own and is refused because the row may turn freely.
  const std::vector<std::pair<std::string, std::function<void(CargoItem&)>>> rows = {
      {"empty id", [](CargoItem& r) { r.id.clear(); }},
      {"mass centre", [](CargoItem& r) { r.massCenter = Point3{1, 1, 1}; }},
      {"pallet", [](CargoItem& r) { r.pallet = PalletRecord{}; }},
      {"too small", [](CargoItem& r) { r.height = 0.001; }},
      {"not finite", [](CargoItem& r) { r.length = kNaN; }},
      {"negative weight", [](CargoItem& r) { r.weight = -1.0; }},
      {"top load without weight", [](CargoItem& r) { r.weight = std::nullopt; r.maxTopLoad = std::optional<double>(10.0); }},
      {"unload order 100", [](CargoItem& r) { r.unloadOrder = 100; }},
      {"bearing area beyond the base", [](CargoItem& r) { r.bearingArea = 10001.0; }},
      {"bearing area on a free row", [](CargoItem& r) { r.bearingArea = 100.0; r.rotation = Rotation::All; }},
  };
  // The limit is inclusive: five units pass with a limit of five, six do not.
  EXPECT_TRUE(gridRowUsable(rowOf(100, 100, 100, 5), 5));
  EXPECT_FALSE(gridRowUsable(rowOf(100, 100, 100, 6), 5));
  for (const auto& [name, change] : rows) {
    SCOPED_TRACE(name);
    CargoItem r = rowOf(100, 100, 100, 5);
    change(r);
    EXPECT_FALSE(gridRowUsable(r, 2500));
  }
  CargoItem fine = rowOf(100, 100, 100, 5);
  fine.weight = std::nullopt;
  // An empty top load asks for no weight, unlike the case above where a load of 10 is given
  // without one. The bearing area equals the whole base, the largest value allowed.
  fine.maxTopLoad = std::optional<double>(std::nullopt);
  fine.bearingArea = 10000.0;
  EXPECT_TRUE(gridRowUsable(fine, 2500));

  const std::vector<std::pair<std::string, std::function<void(Equipment&)>>> bodies = {
      {"zero door", [](Equipment& b) { b.doorWidth = 0; }},
      {"huge length", [](Equipment& b) { b.length = 1'000'001; }},
      {"negative gap", [](Equipment& b) { b.gap = -1; }},
      {"zero pressure limit", [](Equipment& b) { b.floorPressureLimit = 0.0; }},
  };
  // Shows that a plain body with valid values passes, so the changes below are what make the
  // others unusable.
  EXPECT_TRUE(gridBodyUsable(body(1000, 200, 200, 50)));
  for (const auto& [name, change] : bodies) {
    SCOPED_TRACE(name);
    Equipment b = body(1000, 200, 200);
    change(b);
    EXPECT_FALSE(gridBodyUsable(b));
  }
}

TEST(GridSolve, DurationComesFromTheInjectedClock) {
  const Project p = projectOf(rowOf(100, 100, 100, 10), body(1000, 200, 200));
  double now = 5;
  // The clock moves 7 on each reading. From 5 it gives 12 at the start and 19 at the end, so the
  // duration is 7; one more reading in between would make it 14.
  auto plan = gridSolve(p, 2500, [&now] { return now += 7; });
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->duration, 7);
  // Without a clock the duration stays 0, which keeps plans from the default call repeatable.
  EXPECT_EQ(gridSolve(p)->duration, 0);
}

}  // namespace
}  // namespace qb::engine
