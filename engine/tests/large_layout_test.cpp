/*
 * Builds small box layouts and compares the yes or no of largeLayoutCheck with the expected
 * answer. The table tests start each case from a fresh three-box column, let the case's function
 * or values alter it, then run the check, so no case sees another's changes. Further tests pick
 * one of two bodies by index and compare the check with fitsAt over 300 pseudo-random layouts.
 * Several values sit just inside or just outside a tolerance of 0.001, so changing a size,
 * position or weight can turn a case into a different one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "geometry/geometry.hpp"
#include "geometry_fixtures.hpp"

namespace {

using namespace qb::engine;
using namespace qb::engine::testing;

constexpr double kInf = std::numeric_limits<double>::infinity();

// One column of three 100 cm boxes (10 kg each), loaded bottom first.
struct Layout {
  // The body is 300 high and so is the column, so the unaltered layout also shows that a unit may
  // reach exactly to the roof. Its bottom corner lies at the origin, which leaves the length
  // towards larger x free for the neighbours that cases add.
  Project project = projectWith({boxRow("box", 100, 100, 100)}, body(1000, 400, 300));
  std::vector<Placement> units{unit("box", 1, 0, 0, 0, 100, 100, 100), unit("box", 2, 0, 0, 100, 100, 100, 100),
                               unit("box", 3, 0, 0, 200, 100, 100, 100)};
  CargoItem& row(std::size_t i) { return project.cargo[i]; }
  CargoItem& addRow(CargoItem r) {
    project.cargo.push_back(std::move(r));
    // The reference holds only until the next addRow, which can move the rows as the list grows.
    return project.cargo.back();
  }
  bool check(bool withSteps = true) const {
    // The lookup is built on every call, after the case has made its changes, so rows added or
    // altered by the case are the ones checked.
    const RowsById rows(project.cargo);
    return largeLayoutCheck(project, units, rows, 0, withSteps);
  }
};

TEST(LargeLayoutCheck, RefusesWhatItCannotCheck) {
  struct Case {
    const char* name;
    std::function<void(Layout&)> change;
    bool ok;
  };
  // The column weighs 3 × 10 = 30 kg, so a payload of 30 just carries it, while 29.998 is 0.002
  // short, more than the tolerance. A payload of 0 is refused and does not mean "no limit". The
  // top-load limit is an optional within an optional: emplace(std::nullopt) gives a limit that is
  // present but null, which differs from one never set, and both are accepted.
  const Case cases[] = {
      {"a plain column", [](Layout&) {}, true},
      {"no units", [](Layout& l) { l.units.clear(); }, true},
      {"payload just carried", [](Layout& l) { l.project.equipment.payload = 30; }, true},
      {"payload exceeded", [](Layout& l) { l.project.equipment.payload = 29.998; }, false},
      {"no payload", [](Layout& l) { l.project.equipment.payload = 0; }, false},
      {"payload not finite", [](Layout& l) { l.project.equipment.payload = kInf; }, false},
      {"gap of 50", [](Layout& l) { l.project.equipment.gap = 50; }, true},
      {"gap above 50", [](Layout& l) { l.project.equipment.gap = 50.5; }, false},
      {"negative gap", [](Layout& l) { l.project.equipment.gap = -1; }, false},
      {"a cylinder row", [](Layout& l) { l.row(0).shape = Shape::Cylinder; }, false},
      {"a pallet row", [](Layout& l) { l.row(0).pallet = PalletRecord{}; }, false},
      {"a missing row", [](Layout& l) { l.units[2].cargoId = "gone"; }, false},
      // Unknown weights and rows without a limit are what large layouts hold.
      {"unknown weights", [](Layout& l) { l.row(0).weight = std::nullopt; }, true},
      {"a null top-load limit", [](Layout& l) { l.row(0).maxTopLoad.emplace(std::nullopt); }, true},
      {"a negative weight", [](Layout& l) { l.row(0).weight = -1.0; }, false},
      {"an infinite weight", [](Layout& l) { l.row(0).weight = kInf; }, false},
      {"a negative top-load limit", [](Layout& l) { l.row(0).maxTopLoad.emplace(-1.0); }, false},
      {"a top-load limit that is not a number", [](Layout& l) { l.row(0).maxTopLoad.emplace(std::nan("")); }, false},
  };
  for (const Case& c : cases) {
    Layout layout;
    c.change(layout);
    EXPECT_EQ(layout.check(), c.ok) << c.name;
  }
}

TEST(LargeLayoutCheck, PairsBodyAndCorridor) {
  struct Case {
    const char* name;
    std::function<void(Layout&)> change;
    bool ok;
  };
  // Each added unit is tested against the column at x 0 to 100 and y 0 to 100. At x = 50 it shares
  // 50 cm with the bottom box, at x = 100 it only touches, and at x = 950 it would end at 1050 in
  // a body 1000 long.
  const Case cases[] = {
      {"overlapping neighbours", [](Layout& l) { l.units.push_back(unit("box", 4, 50, 0, 0, 100, 100, 100)); }, false},
      {"touching neighbours", [](Layout& l) { l.units.push_back(unit("box", 4, 100, 0, 0, 100, 100, 100)); }, true},
      {"neighbour inside the gap",
       [](Layout& l) {
         // Box 4 starts 3 cm after the column ends at x = 100, less than the gap of 5, so the
         // layout fails without any overlap.
         l.project.equipment.gap = 5;
         l.units.push_back(unit("box", 4, 103, 0, 0, 100, 100, 100));
       },
       false},
      {"neighbour the gap apart, column stacked without it",
       [](Layout& l) {
         // Here the distance is exactly 5, which is enough. The boxes of the column still touch at
         // z = 100 and z = 200, so the gap must be asked for sideways only; applying it upwards
         // would refuse every stack.
         l.project.equipment.gap = 5;
         l.units.push_back(unit("box", 4, 105, 0, 0, 100, 100, 100));
       },
       true},
      {"out of the body", [](Layout& l) { l.units.push_back(unit("box", 4, 950, 0, 0, 100, 100, 100)); }, false},
      {"a later group between an earlier one and the door",
       [](Layout& l) {
         // The lower number leaves first and the door lies towards larger x. The unit at x = 500
         // covers the same y range as the column and stays longer, so it blocks the way out.
         l.row(0).unloadOrder = 1;
         CargoItem later = boxRow("later", 100, 100, 100);
         later.unloadOrder = 3;
         l.addRow(later);
         l.units.push_back(unit("later", 1, 500, 0, 0, 100, 100, 100));
       },
       false},
      {"the later group beside the corridor",
       [](Layout& l) {
         l.row(0).unloadOrder = 1;
         CargoItem later = boxRow("later", 100, 100, 100);
         later.unloadOrder = 3;
         l.addRow(later);
         // From y = 100 the unit only touches the edge of the column's corridor, y 0 to 100, and
         // that does not count as blocking.
         l.units.push_back(unit("later", 1, 500, 100, 0, 100, 100, 100));
       },
       true},
  };
  for (const Case& c : cases) {
    Layout layout;
    c.change(layout);
    EXPECT_EQ(layout.check(), c.ok) << c.name;
  }
}

TEST(LargeLayoutCheck, SupportTree) {
  struct Case {
    const char* name;
    std::function<void(Layout&)> change;
    bool withSteps;
    bool ok;
  };
  // The same swap of steps is refused with withSteps and accepted without it, so that flag governs
  // the order check alone.
  const Case cases[] = {
      {"steps rising up the column", [](Layout&) {}, true, true},
      {"a supporter loaded later", [](Layout& l) { std::swap(l.units[0].step, l.units[1].step); }, true, false},
      {"a supporter loaded later, steps not checked", [](Layout& l) { std::swap(l.units[0].step, l.units[1].step); },
       false, true},
      {"top unit in the air", [](Layout& l) { l.units[2].z = 200.002; }, true, false},
      {"top unit half over the edge",
       [](Layout& l) {
         // The top box now spans x 50 to 150. The middle box carries one half and the added 200 cm
         // unit, whose top is also at z = 200, carries the other. The base is covered, yet no
         // single unit carries it all, and the layout is refused.
         l.units[2].x = 50;
         l.units.push_back(unit("box", 4, 100, 0, 0, 100, 100, 200));
       },
       true, false},
      {"a floor-only unit up the column", [](Layout& l) { l.row(0).floorOnly = true; }, true, false},
      {"a carrier that may not carry", [](Layout& l) { l.row(0).stackable = false; }, true, false},
      // A sheet thinner than the tolerance on the middle box: the top box
      // rests on both within 0.001, and the check cannot tell which.
      {"two supporters within the tolerance",
       [](Layout& l) {
         l.addRow(boxRow("sheet", 100, 100, 0.0008));
         l.units[2].z = 200.0008;
         // The steps follow the stacking, sheet third and top box fourth, so the loading order
         // gives no reason to refuse.
         l.units[2].step = 4;
         l.units.push_back(unit("sheet", 1, 0, 0, 200, 100, 100, 0.0008));
         l.units.back().step = 3;
       },
       true, false},
      {"an earlier group under a later one",
       [](Layout& l) {
         CargoItem first = boxRow("first", 100, 100, 100);
         first.unloadOrder = 1;
         l.addRow(first);
         // The middle box now leaves first while a box that stays longer stands on it. The next
         // case puts the early group on top, where it can be taken off freely.
         l.units[1].cargoId = "first";
       },
       true, false},
      {"a later group under an earlier one",
       [](Layout& l) {
         CargoItem first = boxRow("first", 100, 100, 100);
         first.unloadOrder = 1;
         l.addRow(first);
         l.units[2].cargoId = "first";
       },
       true, true},
  };
  for (const Case& c : cases) {
    Layout layout;
    c.change(layout);
    EXPECT_EQ(layout.check(c.withSteps), c.ok) << c.name;
  }
}

TEST(LargeLayoutCheck, TopLoadsSumDownTheTree) {
  struct Case {
    const char* name;
    std::optional<double> baseLimit;
    std::optional<double> topWeight;  // nullopt: unknown
    bool ok;
  };
  // Base limited, the two boxes above 10 kg and topWeight.
  const Case cases[] = {
      {"within the limit", 20.0, 10.0, true},
      {"at the limit within the tolerance", 20.0, 10.0009, true},
      {"over the limit", 20.0, 10.002, false},
      {"unknown weight two levels up", 100.0, std::nullopt, false},
      {"unknown weight and no limit", std::nullopt, std::nullopt, true},
  };
  for (const Case& c : cases) {
    Layout layout;
    CargoItem base = boxRow("base", 100, 100, 100);
    // Without a baseLimit the field stays unset.
    if (c.baseLimit) base.maxTopLoad.emplace(*c.baseLimit);
    CargoItem top = boxRow("top", 100, 100, 100);
    top.weight = c.topWeight;
    layout.addRow(base);
    layout.addRow(top);
    layout.units[0].cargoId = "base";
    layout.units[2].cargoId = "top";
    EXPECT_EQ(layout.check(), c.ok) << c.name;
  }
}

TEST(LargeLayoutCheck, ReadsTheBodyOfItsVehicle) {
  Layout layout;
  layout.project.equipment.count = 2;
  // The fourth argument of the check selects the entry of containers, so the same units pass in
  // the first body and fail in the second.
  layout.project.containers = std::vector{layout.project.equipment, body(1000, 400, 250)};
  const RowsById rows(layout.project.cargo);
  EXPECT_TRUE(largeLayoutCheck(layout.project, layout.units, rows, 0, true));
  EXPECT_FALSE(largeLayoutCheck(layout.project, layout.units, rows, 1, true));  // 300 cm column, 250 cm body
}

// On box layouts without rules or ambiguous supports, the cheap check and the
// placement test of every unit against the others agree.
TEST(LargeLayoutCheck, AgreesWithThePlacementTestOnBoxLayouts) {
  // The fixed seed repeats the same layouts on each run, so a failing round can be found again by
  // its number.
  std::mt19937 random(20240611);
  const double nudges[] = {0, 0.0005, -0.0005, 0.002, -0.002, 3, -3, 40, -60};
  // The standard leaves it to the library how this distribution maps the generator's numbers, so
  // the count of refused rounds may differ between platforms.
  std::uniform_int_distribution<std::size_t> pickNudge(0, std::size(nudges) - 1);
  int refused = 0;
  for (int round = 0; round < 300; ++round) {
    Project project = projectWith({boxRow("box", 100, 100, 100), boxRow("flat", 100, 100, 50)}, body(620, 420, 300, 5));
    std::vector<Placement> units;
    int n = 0;
    for (int cx = 0; cx < 3; ++cx) {
      for (int cy = 0; cy < 2; ++cy) {
        double z = 0;
        for (int level = 0; level < 3; ++level) {
          // Neighbouring columns alternate: flat, box, flat is 50 + 100 + 50 = 200 high and box,
          // flat, box is 250. Both stay below the 300 roof, and the pitch of 105 leaves exactly
          // the gap of 5 between the 100 cm boxes.
          const bool flat = (cx + cy + level) % 2 == 0;
          const double h = flat ? 50 : 100;
          units.push_back(unit(flat ? "flat" : "box", ++n, 105.0 * cx, 105.0 * cy, z, 100, 100, h));
          z += h;
        }
      }
    }
    // One unit moved along one axis: by less or more than the tolerance,
    // into the gap, or off its support.
    Placement& p = units[static_cast<std::size_t>(random() % units.size())];
    const double nudge = nudges[pickNudge(random)];
    switch (random() % 3) {
      case 0:
        p.x += nudge;
        break;
      case 1:
        p.y += nudge;
        break;
      default:
        p.z += nudge;
        break;
    }
    const RowsById rows(project.cargo);
    bool everyFits = true;
    for (std::size_t i = 0; i < units.size() && everyFits; ++i) {
      // The unit itself must be left out, or it would be found to overlap its own copy.
      std::vector<Placement> others = units;
      others.erase(others.begin() + static_cast<std::ptrdiff_t>(i));
      everyFits = fitsAt(units[i], *rows.find(units[i].cargoId), project.equipment, others, rows, project);
    }
    // Steps are not checked here, since the comparison is about positions.
    EXPECT_EQ(largeLayoutCheck(project, units, rows, 0, false), everyFits) << "round " << round;
    refused += everyFits ? 0 : 1;
  }
  // Both outcomes occur, so the agreement says something.
  EXPECT_GT(refused, 30);
  // Together the two bounds ask for at least 31 refused and 31 accepted layouts out of 300.
  EXPECT_LT(refused, 270);
}

}  // namespace
