/*
 * Checks the figures computed for the units of one vehicle: volume, fill, mass, the number of
 * units with unknown weight, weight fill and centre of mass. The shared project has two bodies of
 * different size and payload, so choosing the wrong vehicle shows up in the percentages. Lengths
 * are in centimetres and volumes in cubic metres.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "analysis/verifier.hpp"
#include "geometry_fixtures.hpp"

namespace qb::engine {
namespace {

using testing::body;
using testing::boxRow;
using testing::projectWith;
using testing::unit;

// A body of exactly 10 m³ (1000 × 100 × 100) with a payload of 200 kg.
Project statisticsProject() {
  CargoItem light = boxRow("light", 100, 100, 100);  // 1 m³, 10 kg
  light.quantity = 2;
  CargoItem heavy = boxRow("heavy", 100, 100, 100);
  heavy.weight = 30.0;
  CargoItem unknown = boxRow("unknown", 100, 100, 100);
  unknown.weight = std::nullopt;
  CargoItem pallet = boxRow("pallet", 100, 100, 100);
  pallet.weight = std::nullopt;
  // The row has no weight of its own, but its pallet record knows 25 kg of it, which gives a unit
  // with a partial mass.
  pallet.pallet = PalletRecord{};
  pallet.pallet->knownWeight = 25;
  Equipment b = body(1000, 100, 100);
  b.payload = 200;
  b.count = 2;
  Equipment second = b;
  second.length = 500;
  second.payload = 100;
  Project p = projectWith({light, heavy, unknown, pallet}, b);
  // The bodies are listed one by one, so vehicle 1 has its own length and payload instead of
  // sharing those of vehicle 0.
  p.containers = std::vector<Equipment>{b, second};
  return p;
}

TEST(ContainerStatistics, KnownWeights) {
  const Project project = statisticsProject();
  const std::vector<Placement> units = {unit("light", 1, 0, 0, 0, 100, 100, 100),
                                        unit("heavy", 1, 400, 0, 0, 100, 100, 100)};
  const ContainerStatistics s = containerStatistics(project, units);
  EXPECT_DOUBLE_EQ(s.volume, 2);
  // 2 of 10 m³ are used, which is 20 percent; the mass gives the same figure, 40 of 200 kg.
  EXPECT_DOUBLE_EQ(s.fill, 20);
  EXPECT_DOUBLE_EQ(s.mass, 40);
  EXPECT_EQ(s.unknown, 0);
  ASSERT_TRUE(s.weightFill.has_value());
  EXPECT_DOUBLE_EQ(*s.weightFill, 20);
  // Centres at x = 50 (10 kg) and x = 450 (30 kg).
  ASSERT_TRUE(s.center.has_value());
  // This is 14000 / 40 = 350, pulled towards the heavier unit; the plain middle of the two would
  // be 250.
  EXPECT_DOUBLE_EQ(s.center->x, (50 * 10 + 450 * 30) / 40.0);
  EXPECT_DOUBLE_EQ(s.center->y, 50);
  EXPECT_DOUBLE_EQ(s.center->z, 50);
}

TEST(ContainerStatistics, UnknownWeights) {
  const Project project = statisticsProject();
  struct Case {
    const char* name;
    const char* row;
    double mass;
  };
  // The known part still counts towards the mass: 10 kg from the light unit, plus 25 for the
  // pallet. One unknown unit is enough to withhold the centre and the weight fill, which a partial
  // mass would make wrong.
  const Case cases[] = {
      {"unknown weight", "unknown", 10},
      {"pallet of unknown weight counts its known weight", "pallet", 35},
  };
  for (const Case& c : cases) {
    const std::vector<Placement> units = {unit("light", 1, 0, 0, 0, 100, 100, 100),
                                          unit(c.row, 1, 200, 0, 0, 100, 100, 100)};
    const ContainerStatistics s = containerStatistics(project, units);
    EXPECT_DOUBLE_EQ(s.mass, c.mass) << c.name;
    EXPECT_EQ(s.unknown, 1) << c.name;
    EXPECT_EQ(s.center, std::nullopt) << c.name;
    EXPECT_EQ(s.weightFill, std::nullopt) << c.name;
    EXPECT_DOUBLE_EQ(s.volume, 2) << c.name;
  }
}

TEST(ContainerStatistics, EmptyVehicle) {
  const ContainerStatistics s = containerStatistics(statisticsProject(), {});
  // Without units there is no mass to average, so the centre is absent, while the weight fill is a
  // real 0 and not absent.
  EXPECT_EQ(s, (ContainerStatistics{0, 0, 0, 0, std::nullopt, 0.0}));
}

TEST(ContainerStatistics, VehicleDefaultsToTheFirstPlacements) {
  const Project project = statisticsProject();
  Placement p = unit("light", 1, 0, 0, 0, 100, 100, 100);
  p.container = 1;
  const std::vector<Placement> units = {p};
  // The second body holds 5 m³ and 100 kg.
  EXPECT_DOUBLE_EQ(containerStatistics(project, units).fill, 20);
  EXPECT_DOUBLE_EQ(*containerStatistics(project, units).weightFill, 10);
  // The unit is still counted although its own container is 1: the argument selects the body, and
  // does not filter the units. 1 of 10 m³ gives 10 percent.
  EXPECT_DOUBLE_EQ(containerStatistics(project, units, 0).fill, 10);
}

TEST(ContainerStatistics, JsonForm) {
  const json::Value empty = toJson(containerStatistics(statisticsProject(), {}));
  ASSERT_TRUE(empty.isObject());
  // An absent centre keeps its key in the JSON and is written as null.
  EXPECT_TRUE(empty.find("center")->isNull());
  EXPECT_EQ(*empty.find("weightFill")->number(), 0);
}

}  // namespace
}  // namespace qb::engine
