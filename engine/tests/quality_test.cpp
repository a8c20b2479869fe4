/*
 * Checks the layout figures and the issue list that layoutQuality computes for a project and a
 * plan. The small cases build projects and placements by hand with the fixture helpers and compare
 * the result with figures worked out in the expectations. The largest empty rectangle is also
 * checked against an independent cell grid, bruteForceRectangle. Cases drawn from a seeded Lcg
 * compare the whole result with quality_detail::layoutQualityPlain, so both implementations have
 * to change together. The last test goes through the text interface, call. Lengths are in cm and
 * floor areas in m², hence the divisions by 10000.
 */
#include "analysis/quality.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/api.hpp"
#include "text/json.hpp"
#include "packing/packing.hpp"
#include "records/json.hpp"
#include "geometry_fixtures.hpp"

namespace qb::engine {
namespace {

using testing::body;
using testing::boxRow;
using testing::projectWith;
using testing::unit;

// Takes the placements by value, so a test can change its own Placement variables afterwards and
// build a second plan from them.
Plan planOf(std::vector<Placement> placements) {
  Plan plan;
  plan.placements = std::move(placements);
  return plan;
}

// Keeps the order and any repeats of the issues, so comparing the result also checks how many
// there are and in which order they come.
std::vector<std::string> codesOf(const LayoutQuality& q) {
  std::vector<std::string> out;
  for (const QualityIssue& i : q.issues) out.push_back(i.code);
  return out;
}

std::vector<MessageId> assumptionIds(const LayoutQuality& q) {
  std::vector<MessageId> out;
  for (const Message& m : q.assumptions) out.push_back(m.id);
  return out;
}

// ---- small cases --------------------------------------------------------------------

TEST(LayoutQuality, EmptyPlanHasNoMassFiguresAndTheWholeUsableFloor) {
  // The wall clearance of 10 cm comes off at both ends and both sides: 600 - 20 = 580 and 240 - 20
  // = 220, which gives 12.76 m² for one vehicle.
  Project p = projectWith({boxRow("a", 100, 100, 100)}, body(600, 240, 250));
  p.clearances = Clearances{10, 0, 0};
  p.equipment.count = 2;
  Plan plan;
  plan.unplaced.push_back({"a", 1, "No room"});
  const LayoutQuality q = layoutQuality(p, plan);
  EXPECT_EQ(q.placed, 0);
  EXPECT_EQ(q.unplaced, 1);
  // Both figures are relative to the placed mass, which is zero here, so they are absent. The
  // stacked mass is a sum and stays a present zero.
  EXPECT_FALSE(q.centerHeight.has_value());
  EXPECT_FALSE(q.balanceError.has_value());
  ASSERT_TRUE(q.stackedMass.has_value());
  EXPECT_EQ(*q.stackedMass, 0);
  EXPECT_EQ(q.stacked, 0);
  // The rectangle has to lie within one vehicle, while the free floor adds up both: 12.76 m²
  // against 25.52 m².
  EXPECT_DOUBLE_EQ(q.largestFloorRectangle, 580.0 * 220 / 10000);
  EXPECT_DOUBLE_EQ(q.freeFloor, 2 * 580.0 * 220 / 10000);
  EXPECT_TRUE(q.issues.empty());
  EXPECT_EQ(assumptionIds(q), (std::vector<MessageId>{MessageId::QualityAccelerationNotSet,
                                                      MessageId::QualityOpeningCentered,
                                                      MessageId::QualitySecuringDataSeparate}));
}

TEST(LayoutQuality, MassFiguresOfAStack) {
  CargoItem a = boxRow("a", 100, 100, 100);
  CargoItem b = boxRow("b", 100, 100, 100);
  b.weight = 30.0;
  // With its own centre of mass, b needs no density assumption. The point is measured from the
  // unit's own corner, so in the stack its height becomes 100 + 50 = 150.
  b.massCenter = Point3{50, 50, 50};
  const Project p = projectWith({a, b}, body(1000, 200, 300));
  Placement top = unit("b", 1, 0, 0, 100, 100, 100, 100);
  top.step = 2;
  const LayoutQuality q = layoutQuality(p, planOf({unit("a", 1, 0, 0, 0, 100, 100, 100), top}));
  ASSERT_TRUE(q.centerHeight && q.stackedMass && q.balanceError);
  // Mean height weighted by mass: (500 + 4500) / 40 = 125 cm.
  EXPECT_DOUBLE_EQ(*q.centerHeight, (10.0 * 50 + 30.0 * 150) / 40);
  EXPECT_EQ(q.stacked, 1);
  EXPECT_DOUBLE_EQ(*q.stackedMass, 30);
  // The common centre lies at x 50, y 50 on a floor of 1000 by 200. The offsets from the middle,
  // as shares of length and width, are 450 / 1000 = 0.45 and 50 / 200 = 0.25, and their squares
  // are added.
  EXPECT_DOUBLE_EQ(*q.balanceError, 0.45 * 0.45 + 0.25 * 0.25);
  // The upper unit takes no floor of its own, so one footprint of 1 m² is subtracted from 20 m².
  // The rectangle then starts behind the stack and spans 900 by 200.
  EXPECT_DOUBLE_EQ(q.freeFloor, (1000.0 * 200 - 100 * 100) / 10000);
  EXPECT_DOUBLE_EQ(q.largestFloorRectangle, 900.0 * 200 / 10000);
  EXPECT_EQ(q.loadingBlocked, 0);
  // Only row a has no centre of mass of its own.
  EXPECT_EQ(assumptionIds(q).front(), MessageId::QualityUniformDensityAssumed);
  // The three assumptions of an empty plan plus the one about uniform density.
  EXPECT_EQ(q.assumptions.size(), 4u);
}

TEST(LayoutQuality, OneUnknownWeightNullsTheMassFigures) {
  CargoItem unknown = boxRow("u", 100, 100, 100);
  unknown.weight = std::nullopt;
  const Project p = projectWith({boxRow("a", 100, 100, 100), unknown}, body(1000, 200, 300));
  const LayoutQuality q =
      layoutQuality(p, planOf({unit("a", 1, 0, 0, 0, 100, 100, 100), unit("u", 1, 100, 0, 0, 100, 100, 100)}));
  // The known weight of row a is not passed off as a partial result. Even stackedMass is absent,
  // although neither unit stands on another.
  EXPECT_EQ(q.unknownMass, 1);
  EXPECT_FALSE(q.centerHeight.has_value());
  EXPECT_FALSE(q.stackedMass.has_value());
  EXPECT_FALSE(q.balanceError.has_value());
}

TEST(LayoutQuality, WallClearanceOfHalfTheWidthLeavesNoFloor) {
  // Twice 120 uses up the width of 240 exactly, and twice 150 would leave -60. Both have to give
  // zero and not a negative area.
  for (const double wall : {120.0, 150.0}) {
    Project p = projectWith({boxRow("a", 100, 100, 100)}, body(1000, 240, 300));
    p.clearances = Clearances{wall, 0, 0};
    const LayoutQuality q = layoutQuality(p, Plan{});
    EXPECT_EQ(q.largestFloorRectangle, 0) << wall;
    EXPECT_EQ(q.freeFloor, 0) << wall;
  }
}

TEST(LayoutQuality, LyingCylinderNeedsChocksAndUprightDoesNot) {
  const CargoItem drum = testing::cylinderRow("d", 60, 100, CylinderKind::Bucket);
  const Project p = projectWith({drum}, body(1000, 240, 300));
  struct Case {
    // No axis counts as standing, the same as Axis::Z. The sizes follow the axis: a drum 60 across
    // and 100 long measures 100 by 60 by 60 when it lies along X.
    std::optional<Axis> axis;
    double l, w, h;
    bool roll;
  };
  for (const Case& c : {Case{std::nullopt, 60, 60, 100, false}, Case{Axis::Z, 60, 60, 100, false},
                        Case{Axis::X, 100, 60, 60, true}, Case{Axis::Y, 60, 100, 60, true}}) {
    const LayoutQuality q = layoutQuality(p, planOf({unit("d", 1, 0, 0, 0, c.l, c.w, c.h, c.axis)}));
    EXPECT_EQ(codesOf(q), c.roll ? std::vector<std::string>{"roll"} : std::vector<std::string>{});
    if (c.roll) {
      EXPECT_EQ(q.issues[0].unitId, "d:1");
      EXPECT_EQ(q.issues[0].detail, (Message{MessageId::QualityRollSecuring, {"Box"}}));
    }
  }
}

TEST(LayoutQuality, TippingOnlyWithAnAccelerationAndForKnownBoxStacks) {
  // A uniform box 20 wide and 200 high tips when the acceleration exceeds half its base over the
  // height of its centre, 10 / 100 = 0.1. Hence 0.5 is reported and 0.09 is not, while the squat
  // box holds up to 100 / 10 = 10.
  CargoItem tall = boxRow("t", 20, 20, 200);
  tall.name = "Column";
  CargoItem drum = testing::cylinderRow("c", 20, 200, CylinderKind::Bucket);
  CargoItem unknown = boxRow("u", 20, 20, 200);
  unknown.weight = std::nullopt;
  CargoItem squat = boxRow("s", 200, 200, 20);
  struct Case {
    CargoItem row;
    std::optional<double> acceleration;
    bool tipping;
  };
  // The drum is as slender as the column, and row u has the same size with no weight. Neither gets
  // a tipping issue, since the check covers boxes of known weight.
  for (const Case& c : {Case{tall, std::nullopt, false}, Case{tall, 0.5, true}, Case{drum, 0.5, false},
                        Case{unknown, 0.5, false}, Case{squat, 0.5, false}, Case{tall, 0.09, false}}) {
    Project p = projectWith({c.row}, body(1000, 240, 300));
    p.stabilityAcceleration = c.acceleration;
    const LayoutQuality q = layoutQuality(
        p, planOf({unit(c.row.id, 1, 0, 0, 0, c.row.length, c.row.width, c.row.height,
                        c.row.shape == Shape::Cylinder ? std::optional<Axis>(Axis::Z) : std::nullopt)}));
    EXPECT_EQ(codesOf(q), c.tipping ? std::vector<std::string>{"tipping"} : std::vector<std::string>{})
        << c.row.id << " " << c.acceleration.value_or(-1);
    if (c.tipping) {
      EXPECT_EQ(q.issues[0].detail, (Message{MessageId::QualityTippingNotConfirmed, {"Column", "0.5"}}));
    }
    const MessageId stability =
        c.acceleration ? MessageId::QualityTippingModel : MessageId::QualityAccelerationNotSet;
    // Counted from the end, because an assumption about density may or may not come first. The
    // opening and securing assumptions take the last two places.
    EXPECT_EQ(q.assumptions[q.assumptions.size() - 3].id, stability);
  }
}

TEST(LayoutQuality, BearingUnknownVersusFloorPressure) {
  struct Case {
    std::optional<double> bearingArea;  // cm²
    double weight, topWeight;           // kg; topWeight 0 = nothing on top
    std::optional<double> limit;        // kg/m²
    std::vector<std::string> codes;
  };
  // Areas are in cm² and the limit in kg/m², so 10000 cm² is 1 m². With 400 kg below and 700 kg on
  // top the base presses with 1100 kg/m², over the limit of 1000. With 5000 cm² the same 400 kg
  // gives 400 / 0.5 = 800, which passes.
  const std::vector<Case> cases = {
      {std::nullopt, 5000, 0, 1000, {"bearing-unknown"}},  // even far above the limit
      {10000, 2000, 0, 1000, {"pressure"}},
      {10000, 1000, 0, 1000, {}},                   // at the limit
      {10000, 400, 700, 1000, {"pressure"}},        // the stack on top counts
      {5000, 400, 0, 1000, {}},                     // 800 kg/m²
      {std::nullopt, 400, 0, std::nullopt, {}},     // no limit, no check
  };
  for (const Case& c : cases) {
    CargoItem base = boxRow("b", 100, 100, 100);
    base.weight = c.weight;
    base.bearingArea = c.bearingArea;
    CargoItem top = boxRow("t", 100, 100, 100);
    top.weight = c.topWeight;
    // The upper row has a known bearing area, so a bearing-unknown code can come from the base row
    // alone.
    top.bearingArea = 10000;
    Project p = projectWith({base, top}, body(1000, 240, 300));
    p.equipment.floorPressureLimit = c.limit;
    std::vector<Placement> units{unit("b", 1, 0, 0, 0, 100, 100, 100)};
    if (c.topWeight > 0) {
      units.push_back(unit("t", 1, 0, 0, 100, 100, 100, 100));
      units.back().step = 2;
    }
    const LayoutQuality q = layoutQuality(p, planOf(units));
    EXPECT_EQ(codesOf(q), c.codes) << c.weight << " " << c.topWeight;
  }
}

TEST(LayoutQuality, UnitsBlockedForStraightFeedInTheirStepOrder) {
  CargoItem row = boxRow("a", 100, 100, 100);
  row.name = "Crate";
  const Project p = projectWith({row}, body(1000, 240, 300));
  // The door is at the high end of x. The unit at x 500 covers y 0 to 100, the same strip as the
  // deep one, so once loaded it bars the straight way in. The third unit starts at y 120 and
  // passes beside it.
  Placement nearDoor = unit("a", 1, 500, 0, 0, 100, 100, 100);
  Placement deep = unit("a", 2, 0, 0, 0, 100, 100, 100);
  Placement beside = unit("a", 3, 0, 120, 0, 100, 100, 100);
  nearDoor.step = 1;
  deep.step = 2;
  beside.step = 3;
  // Listed out of step order on purpose: the result has to depend on step and not on the position
  // in the plan.
  const LayoutQuality q = layoutQuality(p, planOf({deep, beside, nearDoor}));
  EXPECT_EQ(q.loadingBlocked, 1);
  ASSERT_EQ(codesOf(q), std::vector<std::string>{"loading"});
  EXPECT_EQ(q.issues[0].unitId, "a:2");
  EXPECT_EQ(q.issues[0].detail, (Message{MessageId::QualityLoadingBlocked, {"Crate", "2"}}));
  // Loaded the other way round nothing is in the way.
  deep.step = 1;
  nearDoor.step = 3;
  beside.step = 2;
  EXPECT_EQ(layoutQuality(p, planOf({deep, beside, nearDoor})).loadingBlocked, 0);
}

TEST(LayoutQuality, BalanceErrorWeighsEachVehicleByItsMass) {
  Project p = projectWith({boxRow("a", 100, 100, 100)}, body(1000, 200, 300));
  p.cargo[0].weight = 10.0;
  p.equipment.count = 2;
  // This unit's middle is at x 500, y 100, the exact middle of the floor, so its vehicle adds no
  // error.
  Placement centred = unit("a", 1, 450, 50, 0, 100, 100, 100);
  Placement corner = unit("a", 2, 0, 0, 0, 100, 100, 100);
  corner.container = 1;
  const LayoutQuality q = layoutQuality(p, planOf({centred, corner}));
  ASSERT_TRUE(q.balanceError.has_value());
  // Equal masses of 10 kg in both vehicles: (10 * 0 + 10 * 0.265) / 20 = 0.1325.
  EXPECT_DOUBLE_EQ(*q.balanceError, 10 * (0.45 * 0.45 + 0.25 * 0.25) / 20);
}

// ---- largest empty floor rectangle -------------------------------------------------------------

// Largest all-free rectangle of cells, the floor cut into cells of `cell` cm.
double bruteForceRectangle(double length, double width, double wall, const std::vector<Placement>& floor,
                           double cell) {
  // Adding 0.5 before the cut rounds to the nearest whole number of cells. The walls must leave
  // some length and width, since a negative count would be no valid vector size.
  const int nx = static_cast<int>((length - 2 * wall) / cell + 0.5);
  const int ny = static_cast<int>((width - 2 * wall) / cell + 0.5);
  std::vector<std::vector<int>> used(nx, std::vector<int>(ny, 0));
  for (int i = 0; i < nx; ++i) {
    for (int j = 0; j < ny; ++j) {
      const double cx = wall + (i + 0.5) * cell;
      const double cy = wall + (j + 0.5) * cell;
      // A cell is taken when its centre lies inside a unit. This is exact as long as the unit
      // edges fall on cell borders, so callers keep sizes and offsets from the wall at multiples
      // of the cell.
      for (const Placement& u : floor) {
        if (cx > u.x && cx < u.x + u.length && cy > u.y && cy < u.y + u.width) used[i][j] = 1;
      }
    }
  }
  int best = 0;
  // For each first column x0 the last column x1 moves outwards while blocked collects the rows
  // taken anywhere between them. The longest run of free rows times the number of columns is the
  // best rectangle for that span.
  for (int x0 = 0; x0 < nx; ++x0) {
    std::vector<int> blocked(ny, 0);
    for (int x1 = x0; x1 < nx; ++x1) {
      int run = 0;
      for (int j = 0; j < ny; ++j) {
        blocked[j] = blocked[j] | used[x1][j];
        run = blocked[j] != 0 ? 0 : run + 1;
        best = std::max(best, run * (x1 - x0 + 1));
      }
    }
  }
  return best * cell * cell / 10000;
}

TEST(LayoutQuality, LargestRectangleOfAnLShapedFloor) {
  Project p = projectWith({boxRow("a", 100, 100, 100)}, body(600, 240, 250));
  p.clearances = Clearances{20, 0, 0};
  // Units fill the closed end across and the right-hand wall towards the
  // door: the free floor is an L.
  const std::vector<Placement> floor = {unit("a", 1, 20, 20, 0, 200, 200, 100),
                                        unit("a", 2, 220, 120, 0, 200, 100, 100)};
  const LayoutQuality q = layoutQuality(p, planOf(floor));
  // Inside the walls the floor runs over x 20 to 580 and y 20 to 220. Beyond both units 160 by 200
  // is free, and beside the second one 360 by 100, which is larger at 3.6 m².
  EXPECT_DOUBLE_EQ(q.largestFloorRectangle, bruteForceRectangle(600, 240, 20, floor, 10));
  EXPECT_DOUBLE_EQ(q.largestFloorRectangle, 360.0 * 100 / 10000);
}

// A small deterministic source for generated cases.
struct Lcg {
  std::uint32_t state;
  // Unsigned arithmetic wraps at 32 bits by definition, which serves as the modulus of the
  // generator.
  std::uint32_t next() { return state = state * 1103515245u + 12345u; }
  // Gives 0 to n - 1, and n must be positive. The shift drops the low eight bits, which repeat
  // after short periods in such a generator.
  int below(int n) { return static_cast<int>((next() >> 8) % static_cast<std::uint32_t>(n)); }
};

TEST(LayoutQuality, LargestRectangleAgreesWithAGridOnScatteredFloors) {
  Lcg lcg{7};
  for (int round = 0; round < 40; ++round) {
    const double wall = 10.0 * lcg.below(3);
    Project p = projectWith({boxRow("a", 10, 10, 10)}, body(400, 240, 250));
    p.clearances = Clearances{wall, 0, 0};
    std::vector<Placement> floor;
    const int n = 1 + lcg.below(12);
    for (int k = 0; k < n; ++k) {
      const double l = 10.0 * (1 + lcg.below(10));
      const double w = 10.0 * (1 + lcg.below(8));
      // The number of choices shrinks with the unit's size, so it stays within the walls. With
      // wall 20 and length 100 there are 26 + 1 places, from x 20 to x 280.
      const double x = wall + 10.0 * lcg.below(static_cast<int>((400 - 2 * wall - l) / 10) + 1);
      const double y = wall + 10.0 * lcg.below(static_cast<int>((240 - 2 * wall - w) / 10) + 1);
      floor.push_back(unit("a", k + 1, x, y, 0, l, w, 10));  // overlaps do not matter here
    }
    const Plan plan = planOf(floor);
    const LayoutQuality q = layoutQuality(p, plan);
    EXPECT_NEAR(q.largestFloorRectangle, bruteForceRectangle(400, 240, wall, floor, 10), 1e-9) << round;
    EXPECT_EQ(q, quality_detail::layoutQualityPlain(p, plan)) << round;
  }
}

// ---- the fast figures are the plain ones ---------------------------------------------------------

Project generatedProject(Lcg& lcg) {
  std::vector<CargoItem> rows;
  const int n = 2 + lcg.below(5);
  for (int r = 0; r < n; ++r) {
    const std::string id = "r" + std::to_string(r);
    CargoItem row;
    // Values 2 and 3 both reach the default, so about half of the rows are boxes.
    switch (lcg.below(4)) {
      case 0:
        row = testing::rollRow(id, 40.0 + 10 * lcg.below(4), 80.0 + 20 * lcg.below(4));
        row.upright = false;
        break;
      case 1:
        row = testing::cylinderRow(id, 50.0 + 10 * lcg.below(3), 60.0 + 20 * lcg.below(4), CylinderKind::Bucket);
        break;
      default:
        row = boxRow(id, 40.0 + 20 * lcg.below(5), 40.0 + 20 * lcg.below(4), 30.0 + 20 * lcg.below(5));
        row.upright = lcg.below(2) == 0;
        break;
    }
    row.quantity = 1 + lcg.below(12);
    row.stackable = lcg.below(4) != 0;
    if (lcg.below(6) == 0) row.weight = std::nullopt;
    else row.weight = 5.0 + 7 * lcg.below(40);
    if (row.shape == Shape::Box && row.upright && lcg.below(2) == 0) {
      // A quarter, a half, three quarters or the whole of the footprint, so the bearing area does
      // not exceed the base.
      row.bearingArea = row.length * row.width * (1 + lcg.below(4)) / 4;
    }
    if (lcg.below(5) == 0) row.floorOnly = true;
    rows.push_back(row);
  }
  Project p = projectWith(rows, body(600.0 + 100 * lcg.below(4), 240, 260));
  p.equipment.count = 1 + lcg.below(2);
  if (lcg.below(2) == 0) p.equipment.floorPressureLimit = 800.0 + 400 * lcg.below(5);
  if (lcg.below(2) == 0) p.stabilityAcceleration = 0.2 + 0.1 * lcg.below(6);
  if (lcg.below(2) == 0) p.clearances = Clearances{5.0 * lcg.below(3), 5.0 * lcg.below(2), 5.0 * lcg.below(2)};
  if (lcg.below(3) == 0) p.handlingLift = 10.0;
  return p;
}

TEST(LayoutQuality, FastEqualsPlainOnPackedPlans) {
  Lcg lcg{2024};
  int withIssues = 0;
  for (int round = 0; round < 30; ++round) {
    const Project p = generatedProject(lcg);
    Plan plan;
    try {
      plan = packProject(p);
    } catch (const PackingRefused& e) {
      // A refused project is a failure here and not a skipped round, so the generator has to stay
      // within what packProject accepts.
      ADD_FAILURE() << e.what();
      continue;
    }
    const LayoutQuality fast = layoutQuality(p, plan);
    EXPECT_EQ(fast, quality_detail::layoutQualityPlain(p, plan)) << round;
    if (!fast.issues.empty() && fast.stacked > 0) ++withIssues;
  }
  EXPECT_GT(withIssues, 0);  // the generated plans do reach the issue checks
}

TEST(LayoutQuality, OperationAnswersWithKeysAndNulls) {
  const Project p = projectWith({boxRow("a", 100, 100, 100)}, body(600, 240, 250));
  const std::string request = R"({"project":)" + json::write(toJson(p)).value() + R"(,"plan":)" +
                              json::write(toJson(packProject(p))).value() + "}";
  auto answer = json::parse(call("quality.layout", request));
  ASSERT_TRUE(answer);
  const json::Value* value = answer.value().find("value");
  ASSERT_NE(value, nullptr) << call("quality.layout", request);
  EXPECT_EQ(*value->find("placed"), json::Value(1));
  EXPECT_EQ(*value->find("centerHeight"), json::Value(50.0));
  const json::Value& first = value->find("assumptions")->asArray()[0];
  EXPECT_EQ(*first.find("key"), json::Value(definition(MessageId::QualityUniformDensityAssumed).key));
  // A project without its members is answered with ok false instead of an exception reaching the
  // caller.
  EXPECT_NE(call("quality.layout", R"({"project":{}})").find("\"ok\":false"), std::string::npos);
}

}  // namespace
}  // namespace qb::engine
