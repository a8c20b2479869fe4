/*
 * Tests the search that packProject runs when its greedy passes leave units over. The tests take
 * greedyPass, or packProject with completion switched off, as the baseline and compare the full
 * run with it: the search must place the rest, must stay out when pass 0 already placed
 * everything, and must give the same plan whether or not hopeless passes are cut short. The
 * floor-first rule that a finished layout has to meet is tested on its own at the end.
 */
#include "packing/completion.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "completion_fixtures.hpp"
#include "records/fingerprint.hpp"
#include "analysis/verifier.hpp"
#include "geometry_fixtures.hpp"

namespace qb::engine {
namespace {

using testing::palletsCratesDrums;

// All four mixes of strategy and floor rule must reach the full 38 units. The assertion on pass 0
// keeps the test meaningful: if the fixture ever became easy enough for that pass, it would fail
// instead of passing without the search.
TEST(PackingCompletion, PlacesEveryUnitThatAVerifiedLayoutHolds) {
  struct Case {
    const char* name;
    Strategy strategy;
    bool floorFirst;
  };
  const Case cases[] = {
      {"compact, floor first", Strategy::Compact, true},
      {"compact, depth first", Strategy::Compact, false},
      {"balanced, floor first", Strategy::Balanced, true},
      {"balanced, depth first", Strategy::Balanced, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Project p = palletsCratesDrums();
    p.strategy = c.strategy;
    p.floorFirst = c.floorFirst;
    ASSERT_FALSE(greedyPass(p, 0, nullptr).unplaced.empty());  // the passes alone leave units over
    const Plan plan = packProject(p);
    EXPECT_EQ(plan.placements.size(), 38u);
    EXPECT_TRUE(plan.unplaced.empty());
    EXPECT_TRUE(verifyPlan(p, plan));
    // This only constrains the two floor-first cases; with depth first the rule holds for any
    // layout.
    EXPECT_TRUE(packing_detail::floorFirstHolds(p, plan.placements));
    EXPECT_EQ(packProject(p), plan);  // run after run
  }
}

TEST(PackingCompletion, APlanThePassesCompleteIsLeftAsItIs) {
  Project fewer = palletsCratesDrums();
  fewer.cargo[0].quantity = 10;  // pallets, crates and drums all fit as the passes lay them
  Project deep = testing::projectWith({testing::boxRow("a", 120, 80, 100), testing::boxRow("b", 60, 40, 50)},
                                      testing::body(600, 240, 250));
  deep.cargo[0].quantity = 6;
  deep.cargo[1].quantity = 10;
  deep.floorFirst = false;
  for (const Project& p : {fewer, deep}) {
    SCOPED_TRACE(p.cargo.size());
    int reports = 0;
    PackOptions options;
    // Counts the progress reports of the search, so zero means that it made no attempt.
    options.progress = [&](std::int64_t) { ++reports; };
    const Plan plan = packProject(p, options);
    EXPECT_EQ(reports, 0);
    ASSERT_TRUE(plan.unplaced.empty());
    const PassResult pass = greedyPass(p, 0, nullptr);
    EXPECT_EQ(plan.placements, pass.placements);  // pass 0 as it was, byte for byte
  }
}

// One-box rows of cartons loaded straight through a door narrower than the
// body, more than it holds: the constructions are turned rows, and the
// passes that repeat a known pass or fall behind the kept plan stop early.
Project cartonsThroughANarrowDoor(int units, double bodyLength, bool floorFirst) {
  std::vector<CargoItem> rows;
  // The fixed seed gives the same cartons run after run; the unsigned arithmetic wraps at 32 bits
  // by definition.
  std::uint32_t seed = 11;
  auto next = [&seed](int lo, int hi) {
    seed = seed * 1664525u + 1013904223u;
    // Drops the low 8 bits, which repeat with short periods in a generator of this kind. The
    // result includes both ends: next(20, 50) takes a remainder of 0 to 30 and adds 20.
    return lo + static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(hi - lo + 1));
  };
  for (int r = 0; r < units; ++r) {
    CargoItem row = testing::boxRow("c" + std::to_string(r), next(20, 50), next(20, 50), next(20, 50));
    row.weight = static_cast<double>(next(5, 40));
    // Rows 0, 3, 6 and so on must stay upright; the rest may be turned on any side.
    row.upright = r % 3 == 0;
    rows.push_back(row);
  }
  Project p = testing::projectWith(rows, testing::body(bodyLength, 235, 240));
  // The body is 235 wide, so 35 of its width lies outside the opening and some floor positions
  // cannot be fed straight in.
  p.equipment.doorWidth = 200;
  p.loadingMode = LoadingMode::Straight;
  p.floorFirst = floorFirst;
  return p;
}

TEST(PackingCompletion, PassesCutShortGiveThePlanOfPassesRunToTheirEnd) {
  struct Case {
    const char* name;
    Project project;
  };
  Project depthFirst = palletsCratesDrums();
  depthFirst.floorFirst = false;
  const Case cases[] = {
      {"cartons through a narrow door", cartonsThroughANarrowDoor(90, 240, true)},
      {"cartons through a narrow door, depth first", cartonsThroughANarrowDoor(90, 120, false)},
      {"pallets, crates and drums", palletsCratesDrums()},
      {"pallets, crates and drums, depth first", depthFirst},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Project& p = c.project;
    // What the passes keep, and what each of them gave.
    PackOptions passesAlone;
    // Gives the best plan of the passes alone, which is the starting point handed to the search.
    passesAlone.completion = false;
    const Plan passes = packProject(p, passesAlone);
    ASSERT_FALSE(passes.unplaced.empty());
    const PassResult kept{passes.placements, passes.unplaced};
    std::map<int, PassResult> known;
    for (const int pass : {0, 3, 1, 2}) {
      // Pass 3 belongs to floor first only. This selection must match the pass list in the
      // settings below, so that each listed pass has its known result.
      if (pass != 3 || p.floorFirst) known.emplace(pass, greedyPass(p, pass, nullptr));
    }
    auto complete = [&](bool cutoffs, std::int64_t& attempts, std::int64_t& cutShort) {
      packing_detail::CompletionSettings settings;
      settings.passes = p.floorFirst ? std::vector<int>{0, 3, 1, 2} : std::vector<int>{0, 1, 2};
      // Each report overwrites the last, so the variable ends up holding the final count of
      // attempts.
      settings.progress = [&](std::int64_t n) { attempts = n; };
      // The settings hold a pointer, so the map must outlive the call.
      settings.knownPasses = &known;
      settings.cutoffs = cutoffs;
      settings.cutShort = &cutShort;
      return packing_detail::completePacking(p, kept, settings);
    };
    std::int64_t fullAttempts = 0, fastAttempts = 0, fullCut = 0, fastCut = 0;
    const PassResult full = complete(false, fullAttempts, fullCut);
    const PassResult fast = complete(true, fastAttempts, fastCut);
    EXPECT_EQ(fast, full);
    // A pass that is cut short still counts as an attempt, so cutoffs must not change the number.
    EXPECT_EQ(fastAttempts, fullAttempts);
    EXPECT_EQ(fullCut, 0);
    EXPECT_GT(fastCut, 0);  // the cutoffs were met
    const Plan plan = packProject(p);  // the packer's own run takes the cutoffs
    EXPECT_EQ(plan.placements, full.placements);
    EXPECT_EQ(plan.unplaced, full.unplaced);
  }
}

TEST(PackingCompletion, FloorFirstHoldsOnlyWhenNoStackedUnitCouldStandOnTheFloor) {
  using testing::unitOf;
  const CargoItem a = testing::boxRow("a", 100, 100, 50);
  struct Case {
    const char* name;
    double bodyLength;
    bool floorFirst;
    bool holds;
  };
  const Case cases[] = {
      {"free floor beside the stack", 300, true, false},
      {"no floor left", 200, true, true},
      {"depth first asks nothing", 300, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CargoItem row = a;
    row.quantity = 3;
    Project p = testing::projectWith({row}, testing::body(c.bodyLength, 100, 200));
    p.floorFirst = c.floorFirst;
    // Units of 100x100x50: one on the floor, one on top of it and one beside it. A body 300 long
    // has free floor from 200 to 300, where the stacked unit could stand; one 200 long has none.
    const std::vector<Placement> placements{unitOf(row, 1, 0, 0, 0), unitOf(row, 2, 0, 0, 50), unitOf(row, 3, 100, 0, 0)};
    EXPECT_EQ(packing_detail::floorFirstHolds(p, placements), c.holds);
  }
}

}  // namespace
}  // namespace qb::engine
