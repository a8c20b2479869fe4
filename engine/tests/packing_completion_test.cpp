#include "../src/packing_completion.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace qb::engine
