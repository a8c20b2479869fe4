#include "search/axles_optimizer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "engine/api.hpp"
#include "records/fingerprint.hpp"
#include "text/json.hpp"
#include "records/json.hpp"
#include "analysis/verifier.hpp"
#include "geometry_fixtures.hpp"

namespace qb::engine {
namespace {

using testing::body;
using testing::boxRow;
using testing::projectWith;
using testing::unit;

CargoItem weighing(std::string id, double weight, std::int64_t quantity = 1) {
  CargoItem row = boxRow(std::move(id), 100, 100, 100);
  row.weight = weight;
  row.quantity = quantity;
  return row;
}

const Placement* placed(const Plan& plan, std::string_view unitId) {
  for (const Placement& p : plan.placements) {
    if (p.unitId == unitId) return &p;
  }
  return nullptr;
}

const AxleLoadRow& rowOf(const AxleLoadResult& r, std::string_view key) {
  return *std::find_if(r.rows.begin(), r.rows.end(), [&](const AxleLoadRow& row) { return row.key == key; });
}

double maxUtilisation(const AxleLoadResult& r, const AxleModel& m) {
  return std::max(*rowOf(r, "front").loadKg / *m.frontLimit, *rowOf(r, "rear").loadKg / *m.rearLimit);
}

// A 1,360 cm semitrailer, kingpin at 100 and axle group at 1,100, limits
// 10,000 and 20,000 kg; four 1,000 kg boxes crowded at the closed end, so
// the kingpin carries far more than its share.
class AxleOptimizerTest : public ::testing::Test {
 public:
  void SetUp() override {
    project = projectWith({weighing("a", 1000, 2), weighing("b", 1000, 2)}, body(1360, 248, 270));
    AxleModel m = defaultAxleModel(AxleKind::Semitrailer, 1360);
    m.frontSupportX = 100;
    m.rearSupportX = 1100;
    m.tareWeight = 6000;
    m.tareCenterX = 700;
    m.frontLimit = 10000;
    m.rearLimit = 20000;
    project.equipment.axles = m;
    plan.placements = {unit("a", 1, 0, 0, 0, 100, 100, 100), unit("a", 2, 0, 120, 0, 100, 100, 100),
                       unit("b", 1, 120, 0, 0, 100, 100, 100), unit("b", 2, 120, 120, 0, 100, 100, 100)};
    for (std::size_t i = 0; i < plan.placements.size(); ++i) plan.placements[i].step = static_cast<std::int64_t>(i) + 1;
    seal();
  }
  void seal() { plan.fingerprint = planFingerprint(project); }
  const AxleModel& model() const { return *project.equipment.axles; }
  AxleOptimization optimize(AxleOptimizeOptions options = {}) { return optimizeAxles(project, &plan, options); }
  // The incremental run and the full recomputation agree on everything.
  AxleOptimization optimizeBothWays(AxleOptimizeOptions options = {}) {
    const AxleOptimization fast = optimize(options);
    options.fullRecompute = true;
    const AxleOptimization full = optimize(options);
    EXPECT_EQ(fast, full);
    return fast;
  }
  Project project;
  Plan plan;
};

TEST_F(AxleOptimizerTest, MovesMassTowardsTheTarget) {
  const AxleOptimization o = optimizeBothWays();
  EXPECT_EQ(o.fingerprint, planFingerprint(project));
  ASSERT_EQ(o.baseline.size(), 1u);
  ASSERT_EQ(o.candidates.size(), 1u);
  EXPECT_FALSE(o.reason);
  const AxleCandidate& c = o.candidates[0];
  EXPECT_EQ(c.id, "axle-balanced");
  EXPECT_EQ(c.title, MessageId::AxleOptimizerCandidateTitle);
  EXPECT_TRUE(verifyPlan(project, c.plan));
  EXPECT_EQ(c.plan.fingerprint, plan.fingerprint);
  ASSERT_EQ(c.axles.size(), 1u);
  EXPECT_EQ(c.axles[0], axleLoads(project, &c.plan, 0));

  // Baseline kingpin 6,360 kg of a 10,000 kg gross; its share by the limits is 3,333.
  const double before = *rowOf(o.baseline[0], "front").loadKg;
  const double after = *rowOf(c.axles[0], "front").loadKg;
  EXPECT_DOUBLE_EQ(before, 6360);
  EXPECT_LT(after, before);
  const double share = 10000.0 / 3;
  EXPECT_LT(std::abs(after - share), std::abs(before - share) / 10);
  const double reached = maxUtilisation(c.axles[0], model());
  const double lowerBound = *c.axles[0].grossMass / (*model().frontLimit + *model().rearLimit);
  EXPECT_GE(reached, lowerBound - 1e-9);  // F + R = G allows no less
  EXPECT_LT(reached, maxUtilisation(o.baseline[0], model()));
  std::cout << "[ axles ] max axle utilisation " << reached << " (baseline "
            << maxUtilisation(o.baseline[0], model()) << ", lower bound G/(front + rear limit) " << lowerBound
            << ")\n";
  // Only X changes.
  for (const Placement& p : c.plan.placements) {
    const Placement* was = placed(plan, p.unitId);
    ASSERT_NE(was, nullptr);
    EXPECT_EQ(p.y, was->y);
    EXPECT_EQ(p.z, was->z);
    EXPECT_EQ(p.container, was->container);
  }
}

TEST_F(AxleOptimizerTest, ADoorNarrowerThanTheBodyStillLetsTheLoadMove) {
  // The door leaves 4 cm of wall either side. Outside straight loading units
  // may stand there; in straight loading they stand inside the opening.
  project.equipment.doorWidth = 240;
  struct Case {
    const char* name;
    LoadingMode mode;
    double y0, y1;
  };
  const Case cases[] = {
      {"geometry, against the walls", LoadingMode::Geometry, 0, 148},
      {"straight, inside the opening", LoadingMode::Straight, 4, 124},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    project.loadingMode = c.mode;
    for (Placement& p : plan.placements) p.y = p.instance == 1 ? c.y0 : c.y1;
    seal();
    ASSERT_TRUE(verifyPlan(project, plan));
    const AxleOptimization o = optimizeBothWays();
    ASSERT_EQ(o.candidates.size(), 1u);
    const AxleCandidate& candidate = o.candidates[0];
    EXPECT_TRUE(verifyPlan(project, candidate.plan));
    EXPECT_LT(*rowOf(candidate.axles[0], "front").loadKg, *rowOf(o.baseline[0], "front").loadKg);
    EXPECT_LT(maxUtilisation(candidate.axles[0], model()), maxUtilisation(o.baseline[0], model()));
  }
}

TEST_F(AxleOptimizerTest, TwoVehiclesEachKeepTheirOwnFigures) {
  // The same body twice; the second carries "b" only. A move in one vehicle
  // must leave the other's figures as they were.
  project.equipment.count = 2;
  Equipment one = project.equipment;
  one.count = 1;
  project.containers = std::vector<Equipment>{one, one};
  for (Placement& p : plan.placements) {
    if (p.cargoId == "b") {
      p.container = 1;
      p.x = 0;
      p.step = p.instance;
    }
  }
  seal();
  ASSERT_TRUE(verifyPlan(project, plan));
  const AxleOptimization o = optimizeBothWays();
  ASSERT_EQ(o.candidates.size(), 1u);
  const AxleCandidate& c = o.candidates[0];
  ASSERT_EQ(c.axles.size(), 2u);
  for (std::size_t v = 0; v < 2; ++v) {
    EXPECT_EQ(c.axles[v], axleLoads(project, &c.plan, static_cast<double>(v)));
    EXPECT_LT(*rowOf(c.axles[v], "front").loadKg, *rowOf(o.baseline[v], "front").loadKg) << v;
  }
  EXPECT_TRUE(verifyPlan(project, c.plan));
}

TEST_F(AxleOptimizerTest, PinnedStacksNeverMove) {
  // "c" rests on the pinned "a:1": one stack with it, so it stays too.
  project.cargo.push_back(weighing("c", 500));
  plan.placements.push_back(unit("c", 1, 0, 0, 100, 100, 100, 100));
  plan.placements.back().step = 5;
  project.fixedPlacements = std::vector<Placement>{plan.placements[0]};
  seal();
  ASSERT_TRUE(verifyPlan(project, plan));
  const AxleOptimization o = optimizeBothWays();
  ASSERT_EQ(o.candidates.size(), 1u);
  const Plan& result = o.candidates[0].plan;
  EXPECT_EQ(placed(result, "a:1")->x, 0);
  EXPECT_EQ(placed(result, "c:1")->x, 0);
  EXPECT_NE(placed(result, "b:1")->x, 120);  // the free stacks did move
  EXPECT_TRUE(verifyPlan(project, result));

  // With every unit pinned no move is even tried.
  project.fixedPlacements = plan.placements;
  seal();
  const AxleOptimization none = optimizeBothWays();
  EXPECT_EQ(none.attempts, 0);
  EXPECT_TRUE(none.candidates.empty());
  EXPECT_EQ(none.reason->id, MessageId::AxleOptimizerNoImprovement);
}

TEST_F(AxleOptimizerTest, SwapsStacksWhenNoShiftFits) {
  // A 400 cm rigid body filled end to end: a heavy box at the front, light
  // ones behind; only swapping equal lengths can move the heavy one back.
  project = projectWith({weighing("h", 1000), weighing("l", 100, 3)}, body(400, 248, 270));
  AxleModel m = defaultAxleModel(AxleKind::Rigid, 400);
  m.frontSupportX = 50;
  m.rearSupportX = 350;
  m.tareWeight = 0;
  m.tareCenterX = 0;
  m.frontLimit = 1000;
  m.rearLimit = 1000;
  project.equipment.axles = m;
  plan.placements = {unit("h", 1, 0, 0, 0, 100, 100, 100), unit("l", 1, 100, 0, 0, 100, 100, 100),
                     unit("l", 2, 200, 0, 0, 100, 100, 100), unit("l", 3, 300, 0, 0, 100, 100, 100)};
  for (std::size_t i = 0; i < 4; ++i) plan.placements[i].step = static_cast<std::int64_t>(i) + 1;
  seal();
  const AxleOptimization o = optimizeBothWays();
  ASSERT_EQ(o.candidates.size(), 1u);
  const Plan& result = o.candidates[0].plan;
  EXPECT_GT(placed(result, "h:1")->x, 0);
  std::vector<double> xs;
  for (const Placement& p : result.placements) xs.push_back(p.x);
  std::sort(xs.begin(), xs.end());
  EXPECT_EQ(xs, (std::vector<double>{0, 100, 200, 300}));  // the same slots, swapped
  // Steps follow the new places: deepest first.
  for (const Placement& p : result.placements) EXPECT_EQ(p.step, static_cast<std::int64_t>(p.x / 100) + 1);
}

TEST_F(AxleOptimizerTest, NeverPushesAnotherRowOverItsLimit) {
  // Rigid, supports at 0 and 1,000, both limits 1,000 kg; 2,400 kg of cargo
  // with 1,500 on the front and 900 on the rear. Evening out to 1,200 each
  // would lower the score further but put the rear over its limit, which the
  // plan given kept.
  project = projectWith({weighing("a", 600, 4)}, body(1200, 248, 270));
  AxleModel m = defaultAxleModel(AxleKind::Rigid, 1200);
  m.frontSupportX = 0;
  m.rearSupportX = 1000;
  m.tareWeight = 0;
  m.tareCenterX = 0;
  m.frontLimit = 1000;
  m.rearLimit = 1000;
  project.equipment.axles = m;
  plan.placements = {unit("a", 1, 0, 0, 0, 100, 100, 100), unit("a", 2, 100, 0, 0, 100, 100, 100),
                     unit("a", 3, 500, 0, 0, 100, 100, 100), unit("a", 4, 700, 0, 0, 100, 100, 100)};
  seal();
  const AxleOptimization o = optimizeBothWays();
  ASSERT_EQ(rowOf(o.baseline[0], "front").loadKg, 1500.0);
  ASSERT_EQ(o.candidates.size(), 1u);
  const AxleLoadResult& after = o.candidates[0].axles[0];
  EXPECT_LT(*rowOf(after, "front").loadKg, 1500);
  EXPECT_LE(*rowOf(after, "rear").loadKg, 1000.001);
  EXPECT_GT(*rowOf(after, "rear").loadKg, 950);  // as far as the rear limit allows
}

TEST_F(AxleOptimizerTest, AlreadyBalancedPlanHasNoImprovement) {
  // One 1,000 kg box centred at 650 and 8,000 kg of tare at 781.25: the
  // kingpin carries 3,000 of 9,000 kg, exactly its share, so every move
  // raises the larger utilisation.
  project.cargo = {weighing("a", 1000)};
  project.equipment.axles->tareWeight = 8000;
  project.equipment.axles->tareCenterX = 781.25;
  plan.placements = {unit("a", 1, 600, 0, 0, 100, 100, 100)};
  seal();
  std::vector<std::int64_t> progress;
  AxleOptimizeOptions options;
  options.progress = [&](std::int64_t n) { progress.push_back(n); };
  const AxleOptimization o = optimizeBothWays(options);
  EXPECT_TRUE(o.candidates.empty());
  ASSERT_TRUE(o.reason);
  EXPECT_EQ(o.reason->id, MessageId::AxleOptimizerNoImprovement);
  EXPECT_GT(o.attempts, 0);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.front(), 1);
  EXPECT_EQ(progress.back(), o.attempts);
}

TEST_F(AxleOptimizerTest, MoveBudget) {
  struct Case {
    double asked;
    std::int64_t most;
  };
  for (const Case c : {Case{2.7, 2}, Case{0, 1}, Case{-3, 1}, Case{1, 1}}) {
    SCOPED_TRACE(c.asked);
    AxleOptimizeOptions options;
    options.maxAttempts = c.asked;
    EXPECT_EQ(optimizeBothWays(options).attempts, c.most);
  }
  AxleOptimizeOptions big;
  big.maxAttempts = 5000;  // clamped to 1,000, more than this plan offers
  const std::int64_t all = optimize(big).attempts;
  EXPECT_LT(all, 1000);
  EXPECT_EQ(optimize().attempts, std::min<std::int64_t>(all, 360));
}

TEST_F(AxleOptimizerTest, ProgressOnFirstEveryTwentiethAndLast) {
  AxleOptimizeOptions options;
  options.maxAttempts = 45;
  std::vector<std::int64_t> calls;
  options.progress = [&](std::int64_t n) { calls.push_back(n); };
  const AxleOptimization o = optimize(options);
  ASSERT_EQ(o.attempts, 45);
  EXPECT_EQ(calls, (std::vector<std::int64_t>{1, 20, 40, 45}));
}

TEST_F(AxleOptimizerTest, TimeBudgetOnTheInjectedClock) {
  double now = 1000;
  AxleOptimizeOptions options;
  options.maxTimeMs = 10;  // raised to 50 ms
  options.clock = [&] { return now += 5; };
  const AxleOptimization o = optimize(options);
  EXPECT_GT(o.attempts, 0);
  EXPECT_LT(o.attempts, 10);  // every look at the clock costs 5 ms
  EXPECT_GE(o.duration, 50);
}

TEST_F(AxleOptimizerTest, Refusals) {
  {
    const AxleOptimization o = optimizeAxles(project, nullptr);
    EXPECT_EQ(o.reason->id, MessageId::PlanNotCurrent);
    EXPECT_EQ(o.attempts, 0);
    ASSERT_EQ(o.baseline.size(), 1u);
    EXPECT_EQ(o.baseline[0].status, AxleStatus::Incomplete);
  }
  {
    Plan stale = plan;
    stale.fingerprint = "[]";
    std::vector<std::int64_t> calls;
    AxleOptimizeOptions options;
    options.progress = [&](std::int64_t n) { calls.push_back(n); };
    const AxleOptimization o = optimizeAxles(project, &stale, options);
    EXPECT_EQ(o.reason->id, MessageId::PlanNotCurrent);
    EXPECT_TRUE(calls.empty());
  }
  {
    project.equipment.axles->rearLimit = std::nullopt;
    project.equipment.axles->frontLimit = std::nullopt;
    seal();
    const AxleOptimization o = optimize();
    EXPECT_EQ(o.reason->id, MessageId::AxleOptimizerNeedsModel);
    EXPECT_TRUE(o.candidates.empty());
    EXPECT_EQ(o.baseline[0].status, AxleStatus::Calculated);
  }
}

TEST_F(AxleOptimizerTest, NothingElseGetsWorse) {
  // A yardstick that calls every changed plan worse keeps every move out.
  AxleOptimizeOptions options;
  const Plan given = plan;
  options.quality = [&](const Project& p, const Plan& candidate) {
    LayoutQuality q = layoutQuality(p, candidate);
    if (candidate.placements != given.placements) ++q.loadingBlocked;
    return q;
  };
  const AxleOptimization o = optimizeBothWays(options);
  EXPECT_TRUE(o.candidates.empty());
  EXPECT_EQ(o.reason->id, MessageId::AxleOptimizerNoImprovement);
}

TEST_F(AxleOptimizerTest, OperationReportsProgressAndTheCandidate) {
  json::Object request;
  request.set("project", toJson(project));
  request.set("current", toJson(plan));
  json::Object options;
  options.set("maxAttempts", 25.9);
  request.set("options", std::move(options));
  std::vector<std::int64_t> calls;
  const std::string answer = call("axles.optimize", json::write(json::Value(std::move(request))).value(),
                                  [&](std::int64_t n) { calls.push_back(n); });
  const auto parsed = json::parse(answer);
  ASSERT_TRUE(parsed) << answer;
  const json::Value* value = parsed.value().find("value");
  ASSERT_NE(value, nullptr) << answer;
  EXPECT_EQ(*value->find("attempts")->number(), 25);
  EXPECT_EQ(calls, (std::vector<std::int64_t>{1, 20, 25}));
  const json::Array& candidates = *value->find("candidates")->array();
  ASSERT_EQ(candidates.size(), 1u);
  EXPECT_EQ(*candidates[0].find("id")->string(), "axle-balanced");
  EXPECT_TRUE(verifyPlan(toJson(project), *candidates[0].find("plan")));
  EXPECT_TRUE(value->find("reason")->isNull());
}

}  // namespace
}  // namespace qb::engine
