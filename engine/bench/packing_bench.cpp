// Packing at its sizes: mixed boxes at 100, 300 and 500 units (the general
// packer's limit), 500 units each in its own row, 2,500 identical boxes that only the grid solver takes,
// the demo project, and straight loading through a door narrower than the
// body (one-box rows of cartons at 125, 250 and 500 units). Each reports its volume use (placed volume over the
// bodies' inner volume) beside the time. packing_wasm_timing.mjs times the
// same fixtures through the WebAssembly build.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/verifier.hpp"
#include "fixtures.hpp"
#include "packing/grid_solver.hpp"
#include "packing/packing.hpp"
#include "records/fingerprint.hpp"
#include "records/json.hpp"
#include "records/seeds.hpp"
#include "text/json.hpp"

namespace {

using namespace qb::engine;
using namespace qb::engine::bench;

// The 40-foot body as a custom one: its size and door, 26,000 kg.
Equipment fortyFoot() {
  Equipment b = highCube40();
  b.preset = "custom";
  b.name = "40 ft";
  b.payload = 26000;
  return b;
}

Project gridProject() {
  Project p = benchProject(fortyFoot());
  p.equipment.count = 3;
  CargoItem row = boxRow(0, 50, 40, 30, 2500, 8.0);
  row.id = "box";
  row.name = "Box";
  p.cargo.push_back(row);
  return p;
}

void BM_GridSolve2500(benchmark::State& state) {
  const Project p = gridProject();
  std::optional<Plan> plan;
  for (auto _ : state) {
    plan = gridSolve(p);
    benchmark::DoNotOptimize(plan);
  }
  if (!plan || !verifyPlan(p, *plan)) {
    state.SkipWithError("the grid fixture gave no verified plan");
    return;
  }
  state.counters["volumeUsePercent"] = volumeUse(p, *plan);
}
BENCHMARK(BM_GridSolve2500)->Unit(benchmark::kMillisecond);

// What "pack.grid" callers pay: the solver plus the verifier that accepts its plan.
void BM_GridSolveAndVerify2500(benchmark::State& state) {
  const Project p = gridProject();
  for (auto _ : state) {
    auto plan = gridSolve(p);
    benchmark::DoNotOptimize(plan && verifyPlan(p, *plan));
  }
}
BENCHMARK(BM_GridSolveAndVerify2500)->Unit(benchmark::kMillisecond);

struct SizeRange {
  int length[2], width[2], height[2];
};

// `units` mixed boxes over `rows` rows in one 40-foot body, sizes from a fixed seed.
Project mixedProject(int units, int rows = 20, SizeRange sizes = {{30, 120}, {30, 100}, {20, 90}}) {
  Project p = benchProject(fortyFoot());
  Draws d{20260101};
  for (int r = 0; r < rows; ++r) {
    CargoItem row;
    row.id = "r" + std::to_string(r);
    row.name = row.id;
    row.length = static_cast<double>(d.next(sizes.length[0], sizes.length[1]));
    row.width = static_cast<double>(d.next(sizes.width[0], sizes.width[1]));
    row.height = static_cast<double>(d.next(sizes.height[0], sizes.height[1]));
    row.quantity = units / rows + (r < units % rows ? 1 : 0);
    row.weight = static_cast<double>(d.next(5, 40));
    row.color = "#e7a35d";
    row.upright = r % 3 == 0;
    row.stackable = r % 7 != 6;
    p.cargo.push_back(row);
  }
  return p;
}

void BM_PackProjectMixed(benchmark::State& state) {
  const Project p = mixedProject(static_cast<int>(state.range(0)));
  Plan plan;
  for (auto _ : state) {
    plan = packProject(p);
    benchmark::DoNotOptimize(plan);
  }
  state.SetComplexityN(state.range(0));
  reportPlan(state, p, plan);
}
BENCHMARK(BM_PackProjectMixed)->Arg(100)->Arg(300)->Arg(500)->Unit(benchmark::kMillisecond)->Complexity();

// 500 units, each its own row: what the packer pays per row rather than per unit.
void BM_PackProjectOneUnitRows500(benchmark::State& state) {
  const Project p = mixedProject(500, 500);
  Plan plan;
  for (auto _ : state) {
    plan = packProject(p);
    benchmark::DoNotOptimize(plan);
  }
  reportPlan(state, p, plan);
}
BENCHMARK(BM_PackProjectOneUnitRows500)->Unit(benchmark::kMillisecond);

// What the packing worker pays for the grid fixture: the solver, the verifier
// that accepts its plan and the checks before them.
void BM_PackProjectGrid2500(benchmark::State& state) {
  const Project p = gridProject();
  Plan plan;
  for (auto _ : state) {
    plan = packProject(p);
    benchmark::DoNotOptimize(plan);
  }
  reportPlan(state, p, plan);
}
BENCHMARK(BM_PackProjectGrid2500)->Unit(benchmark::kMillisecond);

// `units` one-box rows of cartons of 20 to 50 cm loaded straight through a
// 200 cm door in the 235 cm body: the door leaves strips along both walls
// that no unit reaches, and from 250 units on not every carton fits, so the
// retry passes run.
Project straightProject(int units) {
  Project p = mixedProject(units, units, {{20, 50}, {20, 50}, {20, 50}});
  p.equipment.doorWidth = 200;
  p.loadingMode = LoadingMode::Straight;
  return p;
}

void BM_PackProjectStraightNarrowDoor(benchmark::State& state) {
  const Project p = straightProject(static_cast<int>(state.range(0)));
  Plan plan;
  for (auto _ : state) {
    plan = packProject(p);
    benchmark::DoNotOptimize(plan);
  }
  state.SetComplexityN(state.range(0));
  reportPlan(state, p, plan);
}
BENCHMARK(BM_PackProjectStraightNarrowDoor)->Arg(125)->Arg(250)->Arg(500)->Unit(benchmark::kMillisecond)->Complexity();

Project demo() {
  const SeedHooks hooks{[] { return std::string("2026-01-01T00:00:00.000Z"); },
                        [] { return std::string("00000000-0000-4000-8000-000000000000"); }};
  return demoProject(hooks);
}

// The demo project: 122 units of 22 rows in two 40-foot containers.
void BM_PackProjectDemo(benchmark::State& state) {
  const Project p = demo();
  Plan plan;
  for (auto _ : state) {
    plan = packProject(p);
    benchmark::DoNotOptimize(plan);
  }
  reportPlan(state, p, plan);
}
BENCHMARK(BM_PackProjectDemo)->Unit(benchmark::kMillisecond);

// The same fixtures through the "pack.project" operation, request text in and
// answer text out, as packing_wasm_timing.mjs times the WebAssembly build:
// the two figures compare directly.
void BM_PackProjectOperation(benchmark::State& state, const Project& p) {
  json::Object request;
  request.set("project", toJson(p));
  const std::string text = canonicalJson(json::Value(std::move(request)));
  for (auto _ : state) benchmark::DoNotOptimize(packProjectOperation(text));
}
BENCHMARK_CAPTURE(BM_PackProjectOperation, mixed100, mixedProject(100))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PackProjectOperation, mixed300, mixedProject(300))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PackProjectOperation, mixed500, mixedProject(500))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PackProjectOperation, rows500, mixedProject(500, 500))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PackProjectOperation, grid2500, gridProject())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PackProjectOperation, demo, demo())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PackProjectOperation, straight125, straightProject(125))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PackProjectOperation, straight250, straightProject(250))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PackProjectOperation, straight500, straightProject(500))->Unit(benchmark::kMillisecond);

}  // namespace
