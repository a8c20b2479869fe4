// The placement test as the editor (every pointer move) and the packer (every
// candidate) call it, and the checks of whole layouts.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "geometry/geometry.hpp"
#include "records/fingerprint.hpp"
#include "fixtures.hpp"

namespace {

using namespace qb::engine;

CargoItem row(std::string id, std::optional<std::int64_t> group) {
  CargoItem r;
  r.id = std::move(id);
  r.name = "Box";
  r.length = 40;
  r.width = 40;
  r.height = 40;
  r.quantity = 500;
  r.weight = 12.5;
  r.color = "#e7a35d";
  r.upright = true;
  r.stackable = true;
  r.unloadOrder = group;
  return r;
}

// `n` boxes of 40 cm in columns of five on a 20 x 25 floor grid (2,500 fill
// it), five rows of cargo, with or without unloading groups.
struct Scene {
  Scene(std::size_t n, bool groups) {
    for (int r = 0; r < 5; ++r) {
      cargo.push_back(row("row-" + std::to_string(r), groups ? std::optional<std::int64_t>(5 - r) : std::nullopt));
    }
    Equipment body = bench::openBody("Trailer", 1360, 1100, 260, 1000000);
    body.gap = 1;
    project.id = "bench";
    project.cargo = cargo;
    project.equipment = body;
    rows = RowsById(project.cargo);
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t column = i / 5;
      const std::size_t level = i % 5;
      Placement p;
      // Rows by distance from the door, so groups never block the corridor.
      p.cargoId = cargo[column * 5 / 500 % 5].id;
      p.instance = static_cast<std::int64_t>(i + 1);
      p.unitId = p.cargoId + ":" + std::to_string(i + 1);
      p.x = 41.0 * static_cast<double>(column % 20);
      p.y = 41.0 * static_cast<double>(column / 20);
      p.z = 40.0 * static_cast<double>(level);
      p.length = p.width = p.height = 40;
      p.step = static_cast<std::int64_t>(i + 1);
      units.push_back(p);
    }
  }
  std::vector<CargoItem> cargo;
  Project project;
  RowsById rows;
  std::vector<Placement> units;
};

// A candidate beside the last column (the test runs through to the end) and
// one that collides at once with the first unit.
void fitsAtBench(benchmark::State& state, bool groups, bool colliding) {
  const auto n = static_cast<std::size_t>(state.range(0));
  Scene scene(n, groups);
  Placement candidate = scene.units.back();
  candidate.unitId = "new:1";
  candidate.z = 0;
  candidate.x = 1300;
  if (colliding) candidate = scene.units.front();
  const CargoItem& row = *scene.rows.find(candidate.cargoId);
  for (auto _ : state) {
    benchmark::DoNotOptimize(fitsAt(candidate, row, scene.project.equipment, scene.units, scene.rows, scene.project));
  }
}

void BM_FitsAt(benchmark::State& state) { fitsAtBench(state, false, false); }
void BM_FitsAtColliding(benchmark::State& state) { fitsAtBench(state, false, true); }
// With unloading groups the rules compute the supports of every unit (up to
// 499 placed units; from 500 on they refuse at once).
void BM_FitsAtWithRules(benchmark::State& state) { fitsAtBench(state, true, false); }

BENCHMARK(BM_FitsAt)->Arg(500)->Arg(2500);
BENCHMARK(BM_FitsAtColliding)->Arg(500)->Arg(2500);
BENCHMARK(BM_FitsAtWithRules)->Arg(499)->Arg(2500);

void BM_LargeLayoutCheck(benchmark::State& state) {
  Scene scene(static_cast<std::size_t>(state.range(0)), state.range(1) != 0);
  for (auto _ : state) {
    benchmark::DoNotOptimize(largeLayoutCheck(scene.project, scene.units, scene.rows, 0, true));
  }
}
BENCHMARK(BM_LargeLayoutCheck)->Args({500, 0})->Args({2500, 0})->Args({2500, 1});

void BM_PlanFingerprint(benchmark::State& state) {
  Scene scene(static_cast<std::size_t>(state.range(0)), false);
  scene.project.fixedPlacements = scene.units;
  for (auto _ : state) benchmark::DoNotOptimize(planFingerprint(scene.project));
}
BENCHMARK(BM_PlanFingerprint)->Arg(500)->Arg(2500);

}  // namespace
