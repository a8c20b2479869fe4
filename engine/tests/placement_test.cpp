/*
 * Tests whether a single unit may stand at a given place, from the outer checks to the combined
 * one. withinBody compares a box with the body, its clearances and the door; placementRules
 * applies unloading groups and top load limits against the units already placed; fitsAt is tried
 * for body, collision, gap and support together. Lengths get a small tolerance, which the cases
 * bracket by accepting 0.0009 or less and refusing 0.002. A randomized test compares the group
 * rules with a slower restatement built on supportingUnits.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <vector>

#include "geometry/geometry.hpp"
#include "geometry_fixtures.hpp"

namespace {

using namespace qb::engine;
using namespace qb::engine::testing;

// Each box is tried in both loading modes, and the answer must not depend on the mode.
TEST(WithinBody, BodyClearancesAndDoor) {
  Equipment van = body(400, 200, 260);
  // Narrower and lower than the body (200 × 260), so a box can fit inside and still be refused
  // because it would not pass the door.
  van.doorWidth = 180;
  van.doorHeight = 228;
  struct Case {
    const char* name;
    Placement box;
    std::optional<Clearances> clearances;
    bool inside;
  };
  // Walls 5, ceiling 10, door 4, as the cases show: the far wall limit is 200 - 5 = 195, the
  // ceiling limit 260 - 10 = 250. The door loses its clearance on both sides, 180 - 8 = 172, but
  // in height just at the top, 228 - 4 = 224.
  const Clearances gaps{5, 10, 4};
  const Case cases[] = {
      {"in a corner", unit("a", 1, 0, 0, 0, 100, 100, 100), std::nullopt, true},
      {"against the door end", unit("a", 1, 300, 100, 0, 100, 100, 100), std::nullopt, true},
      {"0.0009 past the end", unit("a", 1, 300.0009, 0, 0, 100, 100, 100), std::nullopt, true},
      {"0.002 past the end", unit("a", 1, 300.002, 0, 0, 100, 100, 100), std::nullopt, false},
      {"below the floor", unit("a", 1, 0, 0, -0.002, 100, 100, 100), std::nullopt, false},
      {"taller than the door", unit("a", 1, 0, 0, 0, 100, 100, 230), std::nullopt, false},
      {"as tall as the door", unit("a", 1, 0, 0, 0, 100, 100, 228), std::nullopt, true},
      {"wider than the door", unit("a", 1, 0, 0, 0, 100, 181, 100), std::nullopt, false},
      {"inside the wall clearance", unit("a", 1, 5, 5, 0, 100, 100, 100), gaps, true},
      {"into the wall clearance", unit("a", 1, 4, 5, 0, 100, 100, 100), gaps, false},
      {"into the far wall clearance", unit("a", 1, 5, 95.002, 0, 100, 100, 100), gaps, false},
      {"up to the ceiling clearance", unit("a", 1, 5, 5, 26, 100, 100, 224), gaps, true},
      {"into the ceiling clearance", unit("a", 1, 5, 5, 26.002, 100, 100, 224), gaps, false},
      {"door less both sides", unit("a", 1, 5, 5, 0, 100, 172, 100), gaps, true},
      {"door less both sides, too wide", unit("a", 1, 5, 5, 0, 100, 172.002, 100), gaps, false},
      {"door less the top", unit("a", 1, 5, 5, 0, 100, 100, 224.002), gaps, false},
  };
  for (const Case& c : cases) {
    for (const LoadingMode mode : {LoadingMode::Geometry, LoadingMode::Straight}) {
      Project project = projectWith({}, van);
      project.clearances = c.clearances;
      project.loadingMode = mode;
      EXPECT_EQ(withinBody(c.box, van, project), c.inside) << c.name << " " << toText(mode);
    }
  }
}

// A vehicle of boxes 100 x 100 x 100 with rows per unloading group and limit.
class RulesTest : public ::testing::Test {
 protected:
  RulesTest() {
    for (const std::int64_t group : {0, 1, 2, 3}) {
      CargoItem row = boxRow("g" + std::to_string(group), 100, 100, 100);
      // Row g0 keeps its group unset, unlike the row "zero" below, which states 0.
      if (group != 0) row.unloadOrder = group;
      rows_.push_back(row);
    }
    CargoItem unset = boxRow("zero", 100, 100, 100);
    unset.unloadOrder = 0;  // the same as no group
    rows_.push_back(unset);
    CargoItem limited = boxRow("limited", 100, 100, 100);
    // The field is an optional inside an optional: the outer one tells whether a limit is stated,
    // the inner one holds it.
    limited.maxTopLoad.emplace(100.0);
    rows_.push_back(limited);
    CargoItem unlimited = boxRow("unlimited", 100, 100, 100);
    // emplace fills the outer optional with an empty inner one. Plain assignment of nullopt would
    // clear the outer one, and the row would be the same as one with no entry.
    unlimited.maxTopLoad.emplace(std::nullopt);  // null: no limit
    rows_.push_back(unlimited);
    for (const double w : {40.0, 40.0005, 40.002}) {
      // to_string writes six decimals, so the ids are w40.000000, w40.000500 and w40.002000; the
      // top load cases name them in that form.
      CargoItem row = boxRow("w" + std::to_string(w), 100, 100, 100);
      row.weight = w;
      rows_.push_back(row);
    }
    CargoItem unknown = boxRow("unknown", 100, 100, 100);
    unknown.weight = std::nullopt;
    rows_.push_back(unknown);
    CargoItem heavy = boxRow("heavy", 100, 100, 100);
    heavy.weight = 60.0;
    rows_.push_back(heavy);
    // Not numbers: records built in code can hold them, JSON cannot.
    CargoItem nanWeight = boxRow("nan weight", 100, 100, 100);
    nanWeight.weight = std::numeric_limits<double>::quiet_NaN();
    rows_.push_back(nanWeight);
    CargoItem nanLimit = boxRow("nan limit", 100, 100, 100);
    nanLimit.maxTopLoad.emplace(std::numeric_limits<double>::quiet_NaN());
    rows_.push_back(nanLimit);
    // find hands out pointers to rows, so the list is completed before it is indexed and left
    // alone afterwards.
    index_ = RowsById(rows_);
  }
  // The candidate's row must be in the index, because the result of find is dereferenced
  // unchecked.
  bool rules(const Placement& p, const std::vector<Placement>& units) const {
    return placementRules(p, *index_.find(p.cargoId), units, index_);
  }
  static Placement at(const std::string& row, int n, double x, double y, double z) {
    return unit(row, n, x, y, z, 100, 100, 100);
  }

  std::vector<CargoItem> rows_;
  RowsById index_;
};

// The door lies towards larger x. A unit may not have one that leaves later between it and the
// door, whichever of the two is placed first. Only overlap in both Y and Z beyond the tolerance
// counts as being in the way.
TEST_F(RulesTest, CorridorTowardsTheDoor) {
  struct Case {
    const char* name;
    Placement candidate;
    std::vector<Placement> units;
    bool accepted;
  };
  const Case cases[] = {
      {"group 1 with group 3 between it and the door", at("g1", 1, 0, 0, 0), {at("g3", 1, 200, 0, 0)}, false},
      {"group 3 beside it in Y", at("g1", 1, 0, 0, 0), {at("g3", 1, 200, 100, 0)}, true},
      {"group 3 overlapping it in Y by 0.0009", at("g1", 1, 0, 0, 0), {at("g3", 1, 200, 99.9991, 0)}, true},
      {"group 3 overlapping it in Y by 0.002", at("g1", 1, 0, 0, 0), {at("g3", 1, 200, 99.998, 0)}, false},
      {"group 3 above its corridor", at("g1", 1, 0, 0, 0), {at("g3", 1, 200, 0, 100)}, true},
      {"group 3 behind it", at("g1", 1, 200, 0, 0), {at("g3", 1, 0, 0, 0)}, true},
      {"candidate of group 3 in front of group 1", at("g3", 1, 200, 0, 0), {at("g1", 1, 0, 0, 0)}, false},
      {"no group leaves last", at("g1", 1, 0, 0, 0), {at("g0", 1, 200, 0, 0)}, false},
      {"group 0 is no group", at("zero", 1, 0, 0, 0), {at("g0", 1, 200, 0, 0)}, true},
      {"same group", at("g2", 1, 0, 0, 0), {at("g2", 2, 200, 0, 0)}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(rules(c.candidate, c.units), c.accepted) << c.name;
}

// A unit may rest on one that leaves later, not on one that leaves earlier, as removing the lower
// one first would take away its support.
TEST_F(RulesTest, NothingRestsOnAUnitThatLeavesEarlier) {
  EXPECT_FALSE(rules(at("g2", 1, 0, 0, 100), {at("g1", 1, 0, 0, 0)}));
  EXPECT_TRUE(rules(at("g1", 1, 0, 0, 100), {at("g2", 1, 0, 0, 0)}));
  // The candidate below counts as well.
  EXPECT_FALSE(rules(at("g1", 1, 0, 0, 0), {at("g2", 1, 0, 0, 100)}));
}

// The load on a limited unit is summed through the whole stack: 60 + 40.0005 is within tolerance
// of 100, 60 + 40.002 is not. An unknown weight anywhere above a limited unit refuses the
// placement, since the sum cannot be known.
TEST_F(RulesTest, TopLoadCountsEverythingAbove) {
  const Placement base = at("limited", 1, 0, 0, 0);
  const Placement heavy = at("heavy", 1, 0, 0, 100);  // 60 kg
  struct Case {
    const char* name;
    Placement candidate;
    std::vector<Placement> units;
    bool accepted;
  };
  const Case cases[] = {
      {"60 + 40 on a limit of 100", at("w40.000000", 1, 0, 0, 200), {base, heavy}, true},
      {"60 + 40.0005", at("w40.000500", 1, 0, 0, 200), {base, heavy}, true},
      {"60 + 40.002", at("w40.002000", 1, 0, 0, 200), {base, heavy}, false},
      {"unknown weight two levels up", at("unknown", 1, 0, 0, 200), {base, heavy}, false},
      {"unknown weight beside it", at("unknown", 1, 100, 0, 0), {base, heavy}, true},
      {"the candidate is the limited unit", at("limited", 1, 0, 0, 0), {heavy, at("w40.002000", 1, 0, 0, 200)}, false},
      {"a null limit is no limit", at("unknown", 1, 0, 0, 100), {at("unlimited", 1, 0, 0, 0)}, true},
      {"a weight that is not a number", at("nan weight", 1, 0, 0, 100), {base}, false},
      {"a limit that is not a number", at("heavy", 1, 0, 0, 100), {at("nan limit", 1, 0, 0, 0)}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(rules(c.candidate, c.units), c.accepted) << c.name;
}

TEST_F(RulesTest, RefusedFrom500PlacedUnitsWhenARuleApplies) {
  // Units spread along a long row, none in the candidate's corridor.
  std::vector<Placement> units;
  // The units stand side by side in Y, starting at 200, so none shares the candidate's strip from
  // 0 to 100 and none rests on another. A refusal can then come from the number of units alone.
  for (int i = 0; i < 499; ++i) units.push_back(unit("g0", i + 1, 0, 200.0 * (i + 1), 0, 100, 100, 100));
  EXPECT_TRUE(rules(at("g1", 1, 0, 0, 0), units));
  EXPECT_TRUE(rules(at("g0", 1, 0, 0, 0), units));
  // The 500th placed unit; the candidate itself is not counted.
  units.push_back(unit("g0", 500, 0, 200.0 * 500, 0, 100, 100, 100));
  EXPECT_FALSE(rules(at("g1", 1, 0, 0, 0), units));  // the candidate's row has a group
  EXPECT_TRUE(rules(at("g0", 1, 0, 0, 0), units));   // no rule anywhere
  // Same places and same candidate as in the accepted call above; just the row of one unit
  // changes.
  units.back().cargoId = "limited";
  EXPECT_FALSE(rules(at("g0", 1, 0, 0, 0), units));  // a placed unit's row has a limit
}

// The unloading-group rules restated over the public support search: a
// reference for the rules' own, faster search of all supports at once.
bool groupRulesByReference(const Placement& candidate, const std::vector<Placement>& units, const RowsById& rows) {
  const auto group = [&](const Placement& p) { return unloadGroup(*rows.find(p.cargoId)); };
  for (const Placement& q : units) {
    const bool corridor =
        std::min(candidate.y + candidate.width, q.y + q.width) - std::max(candidate.y, q.y) > kEpsilon &&
        std::min(candidate.z + candidate.height, q.z + q.height) - std::max(candidate.z, q.z) > kEpsilon;
    // Both directions are tested: a later group on the door side of the candidate, and the
    // candidate on the door side of an earlier group. Subtracting the tolerance keeps a unit that
    // overlaps by a hair counted as in front.
    if (corridor && ((group(candidate) < group(q) && q.x >= candidate.x + candidate.length - kEpsilon) ||
                     (group(q) < group(candidate) && candidate.x >= q.x + q.length - kEpsilon))) {
      return false;
    }
  }
  std::vector<Placement> all = units;
  all.push_back(candidate);
  // Units placed before are examined again as well, since the candidate may have become a support
  // for something above it.
  for (std::size_t i = 0; i < all.size(); ++i) {
    std::vector<Placement> others = all;
    // erase keeps the order of the rest, which matters where two holders tie. The support search
    // returns positions in this shortened list, hence others[s] below and not all[s].
    others.erase(others.begin() + static_cast<std::ptrdiff_t>(i));
    for (const std::size_t s : supportingUnits(all[i], *rows.find(all[i].cargoId), others, rows)) {
      if (group(others[s]) < group(all[i])) return false;
    }
  }
  return true;
}

// No row is given a top load limit, and a round places at most 6 × 3 × 2 = 36 units, far below
// 500, so the verdict comes from the group rules alone.
TEST(PlacementRules, AgreeWithTheSupportSearchOnMixedStacks) {
  std::vector<CargoItem> cargo;
  const char* shapes[] = {"big", "small", "drum", "cup"};
  for (const char* shape : shapes) {
    for (const std::int64_t group : {0, 1, 2}) {
      const std::string id = std::string(shape) + std::to_string(group);
      const std::string kind(shape);
      CargoItem row = kind == "big"     ? boxRow(id, 100, 100, 50)
                      : kind == "small" ? boxRow(id, 60, 60, 50)
                      : kind == "drum"  ? cylinderRow(id, 100, 50, CylinderKind::Bucket)
                                        : cylinderRow(id, 60, 50, CylinderKind::Bucket);
      if (group != 0) row.unloadOrder = group;
      cargo.push_back(row);
    }
  }
  const RowsById rows(cargo);
  // The fixed seed lets a failing round be repeated with the same build.
  std::mt19937 random(7);
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  const double offsets[] = {0, 20, 40, 40.0005};
  // Half of the draws sit exactly on their level, two differ by less than the tolerance, and 0.002
  // lifts a unit just out of contact.
  const double lifts[] = {0, 0, 0, 0.0005, -0.0005, 0.002};
  int refused = 0;
  for (int round = 0; round < 400; ++round) {
    std::vector<Placement> units;
    const auto place = [&](int n, double cellX, double cellY, double z) {
      const CargoItem& row = cargo[pick(cargo.size())];
      const double size = row.length;
      // The shift is scaled by the free room in a 100 wide cell: none for size 100, the full
      // offset for size 60. With 40.0005 a small unit ends at 100.0005, past the cell by less than
      // the tolerance.
      Placement p = unitOf(row, n, cellX + offsets[pick(4)] * (100 - size) / 40,
                           cellY + offsets[pick(4)] * (100 - size) / 40, z + lifts[pick(6)]);
      p.length = p.width = size;
      return p;
    };
    int n = 0;
    // Six cells, three along X and two along Y. The pitch of 110 leaves about 10 between
    // neighbours, so stacks do not support each other.
    for (int cell = 0; cell < 6; ++cell) {
      const double cx = 110.0 * (cell % 3);
      const double cy = 110.0 * (cell / 3);
      const std::size_t height = pick(4);
      for (std::size_t level = 0; level < height; ++level) {
        units.push_back(place(++n, cx, cy, 50.0 * static_cast<double>(level)));
        // Now and then a twin of another group in the same place: which of
        // two holders comes first in the list decides.
        if (pick(4) == 0) {
          Placement twin = units.back();
          // The group is the last character of the id, so replacing it yields another row of the
          // same shape. The draw may give the same group again.
          twin.cargoId = twin.cargoId.substr(0, twin.cargoId.size() - 1) + std::to_string(pick(3));
          // Renewed with the next number so that the twin does not share its unit id.
          twin.unitId = unitIdOf(twin.cargoId, ++n);
          units.push_back(twin);
        }
      }
    }
    // May overlap placed units or hang in the air: collisions and missing support are for fitsAt,
    // not for the rules compared here.
    const Placement candidate = place(++n, 110.0 * static_cast<double>(pick(3)), 110.0 * static_cast<double>(pick(2)),
                                      50.0 * static_cast<double>(pick(4)));
    const bool expected = groupRulesByReference(candidate, units, rows);
    EXPECT_EQ(placementRules(candidate, *rows.find(candidate.cargoId), units, rows), expected) << "round " << round;
    refused += expected ? 0 : 1;
  }
  // Both verdicts must be well represented in the 400 rounds, or agreement would show little.
  EXPECT_GT(refused, 40);
  EXPECT_LT(refused, 360);
}

// A body with a gap of 5 between neighbours, one box row and one roll row.
class FitsAtTest : public ::testing::Test {
 protected:
  FitsAtTest()
      : rows_{boxRow("box", 100, 100, 100), rollRow("roll", 100, 200)},
        index_(rows_),
        body_(body(1000, 400, 300, 5)),
        project_(projectWith(rows_, body_)) {}
  bool fits(const Placement& p, const std::vector<Placement>& units) const {
    return fitsAt(p, *index_.find(p.cargoId), body_, units, index_, project_);
  }

  // Members are initialized in this order whatever the constructor lists: index_ and project_ read
  // rows_, and project_ also reads body_, so moving a declaration could make one use another too
  // early.
  std::vector<CargoItem> rows_;
  RowsById index_;
  Equipment body_;
  Project project_;
};

// Neighbours need 100 + 5 = 105 between their origins along X and Y alike. In height contact is
// required instead: the unit at 50 with nothing below it is refused.
TEST_F(FitsAtTest, TheGapSeparatesNeighboursButNotStacks) {
  const Placement base = unit("box", 1, 0, 0, 0, 100, 100, 100);
  struct Case {
    const char* name;
    Placement p;
    bool fits;
  };
  const Case cases[] = {
      {"beside, closer than the gap", unit("box", 2, 103, 0, 0, 100, 100, 100), false},
      {"beside, the gap apart", unit("box", 2, 105, 0, 0, 100, 100, 100), true},
      {"beside across, the gap apart", unit("box", 2, 0, 105, 0, 100, 100, 100), true},
      {"on top", unit("box", 2, 0, 0, 100, 100, 100, 100), true},
      {"in the air", unit("box", 2, 200, 0, 50, 100, 100, 100), false},
      {"out of the body", unit("box", 2, 0, 300.002, 0, 100, 100, 100), false},
      {"into the base", unit("box", 2, 50, 0, 0, 100, 100, 100), false},
  };
  for (const Case& c : cases) EXPECT_EQ(fits(c.p, {base}), c.fits) << c.name;
}

TEST_F(FitsAtTest, ARollInItsCradleIgnoresTheGap) {
  const CargoItem& roll = *index_.find("roll");
  const std::vector<Placement> beds{lyingRoll(roll, 1, Axis::X, 0, 0, 0), lyingRoll(roll, 2, Axis::X, 0, 105, 0)};
  // The beds keep the gap between them; the roll above touches both.
  const auto positions = rollCradlePositions(OrientedSize{200, 100, 100, Axis::X, {}}, roll, beds, index_);
  ASSERT_FALSE(positions.empty());
  const Point3 c = positions.front();
  EXPECT_TRUE(fits(unit("roll", 3, c.x, c.y, c.z, 200, 100, 100, Axis::X), beds));
  // Lowered a little into the beds, it collides.
  EXPECT_FALSE(fits(unit("roll", 3, c.x, c.y, c.z - 0.01, 200, 100, 100, Axis::X), beds));
  // Rolls side by side keep the gap.
  EXPECT_FALSE(fits(lyingRoll(roll, 3, Axis::X, 0, 203, 0), beds));
  // The second bed ends at 205, and the gap of 5 gives 210.
  EXPECT_TRUE(fits(lyingRoll(roll, 3, Axis::X, 0, 210, 0), beds));
}

// The missing row belongs to a placed unit; a candidate without one could not be passed through
// fits, which dereferences its row. The stranger still blocks space and keeps the gap, but nothing
// may be stacked on it.
TEST_F(FitsAtTest, AUnitOfAMissingRowIsAPlainBoxThatCarriesNothing) {
  const Placement stranger = unit("gone", 1, 0, 0, 0, 100, 100, 100);
  EXPECT_FALSE(fits(unit("box", 2, 50, 0, 0, 100, 100, 100), {stranger}));
  EXPECT_FALSE(fits(unit("box", 2, 0, 0, 100, 100, 100, 100), {stranger}));
  EXPECT_TRUE(fits(unit("box", 2, 105, 0, 0, 100, 100, 100), {stranger}));
}

}  // namespace
