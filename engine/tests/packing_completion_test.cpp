#include "../src/packing_completion.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "completion_fixtures.hpp"
#include "engine/fingerprint.hpp"
#include "engine/verifier.hpp"
#include "geometry_fixtures.hpp"

namespace qb::engine {
namespace {

using testing::palletsCratesDrums;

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
    options.progress = [&](std::int64_t) { ++reports; };
    const Plan plan = packProject(p, options);
    EXPECT_EQ(reports, 0);
    ASSERT_TRUE(plan.unplaced.empty());
    const PassResult pass = greedyPass(p, 0, nullptr);
    EXPECT_EQ(plan.placements, pass.placements);  // pass 0 as it was, byte for byte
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
    const std::vector<Placement> placements{unitOf(row, 1, 0, 0, 0), unitOf(row, 2, 0, 0, 50), unitOf(row, 3, 100, 0, 0)};
    EXPECT_EQ(packing_detail::floorFirstHolds(p, placements), c.holds);
  }
}

}  // namespace
}  // namespace qb::engine
