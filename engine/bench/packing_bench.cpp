// Packing at its largest sizes. The grid fixture is the one project the
// general packer refuses: 2,500 identical boxes in three 40-foot bodies.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/grid_solver.hpp"
#include "engine/packing.hpp"
#include "engine/verifier.hpp"

namespace {

using namespace qb::engine;

Project gridProject() {
  Project p;
  p.id = "bench";
  p.name = "Bench";
  p.updatedAt = "2026-01-01T00:00:00.000Z";
  Equipment& b = p.equipment;
  b.preset = "custom";
  b.name = "40 ft";
  b.length = 1203;
  b.width = 235;
  b.height = 269;
  b.doorWidth = 234;
  b.doorHeight = 258;
  b.payload = 26000;
  b.count = 3;
  CargoItem row;
  row.id = "box";
  row.name = "Box";
  row.length = 50;
  row.width = 40;
  row.height = 30;
  row.quantity = 2500;
  row.weight = 8.0;
  row.color = "#e7a35d";
  row.upright = true;
  row.stackable = true;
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
  double fill = 0;
  for (std::int64_t v = 0; v < 3; ++v) {
    std::vector<Placement> own;
    for (const Placement& u : plan->placements) {
      if (u.container == v) own.push_back(u);
    }
    fill += containerStatistics(p, own, static_cast<std::size_t>(v)).fill;
  }
  state.counters["fillPercent"] = fill / 3;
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

// `units` mixed boxes over 20 rows in one 40-foot body, sizes from a fixed seed.
Project mixedProject(int units) {
  Project p = gridProject();
  p.equipment.count = 1;
  p.cargo.clear();
  std::uint32_t seed = 20260101;
  auto next = [&seed](int lo, int hi) {
    seed = seed * 1664525u + 1013904223u;
    return lo + static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(hi - lo + 1));
  };
  for (int r = 0; r < 20; ++r) {
    CargoItem row;
    row.id = "r" + std::to_string(r);
    row.name = row.id;
    row.length = next(30, 120);
    row.width = next(30, 100);
    row.height = next(20, 90);
    row.quantity = units / 20 + (r < units % 20 ? 1 : 0);
    row.weight = static_cast<double>(next(5, 40));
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
  std::vector<Placement> own = plan.placements;
  state.counters["placed"] = static_cast<double>(plan.placements.size());
  state.counters["fillPercent"] = containerStatistics(p, own, 0).fill;
  state.counters["verified"] = verifyPlan(p, plan) ? 1 : 0;
}
BENCHMARK(BM_PackProjectMixed)->Arg(100)->Arg(300)->Arg(500)->Unit(benchmark::kMillisecond);

}  // namespace
