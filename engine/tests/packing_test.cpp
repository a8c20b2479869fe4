#include "packing/packing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "packing/candidates.hpp"
#include "packing/pass.hpp"
#include "packing/runs.hpp"
#include "packing/vehicle.hpp"
#include "records/fingerprint.hpp"
#include "packing/loading_order.hpp"
#include "records/json.hpp"
#include "records/seeds.hpp"
#include "analysis/verifier.hpp"
#include "geometry_fixtures.hpp"
#include "packing_reference.hpp"

namespace qb::engine {
namespace {

using testing::body;
using testing::boxRow;
using testing::projectWith;

CargoItem rowOf(std::string id, double l, double w, double h, std::int64_t quantity) {
  CargoItem row = boxRow(std::move(id), l, w, h);
  row.quantity = quantity;
  return row;
}

int countCheckpoints(const Project& p, Plan* out = nullptr) {
  int calls = 0;
  PackOptions options;
  options.checkpoint = [&calls] { ++calls; };
  Plan plan = packProject(p, options);
  if (out != nullptr) *out = plan;
  return calls;
}

TEST(PackProject, PlansMixedRowsAndTheVerifierAcceptsThem) {
  Project p = projectWith({rowOf("a", 120, 80, 100, 6), rowOf("b", 60, 40, 50, 10), rowOf("c", 100, 100, 40, 4)},
                          body(600, 240, 250));
  const Plan plan = packProject(p);
  EXPECT_EQ(plan.placements.size(), 20u);
  EXPECT_TRUE(plan.unplaced.empty());
  EXPECT_TRUE(verifyPlan(p, plan));
  EXPECT_EQ(packProject(p), plan);  // the same plan run after run

  p.floorFirst = false;
  const Plan deep = packProject(p);
  EXPECT_TRUE(verifyPlan(p, deep));
  EXPECT_EQ(deep.floorFirst, false);
}

TEST(PackProject, GridSolverFirstFromItsThreshold) {
  Project p = projectWith({rowOf("g", 100, 100, 100, 128)}, body(1600, 200, 400));
  Plan plan;
  EXPECT_EQ(countCheckpoints(p, &plan), 2);  // start and return only: no greedy pass ran
  EXPECT_EQ(plan.placements.size(), 128u);
  EXPECT_TRUE(verifyPlan(p, plan));

  p.cargo[0].quantity = 127;
  EXPECT_GT(countCheckpoints(p, &plan), 127);  // the greedy pass checks before every unit
  EXPECT_EQ(plan.placements.size(), 127u);
  EXPECT_TRUE(verifyPlan(p, plan));
}

TEST(PackProject, RefusesAboveTheGeneralPackerSize) {
  const Project p = projectWith({rowOf("a", 10, 10, 10, 250), rowOf("b", 10, 10, 10, 251)}, body(1600, 240, 260));
  try {
    packProject(p);
    FAIL() << "no refusal";
  } catch (const PackingRefused& refused) {
    ASSERT_EQ(refused.messages().size(), 1u);
    EXPECT_EQ(refused.messages()[0].id, MessageId::PackGeneralSolverUnitLimit);
    EXPECT_EQ(refused.messages()[0].params, std::vector<std::string>{"500"});
  }
  EXPECT_THROW(packSinglePass(p, 0, nullptr), PackingRefused);
}

TEST(PackProject, UnplacedReasons) {
  Equipment b = body(600, 240, 250);
  b.doorHeight = 200;
  b.payload = 100;
  CargoItem tall = rowOf("tall", 100, 100, 220, 1);
  CargoItem heavy = rowOf("heavy", 100, 100, 100, 1);
  heavy.weight = 500.0;
  const Project p = projectWith({tall, heavy}, b);
  const Plan plan = packProject(p);
  ASSERT_EQ(plan.unplaced.size(), 2u);
  for (const UnplacedUnit& u : plan.unplaced) {
    SCOPED_TRACE(u.cargoId);
    // Too heavy alone is not a matter of size.
    const MessageId expected = u.cargoId == "tall" ? MessageId::PackDoesNotFitDimensions : MessageId::PackNoLocationFound;
    EXPECT_EQ(u.reason, renderSource(Message{expected, {}}));
  }
}

TEST(PackProject, VehicleChoice) {
  // Compact: the second vehicle only takes what the first has no place for.
  Project p = projectWith({rowOf("a", 100, 100, 100, 12)}, body(500, 200, 100));
  p.equipment.count = 2;
  Plan plan = packProject(p);
  ASSERT_EQ(plan.placements.size(), 12u);
  int second = 0;
  for (const Placement& u : plan.placements) second += u.container == 1 ? 1 : 0;
  EXPECT_EQ(second, 2);
  EXPECT_TRUE(verifyPlan(p, plan));

  // Floor first: a floor place in vehicle 1 beats a stacked one in vehicle 0.
  p.equipment.height = 300;
  plan = packProject(p);
  for (const Placement& u : plan.placements) EXPECT_EQ(u.z, 0) << u.unitId;

  // Balanced: equal units alternate between equal vehicles.
  p.strategy = Strategy::Balanced;
  p.cargo[0].quantity = 6;
  const PassResult pass = greedyPass(p, 0, nullptr);
  std::vector<std::int64_t> byInstance(6);
  for (const Placement& u : pass.placements) byInstance[static_cast<std::size_t>(u.instance - 1)] = u.container;
  EXPECT_EQ(byInstance, (std::vector<std::int64_t>{0, 1, 0, 1, 0, 1}));
}

TEST(PackProject, BalancePassCentresTheLoad) {
  // Compact packing keeps the load at the closed end; the balance pass moves it.
  Project p = projectWith({rowOf("a", 100, 100, 100, 4)}, body(1000, 240, 250));
  const Plan plain = packProject(p);
  p.balanceCenter = true;
  const Plan balanced = packProject(p);
  ASSERT_EQ(balanced.placements.size(), 4u);
  EXPECT_TRUE(verifyPlan(p, balanced));
  const auto centre = containerStatistics(p, balanced.placements, 0).center;
  const auto before = containerStatistics(p, plain.placements, 0).center;
  ASSERT_TRUE(centre && before);
  EXPECT_LT(std::abs(centre->x - 500), std::abs(before->x - 500));
  EXPECT_NEAR(centre->x, 500, 1e-9);

  // Not with straight loading: the plan is the one without balancing.
  p.loadingMode = LoadingMode::Straight;
  Project unbalanced = p;
  unbalanced.balanceCenter = false;
  const Plan straight = packProject(p);
  EXPECT_EQ(straight.placements, packProject(unbalanced).placements);
  EXPECT_TRUE(verifyPlan(p, straight));
}

// ---- the fast pass against the plain one ------------------------------------------

// Projects that reach every branch of the greedy pass.
CargoItem fxRow(std::string id, double l, double w, double h, std::int64_t q, double kg) {
  CargoItem row;
  row.id = std::move(id);
  row.name = row.id;
  row.length = l;
  row.width = w;
  row.height = h;
  row.quantity = q;
  row.weight = kg;
  row.color = "#e7a35d";
  row.upright = true;
  row.stackable = true;
  return row;
}
Equipment fxBody(double l, double w, double h) {
  Equipment e;
  e.preset = "custom";
  e.name = "Body";
  e.length = l;
  e.width = w;
  e.height = h;
  e.doorWidth = w;
  e.doorHeight = h;
  e.payload = 20000;
  return e;
}
Project fxProject(std::vector<CargoItem> rows, Equipment body) {
  Project p;
  p.id = "p";
  p.name = "Project";
  p.updatedAt = "2025-01-01T00:00:00.000Z";
  p.cargo = std::move(rows);
  p.equipment = std::move(body);
  return p;
}
// `units` boxes over 12 rows of sizes from a fixed seed, more than the body holds.
Project fxMixed(int units, double length, int rowCount = 12) {
  std::vector<CargoItem> rows;
  std::uint32_t seed = 7;
  auto next = [&seed](int lo, int hi) {
    seed = seed * 1664525u + 1013904223u;
    return lo + static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(hi - lo + 1));
  };
  for (int r = 0; r < rowCount; ++r) {
    CargoItem row = fxRow("m" + std::to_string(r), next(30, 120), next(30, 100), next(20, 90),
                          units / rowCount + (r < units % rowCount ? 1 : 0), next(5, 40));
    row.upright = r % 3 == 0;
    row.stackable = r % 5 != 4;
    row.floorOnly = r == 7;
    rows.push_back(row);
  }
  return fxProject(rows, fxBody(length, 235, 240));
}
std::vector<std::pair<std::string, Project>> fastPathFixtures() {
  std::vector<std::pair<std::string, Project>> out;
  out.emplace_back("mixed", fxMixed(90, 420));
  Project deep = fxMixed(70, 330);
  deep.floorFirst = false;
  out.emplace_back("deep first", deep);

  // A row per unit: each row meets a full floor with fresh candidates.
  out.emplace_back("one unit a row", fxMixed(70, 260, 70));
  Project deepRows = fxMixed(60, 240, 60);
  deepRows.floorFirst = false;
  deepRows.equipment.gap = 1;
  out.emplace_back("one unit a row, deep first", deepRows);

  Project balanced = fxMixed(60, 260);
  balanced.strategy = Strategy::Balanced;
  balanced.distribution = Distribution::Weight;
  balanced.equipment.count = 2;
  balanced.equipment.gap = 2;
  Equipment other = fxBody(450, 220, 230);
  other.gap = 1.5;
  other.payload = 900;
  balanced.containers = std::vector<Equipment>{balanced.equipment, other};
  balanced.clearances = Clearances{3, 4, 5};
  out.emplace_back("balanced by weight", balanced);

  Project combined = fxMixed(60, 200);
  combined.strategy = Strategy::Balanced;
  combined.distribution = Distribution::Combined;
  combined.equipment.count = 3;
  combined.orderMode = OrderMode::List;
  out.emplace_back("combined, list order", combined);

  Project straight = fxMixed(50, 330);
  straight.loadingMode = LoadingMode::Straight;
  straight.handlingLift = 5;
  straight.equipment.doorWidth = 200;
  straight.equipment.doorHeight = 220;
  straight.clearances = Clearances{2, 3, 4};
  straight.balanceCenter = true;
  out.emplace_back("straight", straight);
  // Through a door narrower than the body, a row per unit: corridors blocked
  // for good, tops sealed by the units in front, a floor the door cannot reach.
  Project straightRows = fxMixed(70, 260, 70);
  straightRows.loadingMode = LoadingMode::Straight;
  straightRows.equipment.doorWidth = 200;
  out.emplace_back("straight, one unit a row", straightRows);
  Project straightDeep = straightRows;
  straightDeep.floorFirst = false;
  straightDeep.equipment.gap = 1;
  straightDeep.handlingLift = 8;
  out.emplace_back("straight, one unit a row, deep first", straightDeep);

  CargoItem roll = fxRow("roll", 60, 60, 150, 14, 80);
  roll.shape = Shape::Cylinder;
  roll.cylinderKind = CylinderKind::Roll;
  roll.upright = false;
  CargoItem thin = fxRow("thin", 40, 40, 120, 10, 30);
  thin.shape = Shape::Cylinder;
  thin.cylinderKind = CylinderKind::Roll;
  thin.rotation = Rotation::All;
  CargoItem bucket = fxRow("bucket", 50, 50, 60, 16, 20);
  bucket.shape = Shape::Cylinder;
  bucket.cylinderKind = CylinderKind::Bucket;
  CargoItem drum = fxRow("drum", 58, 58, 88, 9, 40);
  drum.shape = Shape::Cylinder;
  Project rolls = fxProject({roll, thin, bucket, drum, fxRow("box", 80, 60, 50, 8, 25)}, fxBody(500, 235, 240));
  rolls.equipment.gap = 1;
  out.emplace_back("rolls and cylinders", rolls);
  Project rollsDeep = rolls;
  rollsDeep.floorFirst = false;
  rollsDeep.equipment.gap = 0;
  out.emplace_back("rolls, deep first, no gap", rollsDeep);

  CargoItem first = fxRow("first", 80, 60, 60, 12, 30);
  first.unloadOrder = 1;
  CargoItem second = fxRow("second", 60, 60, 40, 15, 20);
  second.unloadOrder = 2;
  CargoItem fragile = fxRow("fragile", 100, 80, 50, 10, 15);
  fragile.maxTopLoad = 40.0;
  CargoItem unknown = fxRow("unknown", 50, 40, 30, 10, 0);
  unknown.weight = std::nullopt;
  out.emplace_back("unloading groups and top loads",
                   fxProject({first, second, fragile, unknown, fxRow("plain", 70, 50, 45, 12, 10)},
                             fxBody(400, 235, 200)));

  Project pinned = fxMixed(40, 400);
  Placement a;
  a.unitId = "m0:1";
  a.cargoId = "m0";
  a.instance = 1;
  a.container = 0;
  a.x = 150;
  a.y = 60;
  a.z = 0;
  a.length = pinned.cargo[0].length;
  a.width = pinned.cargo[0].width;
  a.height = pinned.cargo[0].height;
  a.step = 1;
  Placement b = a;
  b.unitId = "m0:3";
  b.instance = 3;
  b.x = 250;
  b.y = 0;
  pinned.fixedPlacements = std::vector<Placement>{a, b};
  out.emplace_back("pinned", pinned);

  Project centred = fxMixed(40, 900);
  centred.balanceCenter = true;
  centred.equipment.count = 2;
  out.emplace_back("balance pass", centred);
  return out;
}

std::string textOf(const PassResult& r) {
  Plan plan;
  plan.placements = r.placements;
  plan.unplaced = r.unplaced;
  return canonicalJson(toJson(plan));
}

TEST(GreedyPass, GivesThePlainPassResultByteForByte) {
  std::vector<std::pair<std::string, Project>> fixtures = fastPathFixtures();
  const SeedHooks hooks{[] { return std::string("2026-01-01T00:00:00.000Z"); },
                        [] { return std::string("00000000-0000-4000-8000-000000000000"); }};
  fixtures.emplace_back("demo", demoProject(hooks));
  for (const auto& [name, project] : fixtures) {
    for (int pass = 0; pass <= 5; ++pass) {
      SCOPED_TRACE(name + ", pass " + std::to_string(pass));
      const PassResult fast = greedyPass(project, pass, nullptr);
      EXPECT_EQ(textOf(fast), textOf(testing::greedyPassReference(project, pass, nullptr)));
      EXPECT_FALSE(fast.placements.empty());
    }
  }
  // A given row order, the last rows first.
  const Project p = fixtures.front().second;
  std::vector<std::string> order;
  for (auto it = p.cargo.rbegin(); it != p.cargo.rend(); ++it) order.push_back(it->id);
  EXPECT_EQ(textOf(greedyPass(p, 0, &order)), textOf(testing::greedyPassReference(p, 0, &order)));
}

// A construction's copy with one row turned: the rows the pass meets
// before it, taken from the known pass, leave the pass as it would be had
// it searched them; and a pass cut short repeats the known one.
TEST(GreedyPass, RowsTakenFromTheKnownPassLeaveThePassUnchanged) {
  int resumed = 0, repeated = 0, withUnplaced = 0;
  for (const auto& [name, project] : fastPathFixtures()) {
    for (const int pass : {0, 2}) {
      const PassResult known = greedyPass(project, pass, nullptr);
      const std::vector<CargoItem> order = passOrder(project, pass, nullptr);
      for (const std::size_t at : {std::size_t{1}, order.size() / 2, order.size() - 1}) {
        const std::string& rowId = order[at].id;
        const bool pinned = project.fixedPlacements &&
                            std::any_of(project.fixedPlacements->begin(), project.fixedPlacements->end(),
                                        [&](const Placement& p) { return p.cargoId == rowId; });
        if (order[at].shape != Shape::Box || order[at].length == order[at].width || pinned) continue;
        SCOPED_TRACE(name + ", pass " + std::to_string(pass) + ", row " + rowId);
        Project turned = project;
        for (CargoItem& row : turned.cargo) {
          if (row.id == rowId) std::swap(row.length, row.width);
        }
        // The turned row keeps its place in the order.
        const std::vector<CargoItem> turnedOrder = passOrder(turned, pass, nullptr);
        ASSERT_EQ(turnedOrder[at].id, rowId);
        ASSERT_TRUE(std::equal(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(at), turnedOrder.begin()));
        const packing_detail::RepeatedRow watched(rowId, known, at);
        packing_detail::PassCutoff cutoff;
        cutoff.repeated = &watched;
        const std::optional<PassResult> cut = packing_detail::greedyPassWithCutoff(turned, pass, nullptr, {}, cutoff);
        const PassResult full = greedyPass(turned, pass, nullptr);
        if (cut) {
          EXPECT_EQ(textOf(*cut), textOf(full));
          ++resumed;
        } else {
          EXPECT_EQ(textOf(full), textOf(known));
          ++repeated;
        }
        withUnplaced += std::any_of(known.unplaced.begin(), known.unplaced.end(), [&](const UnplacedUnit& u) {
          const auto it = std::find_if(order.begin(), order.end(), [&](const CargoItem& r) { return r.id == u.cargoId; });
          return it < order.begin() + static_cast<std::ptrdiff_t>(at);
        });
      }
    }
  }
  // Both ends were met, and rows taken over held units left over.
  EXPECT_GT(resumed, 0);
  EXPECT_GT(repeated, 0);
  EXPECT_GT(withUnplaced, 0);
}

// In straight loading the set leaves out what cannot pass the door whatever
// is loaded: the points of candidatePoints that fail straight feed into an
// empty body.
// The grid's search from a level passes over cells, never over a unit that
// reaches more than ε above that level in the area asked about.
TEST(UnitGrid, ALevelPassesOverNoUnitThatReachesAboveIt) {
  const Equipment body = fxBody(300, 240, 250);
  packing_detail::UnitGrid grid(body);
  std::vector<Placement> units;
  std::uint32_t seed = 11;
  const auto next = [&seed](int lo, int hi) {
    seed = seed * 1664525u + 1013904223u;
    return lo + static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(hi - lo + 1));
  };
  // Most units alone in their cell (30 cm), so that a cell's highest top is
  // its unit's; a few across cells.
  for (int i = 0; i < 60; ++i) {
    Placement u;
    u.x = (i % 10) * 30.0 + 5;
    u.y = (i / 10) * 30.0 + 5;
    u.z = next(0, 3) * 40.0;
    u.length = i % 7 == 3 ? 50 : 20;
    u.width = 20;
    // Some tops just within ε of a level, some just beyond it.
    u.height = next(1, 6) * 10.0 + (i % 5 == 0 ? 0.0005 : i % 5 == 1 ? 0.002 : 0.0);
    grid.add(u, units.size());
    units.push_back(u);
  }
  int reaching = 0, passedOver = 0;
  for (const double level : {0.0, 40.0, 50.0, 80.0, 100.0, 130.0}) {
    std::vector<bool> seen(units.size(), false);
    const auto see = [&](std::size_t i) {
      seen[i] = true;
      return false;  // every unit asked about
    };
    grid.any(0, 300, 0, 240, see, level);
    for (std::size_t i = 0; i < units.size(); ++i) {
      const bool above = level < units[i].z + units[i].height - kEpsilon;
      reaching += above ? 1 : 0;
      passedOver += seen[i] ? 0 : 1;
      if (above) {
        EXPECT_TRUE(seen[i]) << "unit " << i << " at level " << level;
      }
    }
  }
  EXPECT_GT(reaching, 0);
  EXPECT_GT(passedOver, 0);  // the level did pass over some cells
}

TEST(CandidateSet, ListsThePointsOfCandidatePointsAsUnitsArrive) {
  using packing_detail::CandidateSet;
  const CargoItem box = fxRow("box", 60, 40, 50, 1, 10);
  CargoItem drum = fxRow("drum", 50, 50, 60, 1, 10);
  drum.shape = Shape::Cylinder;
  const std::vector<CargoItem> rowList{box, drum};
  const RowsById rows(rowList);
  // A drum at the origin: its ring meets the floor grid at (50, 0).
  std::vector<Placement> units{testing::unit("drum", 1, 0, 0, 0, 50, 50, 60, Axis::Z),
                               testing::unit("box", 1, 50, 0, 0, 60, 40, 50),
                               testing::unit("box", 2, 50, 0, 50, 60, 40, 50),
                               testing::unit("box", 3, 110.0004, 40, 0, 60, 40, 50),
                               testing::unit("drum", 2, 170, 100, 0, 50, 50, 60, Axis::Z)};
  Equipment b = body(400, 230, 200, 0);
  b.doorWidth = 180;
  b.doorHeight = 210;  // only the width of the opening is the set's to judge
  struct Case {
    const char* name;
    const CargoItem* row;
    CandidateSettings settings;
  };
  const Case cases[] = {
      {"box, floor first", &box, {true, 0, 0, false}},
      {"box, depth first, clearances, straight", &box, {false, 2, 3, true}},
      {"drum beside drums", &drum, {true, 0, 0, false}},
      {"drum, depth first", &drum, {false, 0, 0, false}},
  };
  bool repeatSeen = false;
  std::size_t outsideTheDoor = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const OrientedSize& o : allowedOrientations(*c.row)) {
      const auto expected = [&](std::span<const Placement> seen) {
        std::vector<Point3> points;
        for (const Point3& p : candidatePoints(o, *c.row, b, seen, rows, c.settings)) {
          Placement u = testing::unit(c.row->id, 1, p.x, p.y, p.z, o.length, o.width, o.height);
          if (!c.settings.straight || straightFeedClear(u, *c.row, b, {}, rows, 0, c.settings.doorClearance)) {
            points.push_back(p);
          } else {
            ++outsideTheDoor;
          }
        }
        return points;
      };
      CandidateSet set;
      set.reset(o, *c.row, b, c.settings);
      EXPECT_EQ(set.points(), expected({}));
      for (std::size_t n = 1; n <= units.size(); ++n) {
        const std::span<const Placement> seen(units.data(), n);
        set.absorb(seen, rows, {});
        EXPECT_EQ(set.points(), expected(seen)) << n << " units";
        // Walked as a scan walks it, the top points taken in as it goes, a
        // fresh set gives the same extras in the same order.
        CandidateSet walked;
        walked.reset(o, *c.row, b, c.settings);
        walked.absorb(seen, rows, {});
        std::vector<Point3> inOrder;
        for (std::size_t e = 0; walked.nextReady(e, nullptr); ++e) inOrder.push_back(walked.extras()[e]);
        EXPECT_EQ(inOrder, set.extras()) << n << " units";
      }
      repeatSeen = repeatSeen || !set.repeatedFloorPoints().empty();
    }
  }
  EXPECT_TRUE(repeatSeen);  // the case where a floor point gives way to an earlier one
  EXPECT_GT(outsideTheDoor, 0u);
}

// ---- which pass packProject keeps -------------------------------------------------

struct RowSpec {
  const char* id;
  double l, w, h;
  std::int64_t quantity;
  bool upright, stackable;
};

Project adoptionProject(double l, double w, double h, std::vector<RowSpec> specs, bool floorFirst = true) {
  std::vector<CargoItem> rows;
  for (const RowSpec& r : specs) {
    CargoItem row = fxRow(r.id, r.l, r.w, r.h, r.quantity, 10);
    row.upright = r.upright;
    row.stackable = r.stackable;
    rows.push_back(row);
  }
  Project p = fxProject(rows, fxBody(l, w, h));
  if (!floorFirst) p.floorFirst = false;
  return p;
}

int checkpointsOf(const std::function<void(const Checkpoint&)>& run) {
  int calls = 0;
  run([&calls] { ++calls; });
  return calls;
}

TEST(PackProject, KeepsTheBestPassAndStopsOnceAllArePlaced) {
  struct Case {
    const char* name;
    Project project;
    std::vector<int> passesRun;  // in order
    int kept;                    // the pass whose result is returned
    // Retries met whose row order and orientations are those of pass 0:
    // pass 0's result stands for them, they do not run.
    std::vector<int> repeats = {};
  };
  const std::vector<Case> cases{
      {"pass 0 places all: no retry",
       adoptionProject(600, 240, 250, {{"a", 120, 80, 100, 6, true, true}, {"b", 60, 40, 50, 10, true, true}}), {0}, 0},
      {"pass 3 places all: passes 1 and 2 do not run",
       adoptionProject(200, 200, 100, {{"a", 120, 80, 50, 2, false, false}, {"b", 120, 20, 80, 4, true, true},
                                       {"c", 30, 100, 70, 3, false, true}}),
       {0, 3}, 3},
      {"pass 1 places all after pass 3 (pass 0 again) did not",
       adoptionProject(150, 200, 200, {{"a", 90, 30, 60, 1, false, false}, {"b", 90, 100, 50, 4, false, true},
                                       {"c", 110, 30, 100, 2, true, false}}),
       {0, 1}, 1, {3}},
      {"as many units but less volume: not adopted",
       adoptionProject(100, 200, 100, {{"a", 70, 50, 60, 2, true, true}, {"b", 70, 40, 70, 3, false, false},
                                       {"c", 100, 80, 20, 4, false, true}}),
       {0, 3, 1, 2}, 0},
      {"as many units and equal volume: not adopted",
       adoptionProject(200, 100, 150, {{"a", 20, 30, 100, 2, true, false}, {"b", 50, 100, 80, 1, false, true},
                                       {"c", 110, 50, 60, 4, true, false}}),
       {0, 3, 1, 2}, 0},
      {"as many units, more volume: adopted",
       adoptionProject(100, 100, 150, {{"a", 100, 40, 90, 2, true, false}, {"b", 110, 30, 80, 1, false, true},
                                       {"c", 80, 70, 70, 4, true, false}}),
       {0, 3, 1, 2}, 3},
      {"depth first: passes 1 (pass 0 again) and 2 only",
       adoptionProject(300, 150, 100, {{"a", 50, 40, 70, 2, true, false}, {"b", 120, 60, 100, 4, false, true},
                                       {"c", 50, 90, 70, 1, false, false}}, false),
       {0, 2}, 0, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Project& p = c.project;
    std::vector<PassResult> passes;
    for (int pass = 0; pass <= 3; ++pass) passes.push_back(greedyPass(p, pass, nullptr));
    // The passes alone: what the completion adds to a plan they leave
    // incomplete is its own test's matter.
    const Plan plan = packProject(p, {.checkpoint = {}, .clock = {}, .progress = {}, .completion = false});
    EXPECT_EQ(plan.placements, passes[static_cast<std::size_t>(c.kept)].placements);
    EXPECT_EQ(plan.unplaced, passes[static_cast<std::size_t>(c.kept)].unplaced);
    // The start, one call before each pass and one before returning, and the passes' own.
    int expected = 2 + static_cast<int>(c.repeats.size());
    for (const int pass : c.passesRun) {
      expected += 1 + checkpointsOf([&](const Checkpoint& cp) { greedyPass(p, pass, nullptr, cp); });
    }
    for (const int pass : c.repeats) EXPECT_EQ(textOf(passes[static_cast<std::size_t>(pass)]), textOf(passes[0]));
    const auto passesAlone = [&](const Checkpoint& cp) {
      packProject(p, {.checkpoint = cp, .clock = {}, .progress = {}, .completion = false});
    };
    EXPECT_EQ(checkpointsOf(passesAlone), expected);
  }
  // The fixtures show what they claim: the rejected passes differ from the kept one.
  EXPECT_NE(greedyPass(cases[4].project, 3, nullptr).placements, greedyPass(cases[4].project, 0, nullptr).placements);
  EXPECT_TRUE(greedyPass(cases[6].project, 3, nullptr).unplaced.empty());  // pass 3 would have placed all
}

TEST(PackProject, ARefusedRetryPassIsNotAdoptedAndTheKeptPlanStands) {
  // Pass 0 leaves units over; pass 1 places them all once pass 3 did not.
  const Project p = adoptionProject(
      150, 200, 200,
      {{"a", 90, 30, 60, 1, false, false}, {"b", 90, 100, 50, 4, false, true}, {"c", 110, 30, 100, 2, true, false}});
  struct Case {
    const char* name;
    std::vector<int> refused;
    int kept;
  };
  const Case cases[] = {
      {"every retry refused: pass 0 stands", {3, 1, 2}, 0},
      {"pass 3 refused: pass 1 still runs and is adopted", {3}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PackOptions passesAlone{.checkpoint = {}, .clock = {}, .progress = {}, .completion = false};
    const Plan plan = packing_detail::packProjectWith(p, passesAlone, [&](int pass, const Checkpoint& checkpoint) {
      if (std::find(c.refused.begin(), c.refused.end(), pass) != c.refused.end()) {
        throw PackingRefused({Message{MessageId::StraightFeedSequenceNotFound, {}}});
      }
      return greedyPass(p, pass, nullptr, checkpoint);
    });
    const PassResult expected = greedyPass(p, c.kept, nullptr);
    EXPECT_EQ(plan.placements, expected.placements);
    EXPECT_EQ(plan.unplaced, expected.unplaced);
    EXPECT_TRUE(verifyPlan(p, plan));
  }
  ASSERT_FALSE(greedyPass(p, 0, nullptr).unplaced.empty());
  // Anything else a pass throws (a cancelled run) still ends the run.
  EXPECT_THROW(packing_detail::packProjectWith(p, {},
                                               [&](int pass, const Checkpoint& checkpoint) {
                                                 if (pass != 0) throw std::runtime_error("cancelled");
                                                 return greedyPass(p, pass, nullptr, checkpoint);
                                               }),
               std::runtime_error);
}

TEST(PackProject, TheOperationsPlanSaysHowLongItTook) {
  const Project p =
      adoptionProject(600, 240, 250, {{"a", 120, 80, 100, 6, true, true}, {"b", 60, 40, 50, 10, true, true}});
  json::Object request;
  request.set("project", toJson(p));
  const std::string text = canonicalJson(json::Value(std::move(request)));
  std::vector<Plan> plans;
  for (int run = 0; run < 2; ++run) {
    const auto started = std::chrono::steady_clock::now();
    const std::string answer = packProjectOperation(text);
    const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    const auto parsed = json::parse(answer);
    ASSERT_TRUE(parsed);
    auto plan = readPlan(*parsed.value().find("plan"));
    ASSERT_TRUE(plan);
    EXPECT_GT(plan.value().duration, 0);
    EXPECT_LT(plan.value().duration, wall);
    plans.push_back(std::move(plan).value());
  }
  EXPECT_EQ(plans[0].placements, plans[1].placements);
  EXPECT_EQ(plans[0].placements, packProject(p).placements);
}

TEST(BalancePass, EveryKeptPairOfARoundIsTriedOnTheLayoutAsItStands) {
  // Four 100 cm cubes in a row at x = 0, 100, 200, 300 of a body 1,000 long:
  // h:1 and h:2 of 10 kg, then l:1 and l:2 of 1 kg; M = 22, centre
  // cx = 2,600 / 22. Pairs of unequal mass, predicted cx' = cx + dx·9/22:
  // (h:1, l:2) 240.9, (h:1, l:1) 200, (h:2, l:2) 200, (h:2, l:1) 159.1.
  // Round 1 swaps all four in that order, each on the layout the swaps before
  // left: h:1 ↔ l:2 (h:1 at 300, l:2 at 0), h:1 ↔ l:1 (h:1 at 200, l:1 at
  // 300), h:2 ↔ l:2 (h:2 at 0, l:2 at 100), h:2 ↔ l:1 (h:2 at 300, l:1 at 0).
  // Round 2 finds no pair that helps (both heavy cubes are at the far end).
  // One swap a round would end at l:2, l:1, h:2, h:1 instead. The load then
  // shifts by 500 − 6,200 / 22 to centre it.
  CargoItem heavy = rowOf("h", 100, 100, 100, 2);
  heavy.weight = 10.0;
  CargoItem light = rowOf("l", 100, 100, 100, 2);
  light.weight = 1.0;
  const Project p = projectWith({heavy, light}, body(1000, 100, 100));
  std::vector<Placement> units = {testing::unitOf(heavy, 1, 0, 0, 0), testing::unitOf(heavy, 2, 100, 0, 0),
                                  testing::unitOf(light, 1, 200, 0, 0), testing::unitOf(light, 2, 300, 0, 0)};
  balancePass(p, units);
  const double shift = 500 - 6200.0 / 22;
  const std::vector<std::pair<std::string, double>> expected = {
      {"h:1", 200 + shift}, {"h:2", 300 + shift}, {"l:1", shift}, {"l:2", 100 + shift}};
  ASSERT_EQ(units.size(), expected.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    EXPECT_EQ(units[i].unitId, expected[i].first);
    EXPECT_NEAR(units[i].x, expected[i].second, 1e-9) << units[i].unitId;
    EXPECT_EQ(units[i].y, 0);
  }
}

TEST(GreedyPass, StraightLoadingStartsAtTheDoorEdgeAndIsNotBalanced) {
  Project p = fxProject({fxRow("a", 100, 60, 80, 3, 10)}, fxBody(600, 240, 250));
  p.equipment.doorWidth = 200;
  p.clearances = Clearances{0, 0, 5};
  const PassResult geometry = greedyPass(p, 0, nullptr);
  ASSERT_EQ(geometry.placements.size(), 3u);
  EXPECT_EQ(geometry.placements[0].y, 0);  // against the wall

  p.loadingMode = LoadingMode::Straight;
  p.balanceCenter = true;
  const Plan straight = packProject(p);
  ASSERT_EQ(straight.placements.size(), 3u);
  std::vector<double> ys;
  for (const Placement& u : straight.placements) {
    EXPECT_EQ(u.x, 0) << u.unitId;  // not shifted towards the centre
    ys.push_back(u.y);
  }
  // The door opening spans 20..220, less 5 each side: its edge, then side by side.
  EXPECT_EQ(ys, (std::vector<double>{25, 85, 145}));
  EXPECT_TRUE(verifyPlan(p, straight));
}

TEST(PackProject, StraightLoadingFindsTheFeedOrderTheDeepestFirstMisses) {
  // A lying roll and a low box beside it, both pinned: the deeper box stands
  // in the roll's corridor, so only roll-then-box feeds.
  const CargoItem roll = testing::rollRow("r", 60, 100);
  const CargoItem box = testing::boxRow("b", 80, 30, 20);
  Project p = projectWith({roll, box}, body(300, 100, 100));
  p.loadingMode = LoadingMode::Straight;
  p.fixedPlacements =
      std::vector<Placement>{testing::unitOf(box, 1, 50, 59, 0), testing::lyingRoll(roll, 1, Axis::X, 100, 0, 0)};
  const Plan plan = packProject(p);
  ASSERT_EQ(plan.placements.size(), 2u);
  EXPECT_EQ(plan.placements[0].unitId, "r:1");
  EXPECT_EQ(plan.placements[0].step, 1);
  EXPECT_EQ(plan.placements[1].unitId, "b:1");
  EXPECT_TRUE(verifyPlan(p, plan));
  json::Object request;
  request.set("project", toJson(p));
  const auto answer = json::parse(packProjectOperation(canonicalJson(json::Value(std::move(request)))));
  ASSERT_TRUE(answer);
  EXPECT_NE(answer.value().find("plan"), nullptr);
  EXPECT_EQ(answer.value().find("messages"), nullptr);
}

TEST(PassOrder, UnloadingGroupsThenThePassKey) {
  CargoItem none = rowOf("none", 10, 10, 10, 1);
  CargoItem one = rowOf("one", 50, 50, 50, 1);
  one.unloadOrder = 1;
  CargoItem two = rowOf("two", 20, 20, 20, 1);
  two.unloadOrder = 2;
  CargoItem big = rowOf("big", 40, 40, 40, 1);
  const Project p = projectWith({one, none, two, big}, body(600, 240, 250));
  std::vector<std::string> ids;
  for (const CargoItem& r : passOrder(p, 0, nullptr)) ids.push_back(r.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"big", "none", "two", "one"}));

  const std::vector<std::string> order{"big", "none"};
  ids.clear();
  for (const CargoItem& r : passOrder(p, 0, &order)) ids.push_back(r.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"big", "none", "two", "one"}));
  const std::vector<std::string> reversed{"none", "big"};
  ids.clear();
  for (const CargoItem& r : passOrder(p, 0, &reversed)) ids.push_back(r.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"none", "big", "two", "one"}));
}

}  // namespace
}  // namespace qb::engine
