#include "search/alternatives.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "engine/api.hpp"
#include "records/fingerprint.hpp"
#include "text/json.hpp"
#include "packing/packing.hpp"
#include "records/json.hpp"
#include "analysis/verifier.hpp"
#include "completion_fixtures.hpp"
#include "geometry_fixtures.hpp"

namespace qb::engine {
namespace {

using testing::body;
using testing::boxRow;
using testing::projectWith;
using testing::unit;

CargoItem rowOf(std::string id, double l, double w, double h, std::int64_t quantity) {
  CargoItem row = boxRow(std::move(id), l, w, h);
  row.quantity = quantity;
  return row;
}

Project mixedProject() {
  CargoItem heavy = rowOf("h", 120, 80, 60, 3);
  heavy.weight = 400.0;
  CargoItem light = rowOf("l", 60, 40, 40, 6);
  light.weight = 15.0;
  CargoItem tall = rowOf("t", 50, 50, 120, 3);
  tall.weight = 60.0;
  tall.stackable = false;
  return projectWith({heavy, light, tall}, body(420, 220, 240));
}

// A clock that moves on by `step` ms each time it is read.
MonotonicClock steppingClock(double step) {
  auto now = std::make_shared<double>(0);
  return [now, step] {
    const double t = *now;
    *now += step;
    return t;
  };
}

TEST(AlternativesBudget, DefaultsAndClamps) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::optional<double> given;
    std::int64_t attempts;
    double time;
  };
  for (const Case& c : {Case{std::nullopt, 18, 12000}, Case{nan, 18, 12000}, Case{0, 1, 50}, Case{-3, 1, 50},
                        Case{100, 40, 100}, Case{5.7, 5, 50}, Case{1e9, 40, 60000}, Case{700, 40, 700}}) {
    EXPECT_EQ(alternativeAttemptBudget(c.given), c.attempts) << c.given.value_or(-99);
    EXPECT_EQ(alternativeTimeBudget(c.given), c.time) << c.given.value_or(-99);
  }
}

TEST(AlternativesRandom, FirstDrawsOfTheSeed) {
  AlternativesRandom random;
  EXPECT_EQ(random.next(), 2200710548.0 / 4294967296.0);
  EXPECT_EQ(random.next(), 4081728483.0 / 4294967296.0);
  EXPECT_EQ(random.next(), 71004134.0 / 4294967296.0);
  EXPECT_EQ(random.next(), 259999245.0 / 4294967296.0);
}

TEST(AlternativesCompare, CriteriaAndTolerance) {
  LayoutQuality base;
  base.placed = 4;
  base.centerHeight = 50;
  base.stackedMass = 0;
  base.balanceError = 0.1;
  base.largestFloorRectangle = 2;
  base.loadingBlocked = 1;

  LayoutQuality morePlaced = base;
  morePlaced.placed = 5;
  morePlaced.centerHeight = 90;
  LayoutQuality nearlyEqual = base;
  nearlyEqual.centerHeight = 50 + 5e-8;
  LayoutQuality higherButRoomier = base;
  higherButRoomier.centerHeight = 60;
  higherButRoomier.largestFloorRectangle = 3;
  LayoutQuality higherButStraighter = base;
  higherButStraighter.centerHeight = 60;
  higherButStraighter.loadingBlocked = 0;
  LayoutQuality tipping = base;
  tipping.centerHeight = 10;
  tipping.issues.push_back({"tipping", "a:1", Message{MessageId::QualityTippingNotConfirmed, {"a", "1"}}});
  LayoutQuality unknownHeight = base;  // a null centre counts as the stacked count
  unknownHeight.centerHeight = std::nullopt;
  unknownHeight.stacked = 0;

  struct Case {
    const LayoutQuality* a;
    std::array<int, 3> expected;  // sign of compare(a, base) under criteria 0, 1, 2
  };
  for (const Case& c : {Case{&morePlaced, {-1, -1, -1}}, Case{&nearlyEqual, {0, 0, 0}},
                        Case{&higherButRoomier, {1, -1, 1}}, Case{&higherButStraighter, {1, 1, -1}},
                        Case{&tipping, {1, 1, 1}}, Case{&unknownHeight, {-1, -1, -1}}}) {
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(compareQuality(*c.a, base, k), c.expected[k]) << k;
      EXPECT_EQ(compareQuality(base, *c.a, k), -c.expected[k]) << k;
    }
  }
}

TEST(AlternativesSignature, SortedByUnitAndBlindToStepsAndOrder) {
  Plan a;
  a.placements = {unit("b", 1, 100, 0, 0, 100, 100, 100), unit("a", 1, 0, 0, 0, 100, 100, 100, Axis::Z)};
  Plan b = a;
  std::swap(b.placements[0], b.placements[1]);
  b.placements[0].step = 7;
  EXPECT_EQ(layoutSignature(a), layoutSignature(b));
  EXPECT_EQ(layoutSignature(a),
            R"([["a:1",0,0,0,0,100,100,100,"z",null],["b:1",0,100,0,0,100,100,100,null,null]])");
  b.placements[1].orientationCode = "yxz:+++";
  EXPECT_NE(layoutSignature(a), layoutSignature(b));
}

TEST(SearchAlternatives, OneAttemptAlwaysRunsAndTheTimeBudgetStopsTheRest) {
  const Project p = mixedProject();
  struct Case {
    std::optional<double> maxAttempts, maxTimeMs;
    double clockStep;
    std::int64_t attempts;
  };
  for (const Case& c : {Case{1, 50, 1000, 1}, Case{18, 50, 1000, 1}, Case{18, 250, 100, 3},
                        Case{0, std::nullopt, 0, 1}, Case{3, std::nullopt, 0, 3}}) {
    std::vector<std::int64_t> reported;
    AlternativesOptions options;
    options.maxAttempts = c.maxAttempts;
    options.maxTimeMs = c.maxTimeMs;
    options.clock = steppingClock(c.clockStep);
    options.progress = [&reported](std::int64_t n) { reported.push_back(n); };
    const LayoutAlternatives result = searchAlternatives(p, nullptr, options);
    EXPECT_EQ(result.attempts, c.attempts);
    std::vector<std::int64_t> expected;
    for (std::int64_t i = 1; i <= c.attempts; ++i) expected.push_back(i);
    EXPECT_EQ(reported, expected);
  }
}

TEST(SearchAlternatives, RepeatableWithTheSameInputAndClock) {
  const Project p = mixedProject();
  AlternativesOptions options;
  // Each candidate plan says how long it took by the system clock; all else repeats.
  const auto untimed = [](LayoutAlternatives r) {
    for (AlternativeCandidate& c : r.candidates) {
      EXPECT_GE(c.plan.duration, 0);
      c.plan.duration = 0;
    }
    return r;
  };
  options.clock = steppingClock(1);
  const LayoutAlternatives first = untimed(searchAlternatives(p, nullptr, options));
  options.clock = steppingClock(1);
  const LayoutAlternatives second = untimed(searchAlternatives(p, nullptr, options));
  EXPECT_EQ(first, second);
  EXPECT_EQ(first.attempts, 18);
  EXPECT_FALSE(first.candidates.empty());
  EXPECT_EQ(first.fingerprint, planFingerprint(p));
  for (const AlternativeCandidate& c : first.candidates) {
    EXPECT_NE(c.id, "current");
    EXPECT_TRUE(c.title.has_value());
    EXPECT_TRUE(verifyPlan(p, c.plan)) << c.id;
    EXPECT_EQ(c.quality, layoutQuality(p, c.plan));
  }
}

TEST(SearchAlternatives, PinnedUnitsStayWhereTheyArePinnedInEveryCandidate) {
  // Attempts 6 and on ruin and recreate around the pinned unit.
  {
    Project p = mixedProject();
    const Plan packed = packProject(p);
    p.fixedPlacements = std::vector<Placement>{packed.placements.front()};
    const LayoutAlternatives result = searchAlternatives(p, nullptr);
    EXPECT_EQ(result.attempts, 18);
    // The best is the work of a ruin-and-recreate attempt (even, from 6).
    ASSERT_FALSE(result.candidates.empty());
    EXPECT_EQ(result.candidates[0].id, "trial-10");
    for (const AlternativeCandidate& c : result.candidates) {
      EXPECT_TRUE(verifyPlan(p, c.plan)) << c.id;
      const auto pinned = std::find_if(c.plan.placements.begin(), c.plan.placements.end(), [&](const Placement& u) {
        return u.unitId == packed.placements.front().unitId;
      });
      ASSERT_NE(pinned, c.plan.placements.end());
      EXPECT_EQ(pinned->x, packed.placements.front().x);
    }
  }
}

TEST(SearchAlternatives, InvalidOrStaleCurrentStartsFromAFreshPlan) {
  const Project p = mixedProject();
  const Plan fresh = packProject(p);
  Plan stale = fresh;
  Project other = p;
  other.cargo[0].weight = 401.0;
  stale.fingerprint = planFingerprint(other);
  Plan invalid = fresh;
  invalid.placements[0].x += 1000;  // outside the body
  AlternativesOptions options;
  options.maxAttempts = 1;
  for (const Plan* current : std::array<const Plan*, 3>{nullptr, &stale, &invalid}) {
    const LayoutAlternatives result = searchAlternatives(p, current, options);
    EXPECT_EQ(result.baseline, layoutQuality(p, fresh));
  }
  // A current plan that verifies is where the search starts (see also the
  // stacked plan below).
  EXPECT_EQ(searchAlternatives(p, &fresh, options).baseline, layoutQuality(p, fresh));
}

TEST(SearchAlternatives, AVerifiedPlanThatLeavesUnitsOverGivesWayToTheCompleteOne) {
  const Project p = testing::palletsCratesDrums();
  PackOptions passesAlone;
  passesAlone.completion = false;
  const Plan partial = packProject(p, passesAlone);
  ASSERT_TRUE(verifyPlan(p, partial));
  ASSERT_FALSE(partial.unplaced.empty());
  AlternativesOptions options;
  options.maxAttempts = 1;
  const LayoutAlternatives result = searchAlternatives(p, &partial, options);
  EXPECT_EQ(result.baseline.placed, 38);
  EXPECT_EQ(result.baseline, layoutQuality(p, packProject(p)));
}

TEST(SearchAlternatives, ACandidateBestUnderTwoCriteriaIsOfferedOnce) {
  // One lane: the current plan stacks the two boxes in the middle of the
  // floor, every re-pack puts them side by side at the closed end: lower
  // and with more floor in one piece, the same layout under both criteria.
  const Project p = projectWith({rowOf("a", 100, 100, 100, 2)}, body(400, 100, 300));
  Plan current = packProject(p);
  ASSERT_EQ(current.placements.size(), 2u);
  current.placements[0].x = 150;
  current.placements[0].z = 0;
  current.placements[0].step = 1;
  current.placements[1].x = 150;
  current.placements[1].z = 100;
  current.placements[1].step = 2;
  ASSERT_TRUE(verifyPlan(p, current));
  AlternativesOptions options;
  options.maxAttempts = 8;
  const LayoutAlternatives result = searchAlternatives(p, &current, options);
  ASSERT_EQ(result.candidates.size(), 1u);
  const AlternativeCandidate& offered = result.candidates[0];
  EXPECT_EQ(offered.id, "trial-0");
  EXPECT_EQ(offered.title, (Message{MessageId::AlternativeLowerCenter, {}}));
  EXPECT_LT(compareQuality(offered.quality, result.baseline, 1), 0);
  EXPECT_GT(offered.quality.largestFloorRectangle, result.baseline.largestFloorRectangle);
}

TEST(SearchAlternatives, NothingBetterIsAnEmptyListAndARefusalIsAnError) {
  const Project p = projectWith({rowOf("a", 100, 100, 100, 1)}, body(400, 100, 300));
  AlternativesOptions options;
  options.maxAttempts = 8;
  const LayoutAlternatives result = searchAlternatives(p, nullptr, options);
  EXPECT_TRUE(result.candidates.empty());
  EXPECT_EQ(result.baseline.placed, 1);

  Project broken = p;
  broken.equipment.length = 0;
  EXPECT_THROW(searchAlternatives(broken, nullptr, options), PackingRefused);
}

TEST(SearchAlternatives, OperationReportsProgressAndReadsItsOptions) {
  const Project p = mixedProject();
  const std::string request = R"({"project":)" + json::write(toJson(p)).value() +
                              R"(,"current":{"not":"a plan"},"options":{"maxAttempts":2}})";
  std::vector<std::int64_t> reported;
  const std::string answer =
      call("alternatives.search", request, [&reported](std::int64_t n) { reported.push_back(n); });
  auto parsed = json::parse(answer);
  ASSERT_TRUE(parsed);
  const json::Value* value = parsed.value().find("value");
  ASSERT_NE(value, nullptr) << answer;
  EXPECT_EQ(*value->find("attempts"), json::Value(2));
  EXPECT_EQ(reported, (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(*value->find("fingerprint"), json::Value(planFingerprint(p)));
}

}  // namespace
}  // namespace qb::engine
