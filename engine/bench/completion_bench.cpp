// The packer's completion over a generated set of mixed projects: 60
// projects of 3 to 20 box rows and 100 to 500 units in one 40′ High Cube,
// sized to about a container's worth (80 to 130 % of its volume), two rows
// in three upright, one in five not stackable. One run packs each project
// with the passes alone and with the completion, and reports the mean
// placed-volume fill and the median and 95th-percentile times (wall and
// processor) of both.
// completion_wasm_timing.mjs generates the same set for the WebAssembly
// figures.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/verifier.hpp"
#include "fixtures.hpp"
#include "packing/packing.hpp"

namespace {

using namespace qb::engine;
using namespace qb::engine::bench;

constexpr int kProjects = 60;

std::int64_t integerCubeRoot(std::int64_t v) {
  std::int64_t a = 1;
  while ((a + 1) * (a + 1) * (a + 1) <= v) ++a;
  return a;
}

Project generated(int index) {
  Draws d{static_cast<std::uint32_t>(20260501 + index * 7919)};
  Equipment body = highCube40();
  body.preset = "custom";
  body.name = "40 ft HC";
  Project p = benchProject(body);
  p.id = "set";
  p.name = "Set";
  const std::int64_t rows = d.next(3, 20);
  const std::int64_t units = d.next(100, 500);
  const std::int64_t percent = d.next(80, 130);
  const std::int64_t side = integerCubeRoot(1203LL * 235 * 269 * percent / 100 / units);
  for (std::int64_t r = 0; r < rows; ++r) {
    CargoItem row;
    row.id = "r" + std::to_string(r);
    row.name = row.id;
    row.length = static_cast<double>(d.next(side * 6 / 10, side * 14 / 10));
    row.width = static_cast<double>(d.next(side * 6 / 10, side * 14 / 10));
    row.height = static_cast<double>(d.next(side * 6 / 10, side * 14 / 10));
    row.quantity = units / rows + (r < units % rows ? 1 : 0);
    row.weight = static_cast<double>(d.next(5, 45));
    row.color = "#e7a35d";
    row.upright = d.next(0, 2) != 0;
    row.stackable = d.next(0, 4) != 0;
    p.cargo.push_back(row);
  }
  return p;
}

double percentile(std::vector<double> values, double q) {
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(q * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(at, values.size() - 1)];
}

void BM_CompletionOverMixedSet(benchmark::State& state) {
  std::vector<Project> set;
  for (int i = 0; i < kProjects; ++i) set.push_back(generated(i));
  for (auto _ : state) {
    for (const bool completion : {false, true}) {
      // Processor time beside the wall clock: a shared machine stretches
      // the one and hardly the other.
      std::vector<double> times, cpuTimes;
      double fill = 0;
      int verified = 0, completed = 0;
      for (const Project& p : set) {
        PackOptions options;
        options.completion = completion;
        const auto started = std::chrono::steady_clock::now();
        const std::clock_t cpuStarted = std::clock();
        const Plan plan = packProject(p, options);
        cpuTimes.push_back(1000.0 * static_cast<double>(std::clock() - cpuStarted) / CLOCKS_PER_SEC);
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
        fill += volumeUse(p, plan);  // one vehicle: its fill
        verified += verifyPlan(p, plan) ? 1 : 0;
        completed += plan.unplaced.empty() ? 1 : 0;
      }
      const std::string tag = completion ? "completion_" : "passes_";
      state.counters[tag + "fill_mean_percent"] = fill / kProjects;
      state.counters[tag + "ms_median"] = percentile(times, 0.5);
      state.counters[tag + "ms_p95"] = percentile(times, 0.95);
      state.counters[tag + "cpu_ms_median"] = percentile(cpuTimes, 0.5);
      state.counters[tag + "cpu_ms_p95"] = percentile(cpuTimes, 0.95);
      state.counters[tag + "complete"] = completed;
      state.counters[tag + "verified"] = verified;
    }
  }
}
BENCHMARK(BM_CompletionOverMixedSet)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
