#include <benchmark/benchmark.h>

#include "engine/api.hpp"

// The cost of one trip through the JSON entry, without any planning work.
static void BM_CallOverhead(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(qb::engine::call("engine.info", "{}"));
}
BENCHMARK(BM_CallOverhead);
