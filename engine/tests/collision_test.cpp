/*
 * Checks unitsCollide on pairs of boxes, standing cylinders and lying rolls. Small builders place
 * units by their lowest corner, tables pair them with their cargo rows, and expectCases runs each
 * pair in both orders. The numbers sit close to the limits: the contact tolerance, the horizontal
 * spacing, and the corner gaps where bounding boxes overlap but round shapes do not.
 */
#include <gtest/gtest.h>

#include "geometry/geometry.hpp"
#include "geometry_fixtures.hpp"

namespace {

using namespace qb::engine;
using namespace qb::engine::testing;

// The sizes here must agree with those in the builders below, since unitsCollide is given the
// placement and the row together.
const CargoItem kBox = boxRow("b", 100, 100, 100);
const CargoItem kDrum = cylinderRow("c", 100, 100, CylinderKind::Bucket);  // diameter 100
const CargoItem kRoll = rollRow("r", 100, 200);

Placement box(double x, double y, double z) { return unit("b", 1, x, y, z, 100, 100, 100); }
Placement drum(double x, double y, double z) { return unit("c", 2, x, y, z, 100, 100, 100, Axis::Z); }
// The position along the roll's axis comes last and defaults to 0, because most cases move rolls
// across it: rollX(90, 90, 90) reads y, z, x.
Placement rollX(double y, double z, double x = 0) { return unit("r", 3, x, y, z, 200, 100, 100, Axis::X); }
Placement rollY(double x, double z, double y = 0) { return unit("r", 4, x, y, z, 100, 200, 100, Axis::Y); }

struct Case {
  const char* name;
  Placement a;
  // Points at one of the constants above, which outlive the tables.
  const CargoItem* rowA;
  Placement b;
  const CargoItem* rowB;
  double spacing;
  bool collide;
};

// Uses non-fatal checks, so one failing pair does not hide the rest of its table.
void expectCases(std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(unitsCollide(c.a, *c.rowA, c.b, *c.rowB, c.spacing), c.collide) << c.name;
    // The test does not depend on which unit comes first.
    EXPECT_EQ(unitsCollide(c.b, *c.rowB, c.a, *c.rowA, c.spacing), c.collide) << c.name << " (swapped)";
  }
}

// The tolerance lies between the two overlaps tried: 100 − 99.9991 = 0.0009 still counts as
// contact, 100 − 99.998 = 0.002 collides. With a spacing of 10, a box at 105 leaves a gap of 5 and
// collides; at 110 the gap is exactly 10 and passes.
TEST(UnitsCollide, Boxes) {
  expectCases({
      {"overlapping", box(0, 0, 0), &kBox, box(50, 50, 0), &kBox, 0, true},
      {"faces touching", box(0, 0, 0), &kBox, box(100, 0, 0), &kBox, 0, false},
      {"overlap within tolerance", box(0, 0, 0), &kBox, box(99.9991, 0, 0), &kBox, 0, false},
      {"overlap beyond tolerance", box(0, 0, 0), &kBox, box(99.998, 0, 0), &kBox, 0, true},
      {"stacked exactly", box(0, 0, 0), &kBox, box(0, 0, 100), &kBox, 0, false},
      {"sunk into the one below", box(0, 0, 0), &kBox, box(0, 0, 99.99), &kBox, 0, true},
      {"closer than the spacing", box(0, 0, 0), &kBox, box(0, 105, 0), &kBox, 10, true},
      {"exactly the spacing apart", box(0, 0, 0), &kBox, box(0, 110, 0), &kBox, 10, false},
      {"spacing is never vertical", box(0, 0, 0), &kBox, box(0, 0, 100), &kBox, 10, false},
  });
}

// For the diagonal pair the centres are √(75² + 75²) ≈ 106.1 apart. That clears the two radii, 50
// + 50 = 100, but not 100 plus the spacing of 10.
TEST(UnitsCollide, StandingCylinders) {
  expectCases({
      {"centres 100.0005 apart", drum(0, 0, 0), &kDrum, drum(100.0005, 0, 0), &kDrum, 0, false},
      {"centres 99.9995 apart (within tolerance)", drum(0, 0, 0), &kDrum, drum(99.9995, 0, 0), &kDrum, 0, false},
      {"centres 99.998 apart", drum(0, 0, 0), &kDrum, drum(99.998, 0, 0), &kDrum, 0, true},
      // Boxes overlap in the corner, circles are 106 apart.
      {"diagonal neighbours", drum(0, 0, 0), &kDrum, drum(75, 75, 0), &kDrum, 0, false},
      {"diagonal inside the spacing", drum(0, 0, 0), &kDrum, drum(75, 75, 0), &kDrum, 10, true},
      {"side by side beyond the spacing", drum(0, 0, 0), &kDrum, drum(110.0005, 0, 0), &kDrum, 10, false},
      {"one on the other", drum(0, 0, 0), &kDrum, drum(0, 0, 100), &kDrum, 10, false},
  });
}

TEST(UnitsCollide, CylinderAgainstBox) {
  expectCases({
      // The box's corner is 56.6 from the centre of a circle of radius 50.
      {"box in the corner gap", drum(0, 0, 0), &kDrum, box(90, 90, 0), &kBox, 0, false},
      {"box against the side", drum(0, 0, 0), &kDrum, box(100, 0, 0), &kBox, 0, false},
      {"box into the side", drum(0, 0, 0), &kDrum, box(99.998, 0, 0), &kBox, 0, true},
      {"box within the spacing of the side", drum(0, 0, 0), &kDrum, box(105, 0, 0), &kBox, 10, true},
      {"roll beside a box", rollX(0, 0), &kRoll, box(0, 100, 0), &kBox, 0, false},
      {"roll beside a box, widened by the spacing", rollX(0, 0), &kRoll, box(0, 105, 0), &kBox, 10, true},
      // Over the box: vertical distance is not widened.
      {"roll resting on a box", rollX(0, 100), &kRoll, box(0, 0, 0), &kBox, 10, false},
      {"roll in a box's upper corner gap", rollX(90, 90), &kRoll, box(0, 0, 0), &kBox, 0, false},
  });
}

// The resting roll is √(50² + 86.6026²) ≈ 100 from the one below, so they just touch; at 86.59 up
// the distance is about 99.99 and they collide. With a spacing of 10 the 50 across counts as 40,
// giving about 95.4, less than the 100 needed.
TEST(UnitsCollide, LyingRolls) {
  expectCases({
      {"side by side touching", rollX(0, 0), &kRoll, rollX(100, 0), &kRoll, 0, false},
      {"side by side pressed", rollX(0, 0), &kRoll, rollX(99.99, 0), &kRoll, 0, true},
      {"side by side within the spacing", rollX(0, 0), &kRoll, rollX(105, 0), &kRoll, 10, true},
      // Resting on the one below and its neighbour: centres 100 apart, 50
      // across and 86.6 up.
      {"resting above touching", rollX(0, 0), &kRoll, rollX(50, 86.6026), &kRoll, 0, false},
      // The spacing narrows the distance across: a cradled roll would collide.
      {"resting above with a spacing", rollX(0, 0), &kRoll, rollX(50, 86.6026), &kRoll, 10, true},
      {"resting above pressed", rollX(0, 0), &kRoll, rollX(50, 86.59), &kRoll, 0, true},
      {"end to end along the axis", rollX(0, 0), &kRoll, rollX(0, 0, 200), &kRoll, 0, false},
      {"end to end within the spacing", rollX(0, 0), &kRoll, rollX(0, 0, 205), &kRoll, 10, true},
      {"lying along Y", rollY(0, 0), &kRoll, rollY(100, 0), &kRoll, 0, false},
      {"lying along Y pressed", rollY(0, 0), &kRoll, rollY(99.99, 0), &kRoll, 0, true},
  });
}

// In the corner case the drum's box ends at 100 and the roll's starts at 90 on each axis, an
// overlap of 10 each way. The drum's circle does not reach that corner, about 56.6 from its centre
// against a radius of 50, yet the answer is a collision.
TEST(UnitsCollide, CylindersWithDifferentAxesGoByTheirBoxes) {
  // A standing drum and a lying roll whose boxes overlap at a corner that
  // neither circle reaches still collide.
  expectCases({
      {"corner overlap", drum(0, 0, 0), &kDrum, rollX(90, 90, 90), &kRoll, 0, true},
      {"boxes apart", drum(0, 0, 0), &kDrum, rollX(100, 0, 0), &kRoll, 0, false},
  });
}

}  // namespace
