/*
 * Checks when a unit counts as held up, and which positions are proposed next to or on top of
 * cylinders. A unit can be held by the floor, by one unit that carries its whole footprint, or by
 * two parallel lying rolls that form a cradle. The fixture owns the cargo rows and their index,
 * while each test builds its own placements around them. Many cases come in pairs just inside and
 * just outside a tolerance, and the proposed cradle positions are fed back into the support check.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "geometry/geometry.hpp"
#include "geometry_fixtures.hpp"

namespace {

using namespace qb::engine;
using namespace qb::engine::testing;

// The support check returns indices into the list it was given, so they must be resolved against
// that same list. The order is kept, because the tests below compare it. An empty result also
// covers a unit on the floor, which needs no supporter.
std::vector<std::string> supporterIds(const Placement& u, const CargoItem& row, const std::vector<Placement>& others,
                                      const RowsById& rows) {
  std::vector<std::string> ids;
  for (const std::size_t i : supportingUnits(u, row, others, rows)) ids.push_back(others[i].unitId);
  return ids;
}

class SupportTest : public ::testing::Test {
 protected:
  SupportTest() {
    CargoItem loose = boxRow("loose", 100, 100, 50);
    loose.stackable = false;
    // The id of this row is "floor", which differs from the variable name; lookups have to use the
    // id.
    CargoItem floorOnly = boxRow("floor", 50, 50, 50);
    floorOnly.floorOnly = true;
    CargoItem bucket = cylinderRow("bucket", 100, 50, CylinderKind::Bucket);
    CargoItem lyingBucket = cylinderRow("lyingBucket", 100, 200, CylinderKind::Bucket);
    CargoItem looseRoll = rollRow("looseRoll", 100, 200);
    looseRoll.stackable = false;
    rows_ = {boxRow("base", 100, 100, 50),
             boxRow("top", 50, 50, 50),
             loose,
             floorOnly,
             bucket,
             rollRow("roll", 100, 200),
             rollRow("short", 100, 150),
             looseRoll,
             lyingBucket,
             cylinderRow("small", 90, 50, CylinderKind::Bucket)};
    // The index is built last, from the finished list, and the rows are not changed afterwards.
    index_ = RowsById(rows_);
  }
  // The lookup result is dereferenced unchecked, so the id must be one of those set up in the
  // constructor.
  const CargoItem& row(std::string_view id) const { return *index_.find(id); }

  std::vector<CargoItem> rows_;
  RowsById index_;
};

TEST_F(SupportTest, ASingleUnitMustHoldTheWholeFootprint) {
  // The two bases meet at x = 100 and both have their top at 50.
  const Placement base1 = unit("base", 1, 0, 0, 0, 100, 100, 50);
  const Placement base2 = unit("base", 2, 100, 0, 0, 100, 100, 50);
  struct Case {
    const char* name;
    Placement u;
    std::vector<Placement> others;
    std::vector<std::string> supporters;
  };
  // An error of 0.0009 is accepted and 0.002 is not, both sideways and in height. The unit at x =
  // 75 reaches 125, so each base carries half of it, and two halves do not add up to a support. At
  // z = 0.0005 the list is empty because the floor carries the unit.
  const Case cases[] = {
      {"inside the top", unit("top", 1, 25, 25, 50, 50, 50, 50), {base1}, {"base:1"}},
      {"flush with the edges", unit("top", 1, 50, 50, 50, 50, 50, 50), {base1}, {"base:1"}},
      {"over the edge by 0.0009", unit("top", 1, 50.0009, 0, 50, 50, 50, 50), {base1}, {"base:1"}},
      {"over the edge by 0.002", unit("top", 1, 50.002, 0, 50, 50, 50, 50), {base1}, {}},
      {"half on two boxes", unit("top", 1, 75, 25, 50, 50, 50, 50), {base1, base2}, {}},
      {"bottom 0.0009 above the top", unit("top", 1, 25, 25, 50.0009, 50, 50, 50), {base1}, {"base:1"}},
      {"bottom 0.002 above the top", unit("top", 1, 25, 25, 50.002, 50, 50, 50), {base1}, {}},
      {"on a unit that may not carry",
       unit("top", 1, 25, 25, 50, 50, 50, 50),
       {unit("loose", 1, 0, 0, 0, 100, 100, 50)},
       {}},
      {"floor-only on a stackable unit", unit("floor", 1, 25, 25, 50, 50, 50, 50), {base1}, {}},
      {"on the floor", unit("top", 1, 0, 0, 0.0005, 50, 50, 50), {base1}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(supporterIds(c.u, row(c.u.cargoId), c.others, index_), c.supporters) << c.name;
  }
  // On the floor counts as supported; a floor-only unit in the air never is.
  EXPECT_TRUE(isSupported(unit("top", 1, 0, 0, 0.0005, 50, 50, 50), row("top"), {}, index_));
  EXPECT_FALSE(isSupported(unit("floor", 1, 25, 25, 50, 50, 50, 50), row("floor"), std::vector{base1}, index_));
  // The base starts at -40 and is 50 high, so its top is exactly at 10 where the unit stands. The
  // contact is perfect, and the floor-only rule alone refuses it.
  EXPECT_FALSE(isSupported(unit("floor", 1, 0, 0, 10, 50, 50, 50), row("floor"),
                           std::vector{unit("base", 1, 0, 0, -40, 100, 100, 50)}, index_));
}

TEST_F(SupportTest, TheFirstQualifyingUnitInListOrderIsTheSupport) {
  // Both bases are at the right height and reach under the whole unit, which covers 25 to 75. One
  // supporter is reported, and swapping the list swaps which one.
  const Placement a = unit("base", 1, 0, 0, 0, 100, 100, 50);
  const Placement b = unit("base", 2, 10, 10, 0, 100, 100, 50);
  const Placement u = unit("top", 1, 25, 25, 50, 50, 50, 50);
  EXPECT_EQ(supporterIds(u, row("top"), {a, b}, index_), std::vector<std::string>{"base:1"});
  EXPECT_EQ(supporterIds(u, row("top"), {b, a}, index_), std::vector<std::string>{"base:2"});
}

TEST_F(SupportTest, StandingCylindersCarryWhatTheirCircleHolds) {
  // Seen from above the drum is a circle around (50, 50) with radius 50. The full-size box has
  // corners 70.7 from the centre and fails. The small drum has radius 45: at (5, 5) it is
  // concentric and fits, at (11, 5) its centre is 6 off and it reaches 51.
  const Placement drum = unit("bucket", 1, 0, 0, 0, 100, 100, 50, Axis::Z);
  // Its top is at 100, exactly where the box of the last case stands, so height is not what makes
  // that case fail.
  const Placement lying = unit("lyingBucket", 1, 0, 0, 0, 200, 100, 100, Axis::X);
  struct Case {
    const char* name;
    Placement u;
    Placement below;
    bool supported;
  };
  // A 70 x 70 box centred on the drum has its corners 49.5 from the centre.
  const Case cases[] = {
      {"box with its corners inside the circle", unit("top", 1, 15, 15, 50, 70, 70, 50), drum, true},
      {"box whose corners stick out", unit("top", 1, 0, 0, 50, 100, 100, 50), drum, false},
      // A drum of diameter 90: its box corners stick out, its circle does not.
      {"smaller drum inside the circle", unit("small", 1, 5, 5, 50, 90, 90, 50, Axis::Z), drum, true},
      {"smaller drum reaching past the rim", unit("small", 1, 11, 5, 50, 90, 90, 50, Axis::Z), drum, false},
      {"on a lying cylinder", unit("top", 1, 25, 25, 100, 50, 50, 50), lying, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isSupported(c.u, row(c.u.cargoId), std::vector{c.below}, index_), c.supported) << c.name;
  }
}

// Two lying rolls side by side on the floor and one resting on both.
constexpr double kCradleZ = 86.60254037844386;  // 100 · sin 60°: centres 100 apart

TEST_F(SupportTest, ALyingRollRestsInTheCradleOfTwoRolls) {
  const CargoItem& roll = row("roll");
  // The numbers after the axis are the start along it, the position across it and the height. The
  // same three therefore describe a matching cradle along Y in the last case.
  const Placement left = lyingRoll(roll, 1, Axis::X, 0, 0, 0);
  const Placement right = lyingRoll(roll, 2, Axis::X, 0, 100, 0);
  // Its centre is 50 across and 86.6 up from that of each lower roll, which makes the distance
  // 100, the sum of the two radii.
  const Placement upper = lyingRoll(roll, 3, Axis::X, 0, 50, kCradleZ);
  // From the upper roll its centre is about 100.01 away, so this side misses contact by 0.01.
  const Placement farRight = lyingRoll(roll, 4, Axis::X, 0, 100.02, 0);  // 0.02 away from touching
  struct Case {
    const char* name;
    Placement u;
    std::vector<Placement> others;
    std::vector<std::string> supporters;
  };
  // Supporters come out by side, not by list position, unlike the single support above. Raising
  // the roll by 0.004 widens the centre distance by about 0.0035 and still counts as touching;
  // 0.006 widens it by 0.0052 and does not. The short rolls end at 150 under a roll of 200, so
  // they cannot carry its whole length.
  const Case cases[] = {
      {"resting on both", upper, {left, right}, {"roll:1", "roll:2"}},
      {"the lower side first", upper, {right, left}, {"roll:1", "roll:2"}},
      {"touching within 0.004",
       lyingRoll(roll, 3, Axis::X, 0, 50, kCradleZ + 0.004),
       {left, right},
       {"roll:1", "roll:2"}},
      {"0.006 above", lyingRoll(roll, 3, Axis::X, 0, 50, kCradleZ + 0.006), {left, right}, {}},
      {"one side only", upper, {left}, {}},
      // A roll straight below (within 0.001 across) is on neither side.
      {"straight below and one side", upper, {lyingRoll(roll, 5, Axis::X, 0, 49.9995, kCradleZ - 100), right}, {}},
      {"one side does not touch", upper, {left, farRight}, {}},
      {"lower rolls too short to span it",
       upper,
       {lyingRoll(row("short"), 1, Axis::X, 0, 0, 0), lyingRoll(row("short"), 2, Axis::X, 0, 100, 0)},
       {}},
      {"lower rolls that may not carry",
       upper,
       {lyingRoll(row("looseRoll"), 1, Axis::X, 0, 0, 0), lyingRoll(row("looseRoll"), 2, Axis::X, 0, 100, 0)},
       {}},
      {"lower rolls along the other axis",
       lyingRoll(roll, 3, Axis::Y, 0, 50, kCradleZ),
       {lyingRoll(roll, 1, Axis::X, 0, 0, 0), lyingRoll(roll, 2, Axis::X, 0, 100, 0)},
       {}},
      {"along Y",
       lyingRoll(roll, 3, Axis::Y, 0, 50, kCradleZ),
       {lyingRoll(roll, 1, Axis::Y, 0, 0, 0), lyingRoll(roll, 2, Axis::Y, 0, 100, 0)},
       {"roll:1", "roll:2"}},
  };
  for (const Case& c : cases) EXPECT_EQ(supporterIds(c.u, roll, c.others, index_), c.supporters) << c.name;

  // Lying buckets are not rolls: no cradle.
  const CargoItem& bucket = row("lyingBucket");
  // The sizes and positions are those of the first cradle case, so the cylinder kind alone makes
  // the difference.
  EXPECT_FALSE(isSupported(
      lyingRoll(bucket, 3, Axis::X, 0, 50, kCradleZ), bucket,
      std::vector{lyingRoll(bucket, 1, Axis::X, 0, 0, 0), lyingRoll(bucket, 2, Axis::X, 0, 100, 0)}, index_));
}

// The pair may be given in either order. The list holds the other units of the vehicle and never
// the first argument, so the check has to count that candidate itself as a possible side of the
// cradle.
TEST_F(SupportTest, CradleContactHoldsBetweenARollAndItsCradle) {
  const CargoItem& roll = row("roll");
  const Placement left = lyingRoll(roll, 1, Axis::X, 0, 0, 0);
  const Placement right = lyingRoll(roll, 2, Axis::X, 0, 100, 0);
  const Placement upper = lyingRoll(roll, 3, Axis::X, 0, 50, kCradleZ);
  // The candidate above, the vehicle holding the cradle.
  EXPECT_TRUE(rollCradleContact(upper, roll, left, roll, std::vector{left, right}, index_));
  // The candidate below, the vehicle holding the roll above and the other side.
  EXPECT_TRUE(rollCradleContact(left, roll, upper, roll, std::vector{right, upper}, index_));
  // Side by side on the floor they touch, but neither holds the other up.
  EXPECT_FALSE(rollCradleContact(left, roll, right, roll, std::vector{right}, index_));
  // Without the other side there is no cradle.
  EXPECT_FALSE(rollCradleContact(upper, roll, left, roll, std::vector{left}, index_));
}

TEST_F(SupportTest, CradlePositionsLieWhereARollTouchesBoth) {
  const CargoItem& roll = row("roll");
  const std::vector<Placement> beds{lyingRoll(roll, 1, Axis::X, 0, 0, 0), lyingRoll(roll, 2, Axis::X, 0, 100, 0)};
  // The length comes first because the roll lies along X; its diameter of 100 fills the other two
  // sizes.
  const OrientedSize lyingX{200, 100, 100, Axis::X, {}};
  const auto positions = rollCradlePositions(lyingX, roll, beds, index_);
  // The intersection below the beds is dropped; the one above comes at the
  // first and last start, here both 0.
  ASSERT_EQ(positions.size(), 2u);
  for (const Point3& p : positions) {
    EXPECT_EQ(p.x, 0);
    EXPECT_NEAR(p.y, 50, 1e-9);
    EXPECT_NEAR(p.z, kCradleZ, 1e-9);
    const Placement placed = unit("roll", 3, p.x, p.y, p.z, 200, 100, 100, Axis::X);
    // Feeding the position back shows that rounding in the computed coordinates stays within the
    // contact tolerance.
    EXPECT_EQ(supportingUnits(placed, roll, beds, index_).size(), 2u);
  }
  // A shorter roll may sit anywhere from the common start to the common end.
  const CargoItem& shortRoll = row("short");
  const auto shorter = rollCradlePositions(OrientedSize{150, 100, 100, Axis::X, {}}, shortRoll, beds, index_);
  ASSERT_EQ(shorter.size(), 2u);
  EXPECT_EQ(shorter[0].x, 0);
  // The beds run from 0 to 200 together, so a roll of 150 can start at 0 or at 200 - 150 = 50. For
  // the full-length roll both starts are 0, and the duplicate is kept.
  EXPECT_EQ(shorter[1].x, 50);

  // A standing roll gets no cradle positions, and neither does a floor-only roll, since a cradle
  // always lifts it off the floor.
  EXPECT_TRUE(rollCradlePositions(OrientedSize{100, 100, 200, Axis::Z, {}}, roll, beds, index_).empty());
  CargoItem floorRoll = roll;
  floorRoll.floorOnly = true;
  EXPECT_TRUE(rollCradlePositions(lyingX, floorRoll, beds, index_).empty());
  // Beds too far apart for a roll to reach both.
  const std::vector<Placement> apart{lyingRoll(roll, 1, Axis::X, 0, 0, 0), lyingRoll(roll, 2, Axis::X, 0, 250, 0)};
  // The roll's centre would have to be 100 from both bed centres, which is impossible once these
  // are more than 200 apart; here it is 250.
  EXPECT_TRUE(rollCradlePositions(lyingX, roll, apart, index_).empty());
}

TEST(RingPositions, TwelveExactDirectionsAroundAStandingCylinder) {
  const Placement u = unit("c", 1, 0, 0, 5, 100, 100, 50, Axis::Z);
  const OrientedSize size{60, 60, 50, Axis::Z, {}};
  // The distance of 82 is the radius 50 of the standing cylinder, the radius 30 of the new one and
  // the gap of 2.
  const auto ring = ringPositions(u, size, 2);
  // Centre (50, 50), distance 82; corners are centres less 30.
  const Point3 axisPoints[4] = {{102, 20, 5}, {20, 102, 5}, {-62, 20, 5}, {20, -62, 5}};
  // Every third entry lies on an axis: 50 + 82 - 30 = 102 and 50 - 82 - 30 = -62. The comparison
  // is exact, so a cosine of 90 degrees that came out as a tiny non-zero number could fail it.
  for (int k = 0; k < 4; ++k) EXPECT_EQ(ring[static_cast<std::size_t>(3 * k)], axisPoints[k]) << k * 90;
  for (std::size_t k = 0; k < ring.size(); ++k) {
    // Adding 30 turns the corner back into the centre of the new cylinder, and subtracting 50
    // measures it from the standing one.
    const double dx = ring[k].x + 30 - 50;
    const double dy = ring[k].y + 30 - 50;
    EXPECT_NEAR(std::sqrt(dx * dx + dy * dy), 82, 1e-12) << k;
    EXPECT_EQ(ring[k].z, 5);
  }
  // Entries are 30 degrees apart, and half of 82 is 41. A library sine of a rounded angle can miss
  // one half by its last bit, which this exact check would not accept.
  EXPECT_EQ(ring[1].y, 20 + 41.0);  // sin 30° is exactly one half
  EXPECT_EQ(ring[2].x, 20 + 41.0);  // cos 60° too
}

}  // namespace
