// The alternatives search over its default 18 attempts for a project of
// mixed boxes (60 units), as the packing worker runs it for "optimize".
#include <benchmark/benchmark.h>

#include <string>

#include "fixtures.hpp"
#include "records/records.hpp"
#include "search/alternatives.hpp"

namespace {

using namespace qb::engine;
using namespace qb::engine::bench;

Project mixedProject() {
  Project p = benchProject(openBody("Trailer", 1360, 245, 270, 24000));
  const double sizes[6][3] = {{120, 80, 110}, {120, 100, 90}, {80, 60, 70}, {60, 40, 50}, {100, 100, 140}, {90, 70, 60}};
  for (int r = 0; r < 6; ++r) {
    CargoItem row = boxRow(r, sizes[r][0], sizes[r][1], sizes[r][2], 10, 40.0 + 35 * r, "Row");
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
