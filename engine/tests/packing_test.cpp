#include "engine/packing.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/verifier.hpp"
#include "geometry_fixtures.hpp"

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
