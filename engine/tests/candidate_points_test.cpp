/*
 * Checks the list of positions at which a 100 cm cube may be tried in a body: against the walls,
 * beside and on top of units already placed, and at the door edges. The points are compared in
 * order, because the order of the list is part of the result. Tests alter the fixture's row, body
 * or settings before asking for the points, and rebuild the row index whenever the stored rows
 * change.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "packing/packing.hpp"
#include "geometry_fixtures.hpp"

namespace qb::engine {
namespace {

using testing::body;
using testing::boxRow;
using testing::unitOf;

// The members are initialised in the order of declaration, and that order matters: the rows copy
// the row, and the index is built from the rows. Later changes to the single row do not reach the
// copy in the list.
struct CandidatePointsTest : ::testing::Test {
  CargoItem row = boxRow("b", 100, 100, 100);
  std::vector<CargoItem> rows{row};
  RowsById byId{rows};
  Equipment b = body(1000, 200, 250);
  OrientedSize cube{100, 100, 100, std::nullopt, std::nullopt};

  std::vector<Point3> points(const std::vector<Placement>& units, CandidateSettings s = {}) {
    return candidatePoints(cube, row, b, units, byId, s);
  }
};

TEST_F(CandidatePointsTest, EmptyBodyGivesTheWallCorners) {
  // The far positions are the body size less the cube: 1,000 − 100 = 900 and 200 − 100 = 100. A
  // wall clearance of 5 moves both ends inwards, to 5 and 895 along the body and 5 and 95 across,
  // but leaves the floor at 0.
  EXPECT_EQ(points({}), (std::vector<Point3>{{0, 0, 0}, {0, 100, 0}, {900, 0, 0}, {900, 100, 0}}));
  CandidateSettings s;
  s.wallClearance = 5;
  EXPECT_EQ(points({}, s), (std::vector<Point3>{{5, 5, 0}, {5, 95, 0}, {895, 5, 0}, {895, 95, 0}}));
}

TEST_F(CandidatePointsTest, UnitEdgesAndTopsInFloorFirstAndDepthOrder) {
  const std::vector<Placement> units{unitOf(row, 1, 0, 0, 0)};
  // Floor first: every floor point before the top; the four top corners coincide.
  EXPECT_EQ(points(units), (std::vector<Point3>{{0, 0, 0},
                                                {0, 100, 0},
                                                {100, 0, 0},
                                                {100, 100, 0},
                                                {900, 0, 0},
                                                {900, 100, 0},
                                                {0, 0, 100}}));
  CandidateSettings s;
  // Now depth comes first, then height, then width: the top point at x = 0 moves ahead of all the
  // points further along the body.
  s.floorFirst = false;
  EXPECT_EQ(points(units, s), (std::vector<Point3>{{0, 0, 0},
                                                   {0, 100, 0},
                                                   {0, 0, 100},
                                                   {100, 0, 0},
                                                   {100, 100, 0},
                                                   {900, 0, 0},
                                                   {900, 100, 0}}));
}

TEST_F(CandidatePointsTest, NoTopPointsWhereNothingMayStand) {
  struct Case {
    const char* name;
    bool unitStackable, candidateFloorOnly;
  };
  // Either side can rule out stacking: the unit below may not carry anything, or the candidate may
  // have to stand on the floor.
  for (const Case& c : {Case{"unit not stackable", false, false}, Case{"candidate floor only", true, true}}) {
    SCOPED_TRACE(c.name);
    rows[0].stackable = c.unitStackable;
    // Rebuilt so that the lookup matches the changed row.
    byId = RowsById{rows};
    row.floorOnly = c.candidateFloorOnly;
    for (const Point3& p : points({unitOf(rows[0], 1, 0, 0, 0)})) EXPECT_EQ(p.z, 0);
  }
  // A top that would reach above the roof is dropped too.
  b.height = 199.9;
  for (const Point3& p : points({unitOf(row, 1, 0, 0, 0)})) EXPECT_EQ(p.z, 0);
}

TEST_F(CandidatePointsTest, StraightLoadingAddsTheDoorEdges) {
  // The 200 cm door is centred in 300 cm, from 50 to 250. With a clearance of 5 the cube can start
  // at 55 or end at 245, which is y = 145.
  b = body(1000, 300, 250);
  b.doorWidth = 200;
  CandidateSettings s;
  s.straight = true;
  s.doorClearance = 5;
  std::vector<double> ys;
  for (const Point3& p : points({}, s)) {
    // One column is enough, as the same widths would repeat at other depths.
    if (p.x == 0) ys.push_back(p.y);
  }
  EXPECT_EQ(ys, (std::vector<double>{0, 55, 145, 200}));  // the door edges 55 and 145 between the walls
}

TEST_F(CandidatePointsTest, RepeatsWithinAThousandthAreDroppedKeepingTheFirst) {
  // Right faces at 100.0004 and 100.0001 round to the same 100.000.
  Placement a = unitOf(row, 1, 0, 0, 0);
  a.length = 100.0004;
  Placement c = unitOf(row, 2, 0.0001, 100, 0);
  rows[0].stackable = false;
  byId = RowsById{rows};
  std::vector<double> nearHundred;
  for (const Point3& p : points({a, c})) {
    if (p.y == 0 && p.x > 99 && p.x < 101) nearHundred.push_back(p.x);
  }
  // The survivor is the face of the unit listed first, with its unrounded value, and not the
  // smaller of the two.
  EXPECT_EQ(nearHundred, (std::vector<double>{100.0004}));
}

TEST_F(CandidatePointsTest, CheckpointCanStopTheGeneration) {
  int calls = 0;
  EXPECT_THROW(candidatePoints(cube, row, b, {}, byId, {},
                               [&calls] {
                                 // Stops at the second call to show that the checkpoint runs
                                 // repeatedly even in an empty body, that its exception reaches
                                 // the caller, and that it is not called again afterwards.
                                 if (++calls == 2) throw std::runtime_error("cancelled");
                               }),
               std::runtime_error);
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace qb::engine
