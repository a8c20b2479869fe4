/*
 * Checks how placed units are put into a loading order and whether each can be fed straight
 * through the door. The corridor tests call straightFeedClear and the straight_feed helpers on
 * single units, with positions worked out against the door, the roof and the units already loaded.
 * The order tests pass whole lists to buildLoadingOrder, which sorts the list in place, numbers
 * the steps from 1 and returns nothing on success, or returns a message and leaves the list as it
 * was. Up to 500 units the order is worked out afresh; above that the stored steps decide.
 * straightFeedOrder is also called directly and hands back the ordered list or an error.
 */
#include "packing/loading_order.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "packing/straight_feed.hpp"
#include "geometry_fixtures.hpp"

namespace qb::engine {
namespace {

using testing::body;
using testing::boxRow;
using testing::projectWith;
using testing::unit;

Equipment doorBody(double length, double width, double height, double doorWidth, double doorHeight) {
  Equipment e = body(length, width, height);
  e.doorWidth = doorWidth;
  e.doorHeight = doorHeight;
  return e;
}

// Joins id and new step in list order, such as "a:3@1", so one comparison covers both the sorting
// and the numbering.
std::vector<std::string> idsInOrder(const std::vector<Placement>& units) {
  std::vector<std::string> ids;
  for (const Placement& p : units) ids.push_back(p.unitId + "@" + std::to_string(p.step));
  return ids;
}

TEST(StraightFeedClear, DoorRoofAndCorridor) {
  const CargoItem row = boxRow("a", 100, 100, 100);
  const RowsById rows(std::span<const CargoItem>(&row, 1));
  struct Case {
    const char* name;
    Equipment body;
    Placement u;
    std::vector<Placement> loaded;
    double lift, door, ceiling;
    bool clear;
  };
  // The 228 cm door is centred in the 244 cm width, which leaves (244 − 228) / 2 = 8 cm on each
  // side: the opening runs from y = 8 to y = 236.
  const Equipment wide = doorBody(1200, 244, 259, 228, 250);
  // The three numbers after the loaded units are lift, door clearance and ceiling clearance. With
  // a door clearance of 1 the opening starts at y = 9, so y = 8 no longer passes. A 200 cm unit
  // lifted by 10 needs 210, which fits under the 250 door but not under a 215 roof with 6 cm kept
  // free, as 209 is left. At lift 10 a 100 cm unit sweeps z 0 to 110: a unit starting at 105 is
  // hit, one starting at 110 only touches.
  const Case cases[] = {
      {"outside the opening at y = 0", wide, unit("a", 1, 0, 0, 0, 100, 100, 100), {}, 0, 0, 0, false},
      {"at the opening's edge y = 8", wide, unit("a", 1, 0, 8, 0, 100, 100, 100), {}, 0, 0, 0, true},
      {"door clearance narrows the opening", wide, unit("a", 1, 0, 8, 0, 100, 100, 100), {}, 0, 1, 0, false},
      {"200 cm plus lift 10 under a 250 cm door", wide, unit("a", 1, 0, 20, 0, 100, 100, 200), {}, 10, 0, 0, true},
      {"the same on a 50 cm unit", wide, unit("a", 1, 0, 20, 50, 100, 100, 200), {}, 10, 0, 0, false},
      {"ceiling clearance lowers the roof", doorBody(1200, 244, 215, 244, 250), unit("a", 1, 0, 20, 0, 100, 100, 200),
       {}, 10, 0, 6, false},
      {"a loaded unit nearer the door in the corridor", wide, unit("a", 1, 0, 20, 0, 100, 100, 100),
       {unit("a", 2, 500, 20, 0, 100, 100, 100)}, 0, 0, 0, false},
      {"a loaded unit behind it", wide, unit("a", 1, 500, 20, 0, 100, 100, 100),
       {unit("a", 2, 0, 20, 0, 100, 100, 100)}, 0, 0, 0, true},
      {"a loaded unit beside the corridor", wide, unit("a", 1, 0, 20, 0, 100, 100, 100),
       {unit("a", 2, 500, 120, 0, 100, 100, 100)}, 0, 0, 0, true},
      {"a loaded unit under it", wide, unit("a", 1, 0, 20, 100, 100, 100, 100),
       {unit("a", 2, 0, 20, 0, 100, 100, 100)}, 0, 0, 0, true},
      // The swept box rises from the unit's floor: the lift does not carry it
      // over a unit that stands in its way at its own level.
      {"lift does not clear a low unit in the corridor", wide, unit("a", 1, 0, 20, 0, 100, 100, 100),
       {unit("a", 2, 500, 20, 0, 100, 100, 5)}, 10, 0, 0, false},
      {"a unit above the lifted corridor", wide, unit("a", 1, 0, 20, 0, 100, 100, 100),
       {unit("a", 2, 500, 20, 110, 100, 100, 100)}, 10, 0, 0, true},
      {"lift reaches a unit just above", wide, unit("a", 1, 0, 20, 0, 100, 100, 100),
       {unit("a", 2, 500, 20, 105, 100, 100, 100)}, 10, 0, 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(straightFeedClear(c.u, row, c.body, c.loaded, rows, c.lift, c.door, c.ceiling), c.clear) << c.name;
  }
}

TEST(StraightFeedClear, GapKeptAcross) {
  const CargoItem row = boxRow("a", 100, 100, 100);
  const RowsById rows(std::span<const CargoItem>(&row, 1));
  Equipment b = body(1200, 244, 259, 5);
  // The loaded unit starts at y = 103, 3 cm beside the corridor that ends at y = 100. That is too
  // close for a gap of 5 and enough for a gap of 2.
  const std::vector<Placement> beside = {unit("a", 2, 500, 103, 0, 100, 100, 100)};
  EXPECT_FALSE(straightFeedClear(unit("a", 1, 0, 0, 0, 100, 100, 100), row, b, beside, rows));
  b.gap = 2;
  EXPECT_TRUE(straightFeedClear(unit("a", 1, 0, 0, 0, 100, 100, 100), row, b, beside, rows));
}

// The packer leaves out the top corners that a loaded unit seals. A sealed
// corner must have no free corridor whatever stands there (more than 4 ε
// long and wide), whatever the lift and the gap; the edges are put on and
// about the tolerance, where the test can go wrong.
TEST(StraightFeedClear, SealedTopCornersHaveNoFreeCorridor) {
  std::uint32_t seed = 11;
  auto pick = [&seed](int n) {
    // Unsigned arithmetic wraps around by definition, so overflow is harmless here. The lowest 8
    // bits are dropped because in such a generator they repeat after short cycles.
    seed = seed * 1664525u + 1013904223u;
    return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(n));
  };
  // Half an epsilon stays within the tolerance, while 1.5 and 3 lie outside it, on both sides of
  // each round value.
  const double offsets[] = {0, 0.5 * kEpsilon, -0.5 * kEpsilon, 1.5 * kEpsilon, -1.5 * kEpsilon, 3 * kEpsilon, -3 * kEpsilon};
  auto at = [&](int tens) { return 10.0 * pick(tens) + offsets[pick(7)]; };
  auto size = [&](int tens) { return 10.0 * (1 + pick(tens)) + offsets[pick(7)]; };
  const CargoItem row = boxRow("a", 10, 10, 10);
  // The smallest unit is 4.5 ε long and wide, just above the 4 ε from which the rule holds; the
  // others are a cube, a tall narrow unit and a broad flat one.
  const OrientedSize standing[] = {{4.5 * kEpsilon, 4.5 * kEpsilon, 2.5 * kEpsilon, std::nullopt, std::nullopt},
                                   {10, 10, 10, std::nullopt, std::nullopt},
                                   {35, 5, 60, std::nullopt, std::nullopt},
                                   {200, 150, 5, std::nullopt, std::nullopt}};
  int sealed = 0;
  for (int trial = 0; trial < 20000; ++trial) {
    // The last term keeps the gap from going below zero: with pick(3) at 0 and an offset of −3 ε
    // the sum is exactly 0. About a third of the trials have no gap at all.
    const Equipment b = body(400, 240, 260, pick(3) == 0 ? 0 : pick(3) + offsets[pick(7)] + 3 * kEpsilon);
    const Placement u = unit("a", 1, at(20), at(12), at(3), size(6), size(4), size(3));
    const Placement q = unit("a", 2, at(24), at(12), at(4), size(8), size(5), size(6));
    const std::uint8_t bits = straight_feed::sealedTopCorners(u, q, row, b);
    // Bit k stands for one top corner of u: 1 in k means the end at larger x, 2 the side at larger
    // y. Corner 3 is therefore at x + length and y + width.
    for (unsigned k = 0; k < 4; ++k) {
      if ((bits & (1u << k)) == 0) continue;
      ++sealed;
      for (const OrientedSize& o : standing) {
        for (const double lift : {0.0, 7.0}) {
          // The unit is put on top of u with its own corner flush with the sealed one. At the far
          // end it therefore starts at the end of u less its own length, and may reach back beyond
          // u if it is longer.
          Placement c = unit("a", 3, (k & 1) != 0 ? u.x + u.length - o.length : u.x,
                             (k & 2) != 0 ? u.y + u.width - o.width : u.y, u.z + u.height, o.length, o.width, o.height);
          EXPECT_TRUE(straight_feed::standsInCorridor(straight_feed::sweptBox(c, b, lift), q, row, b.gap))
              << "trial " << trial << ", corner " << k << ", unit " << o.length << " x " << o.width << " x " << o.height;
        }
      }
    }
  }
  // Guards against a test that passes because hardly any corner was sealed and the inner checks
  // never ran.
  EXPECT_GT(sealed, 1000);
}

class LoadingOrderTest : public ::testing::Test {
 protected:
  void SetUp() override { project = projectWith({boxRow("a", 100, 100, 100)}, body(1200, 240, 260)); }
  std::optional<Message> order(std::vector<Placement>& units) {
    // Built anew on each call because tests may replace the project between calls.
    const RowsById rows(project.cargo);
    return buildLoadingOrder(units, rows, project, 0);
  }
  Project project;
};

TEST_F(LoadingOrderTest, BackFirstSupportsBeforeStacks) {
  // Two floor boxes at x = 0 and x = 120, one stacked on the first; any list
  // order and any stale steps give the same order.
  std::vector<Placement> base = {unit("a", 1, 120, 0, 0, 100, 100, 100), unit("a", 2, 0, 0, 100, 100, 100, 100),
                                 unit("a", 3, 0, 0, 0, 100, 100, 100)};
  // next_permutation reaches all 3! = 6 orders only when it starts from the sorted one, and it
  // needs the same comparison as the sort.
  std::sort(base.begin(), base.end(), [](const Placement& a, const Placement& b) { return a.unitId < b.unitId; });
  do {
    std::vector<Placement> units = base;
    // Equal steps hold no usable order, so the result has to come from the positions.
    for (Placement& p : units) p.step = 7;
    ASSERT_EQ(order(units), std::nullopt);
    // The stacked a:2 comes before the floor box a:1: the smaller x counts first, and height
    // decides only among units at the same x.
    EXPECT_EQ(idsInOrder(units), (std::vector<std::string>{"a:3@1", "a:2@2", "a:1@3"}));
  } while (std::next_permutation(base.begin(), base.end(),
                                 [](const Placement& a, const Placement& b) { return a.unitId < b.unitId; }));
}

TEST_F(LoadingOrderTest, TiesGoLowestThenNearestTheWall) {
  std::vector<Placement> units = {unit("a", 1, 0, 120, 0, 100, 100, 100), unit("a", 2, 0, 0, 0, 100, 100, 100),
                                  unit("a", 3, 0, 120, 100, 100, 100, 100)};
  ASSERT_EQ(order(units), std::nullopt);
  // All three have x = 0. The floor boxes go first, the one at y = 0 ahead of the one at y = 120,
  // and the stacked box follows its support.
  EXPECT_EQ(idsInOrder(units), (std::vector<std::string>{"a:2@1", "a:1@2", "a:3@3"}));
}

TEST_F(LoadingOrderTest, UnsupportedUnitHasNoOrderAndLeavesUnitsAlone) {
  // The second box floats at z = 50 with nothing below it.
  std::vector<Placement> units = {unit("a", 1, 0, 0, 0, 100, 100, 100), unit("a", 2, 300, 0, 50, 100, 100, 100)};
  const std::vector<Placement> before = units;
  const std::optional<Message> message = order(units);
  ASSERT_TRUE(message.has_value());
  EXPECT_EQ(message->id, MessageId::LoadingSequenceSupportMissing);
  EXPECT_EQ(units, before);
}

TEST_F(LoadingOrderTest, StraightModeLoadsTheDeeperUnitFirst) {
  project.loadingMode = LoadingMode::Straight;
  // Same corridor; the one at x = 500 has the larger x but blocks nothing.
  std::vector<Placement> units = {unit("a", 1, 500, 0, 0, 100, 100, 100), unit("a", 2, 0, 0, 0, 100, 100, 100)};
  ASSERT_EQ(order(units), std::nullopt);
  EXPECT_EQ(idsInOrder(units), (std::vector<std::string>{"a:2@1", "a:1@2"}));

  // A stacked unit whose top plus the lift exceeds the door has no order.
  project.handlingLift = 70;
  std::vector<Placement> tall = {unit("a", 1, 0, 0, 0, 100, 100, 100), unit("a", 2, 0, 0, 100, 100, 100, 100)};
  const std::optional<Message> message = order(tall);
  ASSERT_TRUE(message.has_value());
  EXPECT_EQ(message->id, MessageId::StraightFeedSequenceNotFound);
}

TEST_F(LoadingOrderTest, StraightFeedOrderTakesTheSmallestXAmongTheClear) {
  const RowsById rows(project.cargo);
  std::vector<Placement> units = {unit("a", 1, 200, 0, 0, 100, 100, 100), unit("a", 2, 0, 120, 0, 100, 100, 100),
                                  unit("a", 3, 0, 0, 0, 100, 100, 100)};
  // Called directly, so the search runs whatever loading mode the project has.
  auto ordered = straightFeedOrder(units, rows, project.equipment, project);
  ASSERT_TRUE(ordered);
  // a:1 has to wait: once at x = 200 it would stand in the corridor of a:3, which covers the same
  // y range. Between the two at x = 0 the smaller y goes first.
  EXPECT_EQ(idsInOrder(ordered.value()), (std::vector<std::string>{"a:3@1", "a:2@2", "a:1@3"}));
}

TEST_F(LoadingOrderTest, ARollInACradleComesAfterBothRollsBelow) {
  const CargoItem roll = testing::rollRow("r", 100, 200);
  project = projectWith({roll}, body(1200, 240, 260));
  // Touching lower rolls along X at y = 0 and y = 100; the upper one rests on
  // both (centres 100 apart).
  std::vector<Placement> units = {testing::lyingRoll(roll, 3, Axis::X, 0, 50, std::sqrt(7500.0)),
                                  testing::lyingRoll(roll, 2, Axis::X, 0, 100, 0),
                                  testing::lyingRoll(roll, 1, Axis::X, 0, 0, 0)};
  ASSERT_EQ(order(units), std::nullopt);
  EXPECT_EQ(idsInOrder(units), (std::vector<std::string>{"r:1@1", "r:2@2", "r:3@3"}));
  // Without the second lower roll the upper one has no support.
  units.erase(units.begin() + 1);
  EXPECT_NE(order(units), std::nullopt);
}

// A lying roll and a low box beside it: the box, though deeper, stands in
// the roll's corridor, while the roll's round side leaves the box's corridor
// free, so only roll-then-box feeds.
class RollAndBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    project = projectWith({roll, box}, body(300, 100, 100));
    project.loadingMode = LoadingMode::Straight;
  }
  std::vector<Placement> layout() const {
    // The box covers x 50 to 130 and y 59 to 89, the roll x 100 to 200 and y 0 to 60, so their
    // outlines share 1 cm across. At the box's height of 20 the roll, of radius 30 and centred at
    // y = 30, reaches only y = 30 + √(30² − 10²) ≈ 58.3, short of 59. The box can thus pass the
    // roll, but the roll's full width of 60 cannot pass the box.
    return {testing::unitOf(box, 1, 50, 59, 0), testing::lyingRoll(roll, 1, Axis::X, 100, 0, 0)};
  }
  const CargoItem roll = testing::rollRow("r", 60, 100);
  const CargoItem box = boxRow("b", 80, 30, 20);
  Project project;
};

TEST_F(RollAndBoxTest, TheRollGoesFirstWhateverTheListOrder) {
  const RowsById rows(project.cargo);
  // Taking the smallest x first would pick the box at x = 50 and leave the roll shut out, in
  // either list order.
  for (const bool reversed : {false, true}) {
    std::vector<Placement> units = layout();
    if (reversed) std::reverse(units.begin(), units.end());
    auto ordered = straightFeedOrder(units, rows, project.equipment, project);
    ASSERT_TRUE(ordered) << reversed;
    EXPECT_EQ(idsInOrder(ordered.value()), (std::vector<std::string>{"r:1@1", "b:1@2"}));
    ASSERT_EQ(buildLoadingOrder(units, rows, project, 0), std::nullopt) << reversed;
    EXPECT_EQ(idsInOrder(units), (std::vector<std::string>{"r:1@1", "b:1@2"}));
  }
}

TEST_F(RollAndBoxTest, ALayoutWithNoFeedOrderIsStillRefused) {
  // A box taller than the door beside the pair: the first search stalls on
  // the roll, the second on the tall box.
  const RowsById rows(project.cargo);
  std::vector<Placement> units = layout();
  // At 101 high it is 1 cm taller than the 100 cm body, so no order can bring it in.
  units.push_back(unit("b", 2, 220, 0, 0, 80, 30, 101));
  const std::vector<Placement> before = units;
  auto ordered = straightFeedOrder(units, rows, project.equipment, project);
  ASSERT_FALSE(ordered);
  EXPECT_EQ(ordered.error().id, MessageId::StraightFeedSequenceNotFound);
  // The exact wording is compared, so a change to the message text has to be made here too.
  EXPECT_EQ(renderEnglish(ordered.error()), "Direct delivery sequence through the door not found.");
  const std::optional<Message> message = buildLoadingOrder(units, rows, project, 0);
  ASSERT_TRUE(message.has_value());
  EXPECT_EQ(message->id, MessageId::StraightFeedSequenceNotFound);
  // Neither of the two failed calls may have moved a unit or changed a step.
  EXPECT_EQ(units, before);
}

// Above 500 units the stored order is kept and only checked.
class LargeLoadingOrderTest : public ::testing::Test {
 protected:
  // 600 boxes of 20 cm: a floor of 30 × 10 and a second layer on top.
  void SetUp() override {
    CargoItem row = boxRow("a", 20, 20, 20);
    row.quantity = 600;
    project = projectWith({row}, body(600, 200, 100));
    for (int k = 0; k < 600; ++k) {
      // Integer division splits k into layer, row and place: k = 331 gives slot 31, so x = 20, y =
      // 20 and z = 20. A layer of 30 × 10 boxes fills the 600 × 200 floor exactly.
      const int slot = k % 300;
      units.push_back(unit("a", k + 1, 20.0 * (slot % 30), 20.0 * (slot / 30), 20.0 * (k / 300), 20, 20, 20));
      units.back().step = 2 * (k + 1);  // gaps in the numbering are renumbered
    }
  }
  Project project;
  std::vector<Placement> units;
};

TEST_F(LargeLoadingOrderTest, KeepsTheStoredOrderAndRenumbers) {
  std::vector<Placement> list = units;
  // The list is turned round but each unit keeps its step, so only sorting by step can restore the
  // order of units.
  std::reverse(list.begin(), list.end());
  const RowsById rows(project.cargo);
  ASSERT_EQ(buildLoadingOrder(list, rows, project, 0), std::nullopt);
  // Stops here on a wrong count, since the loop uses the same index for both lists.
  ASSERT_EQ(list.size(), 600u);
  for (std::size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].unitId, units[i].unitId);
    EXPECT_EQ(list[i].step, static_cast<std::int64_t>(i) + 1);
  }
}

TEST_F(LargeLoadingOrderTest, AUnitBeforeItsSupportIsRefusedWithTheRenderedMessage) {
  // The stored steps are even and start at 2, so step 1 is free and puts this unit ahead of its
  // support without a tie.
  units[300].step = 1;  // on top of unit 1, now loaded first
  const RowsById rows(project.cargo);
  const std::optional<Message> message = buildLoadingOrder(units, rows, project, 0);
  ASSERT_TRUE(message.has_value());
  EXPECT_EQ(message->id, MessageId::LargeLayoutNeedsNewSupportOrder);
  EXPECT_TRUE(definition(message->id).rendered);
}

TEST_F(LoadingOrderTest, CheckpointRunsFirstAndMayCancel) {
  std::vector<Placement> units = {unit("a", 1, 0, 0, 0, 100, 100, 100)};
  const RowsById rows(project.cargo);
  int calls = 0;
  // One unit gives exactly one call, so an added checkpoint would show up here.
  EXPECT_EQ(buildLoadingOrder(units, rows, project, 0, [&] { ++calls; }), std::nullopt);
  EXPECT_EQ(calls, 1);
  // What the checkpoint throws must reach the caller as it is and not be turned into a message.
  EXPECT_THROW(buildLoadingOrder(units, rows, project, 0, [] { throw std::runtime_error("cancelled"); }),
               std::runtime_error);
}

}  // namespace
}  // namespace qb::engine
