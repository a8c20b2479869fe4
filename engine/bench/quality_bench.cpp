// Layout quality at 500 and 2,500 units, as the quality card and every
// candidate of a search compute it; the plain reference beside it at 500.
// quality_wasm_timing.mjs builds the same plans for the WebAssembly figure.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "analysis/quality.hpp"
#include "fixtures.hpp"
#include "records/records.hpp"

namespace {

using namespace qb::engine;
using namespace qb::engine::bench;

// Rows of 5 boxes 40 × 30 × 25 cm in a 1,360 × 245 × 270 body, 2 cm wall
// clearance: floor grids of 34 × 8 from the closed end, layer on layer,
// loaded in list order; acceleration, floor pressure limit and bearing areas
// set so that every check runs.
Fixture gridPlan(int total) {
  Fixture f{benchProject(openBody("Trailer", 1364, 245, 270, 40000)), {}};
  Project& p = f.project;
  p.equipment.floorPressureLimit = 5000;
  p.clearances = Clearances{2, 0, 0};
  p.stabilityAcceleration = 0.5;
  for (int r = 0; r < (total + 4) / 5; ++r) {
    CargoItem row = boxRow(r, 40, 30, 25, 5, 5.0 + r % 7);
    row.bearingArea = 1200;
    p.cargo.push_back(row);
  }
  for (int k = 0; k < total; ++k) {
    const int slot = k % 272;
    f.plan.placements.push_back(
        unitOfFives(k, 2 + 40.0 * (slot / 8), 2 + 30.0 * (slot % 8), 25.0 * (k / 272), 40, 30, 25, k + 1));
  }
  return f;
}

// The same rows, but every lane of the floor cut into boxes of other
// lengths (20 to 42 cm), so that the floor has hundreds of distinct edges
// along X; the units beyond the floor stand on the lanes' first boxes'
// neighbours as single columns of the 40 cm boxes.
Fixture mixedFloorPlan(int total) {
  Fixture f = gridPlan(total);
  std::vector<Placement>& units = f.plan.placements;
  int k = 0;
  for (int lane = 0; lane < 8 && k < total; ++lane) {
    double x = 2;
    for (int n = 0; k < total; ++n) {
      const double length = 20 + (n * 7 + lane * 3) % 23;
      if (x + length > 1362) break;
      Placement& u = units[k];
      u.x = x;
      u.y = 2 + 30.0 * lane;
      u.z = 0;
      u.length = length;
      x += length;
      ++k;
    }
  }
  // The rest stacked in columns on the back wall's lane ends, 40 cm wide.
  for (int i = k; i < total; ++i) {
    Placement& u = units[i];
    const int column = (i - k) % 8;
    const int level = (i - k) / 8;
    u.x = 2 + 40.0 * (level / 9);
    u.y = 2 + 30.0 * column;
    u.z = 25.0 * (1 + level % 9);
  }
  return f;
}

void BM_LayoutQualityMixedFloor(benchmark::State& state) {
  const Fixture f = mixedFloorPlan(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(layoutQuality(f.project, f.plan));
}
BENCHMARK(BM_LayoutQualityMixedFloor)->Arg(500)->Arg(2500)->Unit(benchmark::kMillisecond);

void BM_LayoutQuality(benchmark::State& state) {
  const Fixture f = gridPlan(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(layoutQuality(f.project, f.plan));
}
BENCHMARK(BM_LayoutQuality)->Arg(500)->Arg(2500)->Unit(benchmark::kMillisecond);

void BM_LayoutQualityPlain(benchmark::State& state) {
  const Fixture f = gridPlan(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(quality_detail::layoutQualityPlain(f.project, f.plan));
}
BENCHMARK(BM_LayoutQualityPlain)->Arg(500)->Unit(benchmark::kMillisecond);

}  // namespace
