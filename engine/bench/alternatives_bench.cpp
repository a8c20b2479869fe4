// The alternatives search over its default 18 attempts for a project of
// mixed boxes (60 units), as the packing worker runs it for "optimize".
#include <benchmark/benchmark.h>

#include <string>

#include "search/alternatives.hpp"
#include "records/records.hpp"

namespace {

using namespace qb::engine;

Project mixedProject() {
  Project p;
  p.id = "bench";
  p.name = "Bench";
  p.updatedAt = "2026-01-01T00:00:00.000Z";
  p.equipment.preset = "custom";
  p.equipment.name = "Trailer";
  p.equipment.length = 1360;
  p.equipment.width = 245;
  p.equipment.height = 270;
  p.equipment.doorWidth = 245;
  p.equipment.doorHeight = 270;
  p.equipment.payload = 24000;
  const double sizes[6][3] = {{120, 80, 110}, {120, 100, 90}, {80, 60, 70}, {60, 40, 50}, {100, 100, 140}, {90, 70, 60}};
  for (int r = 0; r < 6; ++r) {
    CargoItem row;
    row.id = "row-" + std::to_string(r);
    row.name = "Row " + std::to_string(r);
    row.length = sizes[r][0];
    row.width = sizes[r][1];
    row.height = sizes[r][2];
    row.quantity = 10;
    row.weight = 40.0 + 35 * r;
    row.color = "#e7a35d";
    row.upright = r % 2 == 0;
    row.stackable = r != 4;
    p.cargo.push_back(row);
  }
  return p;
}

void BM_SearchAlternatives(benchmark::State& state) {
  const Project p = mixedProject();
  for (auto _ : state) benchmark::DoNotOptimize(searchAlternatives(p, nullptr));
}
BENCHMARK(BM_SearchAlternatives)->Unit(benchmark::kMillisecond);

}  // namespace
