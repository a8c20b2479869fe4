/*
 * Checks how a row's shape, upright flag, rotation override and mass centre decide the ways it may
 * be turned, from the rule, through the list of orientations, to the judgement of a finished
 * placement. A row with a mass centre gets signed orientations with codes such as "yxz:-++": the
 * letters say which row axis lies along body X, Y and Z, and the signs say which way it points.
 * The expected lists fix the order as well as the contents, so reordering the generator's output
 * fails here.
 */
#include "geometry/orientation.hpp"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>

#include "geometry_fixtures.hpp"

namespace {

using namespace qb::engine;
using namespace qb::engine::testing;

// For boxes and rolls an explicit rotation wins over the default that the shape and the upright
// flag give. A bucket stays Horizontal even when All is asked for, and so does a cylinder without
// a kind whose upright flag is cleared.
TEST(RotationRule, FollowsShapeKindAndOverrides) {
  struct Case {
    const char* name;
    CargoItem row;
    Rotation expected;
  };
  auto withRotation = [](CargoItem row, Rotation r) {
    row.rotation = r;
    return row;
  };
  auto lying = [](CargoItem row) {
    row.upright = false;
    return row;
  };
  const Case cases[] = {
      {"upright box", boxRow("a", 1, 2, 3), Rotation::Horizontal},
      {"free box", lying(boxRow("a", 1, 2, 3)), Rotation::All},
      {"upright box turned free", withRotation(boxRow("a", 1, 2, 3), Rotation::All), Rotation::All},
      {"free box kept up", withRotation(lying(boxRow("a", 1, 2, 3)), Rotation::Horizontal), Rotation::Horizontal},
      {"roll", rollRow("r", 50, 100), Rotation::All},
      {"roll kept standing", withRotation(rollRow("r", 50, 100), Rotation::Horizontal), Rotation::Horizontal},
      {"bucket", cylinderRow("c", 50, 100, CylinderKind::Bucket), Rotation::Horizontal},
      {"bucket asked to turn", withRotation(cylinderRow("c", 50, 100, CylinderKind::Bucket), Rotation::All),
       Rotation::Horizontal},
      {"cylinder of no kind", lying(cylinderRow("c", 50, 100, std::nullopt)), Rotation::Horizontal},
  };
  for (const Case& c : cases) EXPECT_EQ(rotationRule(c.row), c.expected) << c.name;
}

// A free box has 3! = 6 permutations, and equal sides merge: 50x50x20 leaves 3 and a cube leaves
// 1.
TEST(AllowedOrientations, CountsPerRow) {
  struct Case {
    const char* name;
    CargoItem row;
    std::size_t count;
  };
  auto free = [](CargoItem row) {
    row.upright = false;
    return row;
  };
  // With a mass centre, turns that give equal sizes still differ in where the weight lies, so
  // nothing is merged: even a cube keeps all 24 rotations, and an upright row keeps the 4 turns
  // about Z.
  auto centred = [](CargoItem row) {
    row.massCenter = Point3{1, 2, 3};
    return row;
  };
  const Case cases[] = {
      {"free box 100x80x60", free(boxRow("a", 100, 80, 60)), 6},
      {"free cube", free(boxRow("a", 50, 50, 50)), 1},
      {"free box with two equal sides", free(boxRow("a", 50, 50, 20)), 3},
      {"upright box", boxRow("a", 100, 80, 60), 2},
      {"upright box on a square base", boxRow("a", 80, 80, 60), 1},
      {"bucket", cylinderRow("c", 50, 100, CylinderKind::Bucket), 1},
      {"roll", rollRow("r", 50, 100), 3},
      {"roll as long as wide", rollRow("r", 50, 50), 3},  // cylinders are not de-duplicated
      {"free box with a mass centre", centred(free(boxRow("a", 100, 80, 60))), 24},
      {"free cube with a mass centre", centred(free(boxRow("a", 50, 50, 50))), 24},
      {"upright box with a mass centre", centred(boxRow("a", 100, 80, 60)), 4},
      {"bucket with a mass centre", centred(cylinderRow("c", 50, 100, CylinderKind::Bucket)), 4},
  };
  for (const Case& c : cases) EXPECT_EQ(allowedOrientations(c.row).size(), c.count) << c.name;
}

TEST(AllowedOrientations, BoxPermutationsInTheirOrder) {
  CargoItem row = boxRow("a", 100, 80, 60);
  row.upright = false;
  // The two trailing empty members are the cylinder axis and the orientation code, which a box
  // without a mass centre leaves unset.
  const std::vector<OrientedSize> expected{{100, 80, 60, {}, {}}, {80, 100, 60, {}, {}}, {100, 60, 80, {}, {}},
                                           {60, 100, 80, {}, {}}, {80, 60, 100, {}, {}}, {60, 80, 100, {}, {}}};
  EXPECT_EQ(allowedOrientations(row), expected);
  // An earlier entry with the same numbers wins: 50x50x20 keeps (l,w,h), (l,h,w), (h,l,w).
  row = boxRow("a", 50, 50, 20);
  row.upright = false;
  // The six permutations come in pairs here: the second, fourth and sixth repeat the sizes of the
  // first, third and fifth and are dropped.
  const std::vector<OrientedSize> square{{50, 50, 20, {}, {}}, {50, 20, 50, {}, {}}, {20, 50, 50, {}, {}}};
  EXPECT_EQ(allowedOrientations(row), square);
}

TEST(AllowedOrientations, CylindersStandThenLieAlongXAndY) {
  // Lying down moves the 120 height to the length (axis X) or to the width (axis Y); the 50
  // diameter fills the other two sizes.
  const std::vector<OrientedSize> roll{
      {50, 50, 120, Axis::Z, {}}, {120, 50, 50, Axis::X, {}}, {50, 120, 50, Axis::Y, {}}};
  EXPECT_EQ(allowedOrientations(rollRow("r", 50, 120)), roll);
  const std::vector<OrientedSize> bucket{{50, 50, 120, Axis::Z, {}}};
  EXPECT_EQ(allowedOrientations(cylinderRow("c", 50, 120, CylinderKind::Bucket)), bucket);
}

// The rotation a code names, as a matrix: row axis `letters[k]` along body axis k.
int determinantOf(const std::string& code) {
  // Starts at zero so that each row ends with a single entry of +1 or -1. The code must have three
  // letters from x to z, a separator and three signs, because the indexing below does not check
  // it.
  std::array<std::array<int, 3>, 3> m{};
  // The offset 4 skips the letters and the colon. For "yxz:-++" this sets m[0][1] = -1, m[1][0] =
  // 1 and m[2][2] = 1, whose determinant is 1.
  for (int k = 0; k < 3; ++k) m[k][code[k] - 'x'] = code[4 + k] == '+' ? 1 : -1;
  // Expansion along the first row: +1 means a rotation a solid box can make, -1 a mirror image.
  return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// Each of the 6 permutations can take 8 sign triples, of which half have determinant 1, which
// gives 6 × 4 = 24.
TEST(SignedOrientations, AreTheProperRotations) {
  CargoItem row = boxRow("a", 100, 80, 60);
  row.upright = false;
  const auto all = signedOrientations(row);
  ASSERT_EQ(all.size(), 24u);
  std::set<std::string> codes;
  for (const OrientedSize& o : all) {
    const std::string& code = *o.orientationCode;
    EXPECT_EQ(determinantOf(code), 1) << code;
    codes.insert(code);
    // The row's own sizes by axis letter. Signs only flip a direction, so the letters alone decide
    // the turned sizes.
    const auto sizeOf = [&](char letter) { return letter == 'x' ? 100.0 : (letter == 'y' ? 80.0 : 60.0); };
    EXPECT_EQ(o.length, sizeOf(code[0])) << code;
    EXPECT_EQ(o.width, sizeOf(code[1])) << code;
    EXPECT_EQ(o.height, sizeOf(code[2])) << code;
    EXPECT_FALSE(o.cylinderAxis.has_value());
  }
  EXPECT_EQ(codes.size(), 24u);
  // Permutations first, then signs, both in their fixed orders.
  EXPECT_EQ(*all[0].orientationCode, "xyz:+++");
  // An unswapped "xyz" needs an even number of minus signs, while a single swap such as "yxz"
  // needs an odd number. With four codes to a permutation, index 4 is the first "yxz" code.
  EXPECT_EQ(*all[1].orientationCode, "xyz:+--");
  EXPECT_EQ(*all[4].orientationCode, "yxz:++-");
  EXPECT_EQ(*all[23].orientationCode, "zyx:---");

  // Upright keeps z last with a plus sign, so the box is never laid on its side or turned upside
  // down; what remains are the turns by 0, 180 and the two quarter turns about Z.
  row.upright = true;
  std::vector<std::string> upright;
  for (const OrientedSize& o : signedOrientations(row)) upright.push_back(*o.orientationCode);
  EXPECT_EQ(upright, (std::vector<std::string>{"xyz:+++", "xyz:--+", "yxz:+-+", "yxz:-++"}));
}

TEST(SignedOrientations, CylinderAxisFollowsTheRowsOwnZ) {
  CargoItem row = rollRow("r", 50, 120);
  row.massCenter = Point3{25, 25, 40};
  for (const OrientedSize& o : signedOrientations(row)) {
    const std::string& code = *o.orientationCode;
    // The position of 'z' in the code is the body axis that the roll's own axis lies along: "zyx"
    // has it at 0, hence Axis::X.
    const auto k = code.find('z');
    ASSERT_TRUE(o.cylinderAxis.has_value());
    EXPECT_EQ(*o.cylinderAxis, k == 0 ? Axis::X : (k == 1 ? Axis::Y : Axis::Z)) << code;
  }
}

TEST(SignedOrientations, MassCentreStaysInsideTheTurnedBox) {
  CargoItem row = boxRow("a", 100, 80, 60);
  row.upright = false;
  row.massCenter = Point3{10, 20, 30};
  for (const OrientedSize& o : allowedOrientations(row)) {
    // The sizes start at zero, and applyOrientation must set them and the code before the mass
    // centre is worked out. The corner (5, 6, 7) is off the origin, so the result must be in body
    // coordinates.
    Placement p = unit("a", 1, 5, 6, 7, 0, 0, 0);
    applyOrientation(p, o);
    const Point3 c = orientedMassCenter(row, p);
    // Only containment is checked, so this catches a swapped axis or sign that throws the point
    // out of the box, not a wrong point inside it.
    EXPECT_TRUE(c.x >= 5 && c.x <= 5 + o.length && c.y >= 6 && c.y <= 6 + o.width && c.z >= 7 && c.z <= 7 + o.height)
        << *o.orientationCode;
  }
}

TEST(OrientationAllowed, ComparesExactly) {
  CargoItem box = boxRow("a", 100, 80, 60);
  CargoItem roll = rollRow("r", 50, 120);
  CargoItem coded = boxRow("c", 100, 80, 60);
  coded.massCenter = Point3{10, 20, 30};
  // Takes the placement by value, so a code can be added in the middle of the case table.
  auto withCode = [](Placement p, const char* code) {
    p.orientationCode = code;
    return p;
  };
  struct Case {
    const char* name;
    const CargoItem* row;
    Placement p;
    bool allowed;
  };
  // Sizes are compared without tolerance, so 100.0000001 is refused. A missing axis counts as
  // standing and a missing code as unturned, which is why sizes that need a turn fail without
  // them. "yxz:+++" has the right sizes but determinant -1, so it is not among the allowed codes.
  const Case cases[] = {
      {"as listed", &box, unit("a", 1, 0, 0, 0, 100, 80, 60), true},
      {"turned about Z", &box, unit("a", 1, 0, 0, 0, 80, 100, 60), true},
      {"on its side while upright", &box, unit("a", 1, 0, 0, 0, 100, 60, 80), false},
      {"a hair longer", &box, unit("a", 1, 0, 0, 0, 100.0000001, 80, 60), false},
      {"standing roll with no axis", &roll, unit("r", 1, 0, 0, 0, 50, 50, 120), true},
      {"lying roll along X", &roll, unit("r", 1, 0, 0, 0, 120, 50, 50, Axis::X), true},
      {"lying sizes with the standing axis", &roll, unit("r", 1, 0, 0, 0, 120, 50, 50), false},
      {"lying along X claimed as Y", &roll, unit("r", 1, 0, 0, 0, 120, 50, 50, Axis::Y), false},
      {"coded row without a code", &coded, unit("c", 1, 0, 0, 0, 100, 80, 60), true},
      {"coded row turned with its code", &coded, withCode(unit("c", 1, 0, 0, 0, 80, 100, 60), "yxz:-++"), true},
      {"coded row turned without its code", &coded, unit("c", 1, 0, 0, 0, 80, 100, 60), false},
      {"coded row with an improper code", &coded, withCode(unit("c", 1, 0, 0, 0, 80, 100, 60), "yxz:+++"), false},
  };
  for (const Case& c : cases) EXPECT_EQ(orientationAllowed(*c.row, c.p), c.allowed) << c.name;
}

}  // namespace
