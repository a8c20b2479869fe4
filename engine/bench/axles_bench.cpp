// The axle optimiser at 50, 200 and 500 units: a semitrailer loaded from the
// closed end, so the kingpin carries far more than its share. Each run makes
// the full 360-move budget (no time limit); the figures are moves per second
// and, beside them, the largest axle utilisation reached, that of the plan
// given and the lower bound G / (front limit + rear limit) no plan can beat.
// axles_wasm_timing.mjs times the same fixtures through the WebAssembly build.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "analysis/axles.hpp"
#include "analysis/verifier.hpp"
#include "fixtures.hpp"
#include "records/fingerprint.hpp"
#include "search/axles_optimizer.hpp"

namespace {

using namespace qb::engine;
using namespace qb::engine::bench;

// Rows of five 40 cm boxes of 30 kg; columns of six across (4 cm off the
// wall) and two layers (three above 200 units), filled from the closed end.
Fixture frontLoaded(int total) {
  Fixture f{benchProject(openBody("Semitrailer", 1360, 248, 270, 24000)), {}};
  Project& p = f.project;
  AxleModel m = defaultAxleModel(AxleKind::Semitrailer, 1360);
  m.tareWeight = 7000;
  m.tareCenterX = 800;
  m.frontLimit = 10000;
  m.rearLimit = 24000;
  p.equipment.axles = m;
  for (int r = 0; r < (total + 4) / 5; ++r) p.cargo.push_back(boxRow(r, 40, 40, 40, std::min(5, total - 5 * r), 30.0));
  const int layers = total > 200 ? 3 : 2;
  const int perColumn = 6 * layers;
  for (int k = 0; k < total; ++k) {
    const int inColumn = k % perColumn;
    // Column by column, bottom up: supports first.
    f.plan.placements.push_back(
        unitOfFives(k, 40.0 * (k / perColumn), 4 + 40.0 * (inColumn % 6), 40.0 * (inColumn / 6), 40, 40, 40, k + 1));
  }
  f.plan.fingerprint = planFingerprint(p);
  return f;
}

double maxUtilisation(const AxleLoadResult& r, const AxleModel& m) {
  return std::max(*r.rows[0].loadKg / *m.frontLimit, *r.rows[1].loadKg / *m.rearLimit);
}

void BM_OptimizeAxles(benchmark::State& state) {
  const Fixture f = frontLoaded(static_cast<int>(state.range(0)));
  if (!verifyPlan(f.project, f.plan)) state.SkipWithError("the fixture must verify");
  AxleOptimizeOptions options;
  options.maxAttempts = 360;
  std::int64_t moves = 0;
  AxleOptimization last;
  for (auto _ : state) {
    last = optimizeAxles(f.project, &f.plan, options);
    moves += last.attempts;
  }
  const AxleModel& m = *f.project.equipment.axles;
  const AxleLoadResult& given = last.baseline[0];
  const AxleLoadResult& reached = last.candidates.empty() ? given : last.candidates[0].axles[0];
  state.counters["movesPerSecond"] = benchmark::Counter(static_cast<double>(moves), benchmark::Counter::kIsRate);
  state.counters["moves"] = static_cast<double>(last.attempts);
  state.counters["baselineMaxUtilisation"] = maxUtilisation(given, m);
  state.counters["maxUtilisation"] = maxUtilisation(reached, m);
  state.counters["lowerBound"] = *given.grossMass / (*m.frontLimit + *m.rearLimit);
  state.counters["verified"] = last.candidates.empty() || verifyPlan(f.project, last.candidates[0].plan) ? 1 : 0;
}
BENCHMARK(BM_OptimizeAxles)->ArgName("units")->Arg(50)->Arg(200)->Arg(500)->Unit(benchmark::kMillisecond);

// The same run recomputing every figure of every vehicle for each move: what
// the incremental run saves.
void BM_OptimizeAxlesFullRecompute(benchmark::State& state) {
  const Fixture f = frontLoaded(static_cast<int>(state.range(0)));
  AxleOptimizeOptions options;
  options.maxAttempts = 360;
  options.fullRecompute = true;
  std::int64_t moves = 0;
  for (auto _ : state) moves += optimizeAxles(f.project, &f.plan, options).attempts;
  state.counters["movesPerSecond"] = benchmark::Counter(static_cast<double>(moves), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OptimizeAxlesFullRecompute)->ArgName("units")->Arg(50)->Arg(200)->Arg(500)->Unit(benchmark::kMillisecond);

// One axle calculation through its public entry (validation and
// verification included), as the interface shows it per vehicle.
void BM_AxleLoads(benchmark::State& state) {
  const Fixture f = frontLoaded(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(axleLoads(f.project, &f.plan, 0));
}
BENCHMARK(BM_AxleLoads)->ArgName("units")->Arg(200)->Arg(500)->Unit(benchmark::kMillisecond);

}  // namespace
