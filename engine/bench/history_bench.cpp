// Loading a stored layout history: 100 entries, each a project of 500 boxes
// with its plan, parsed from text and normalised (every project validated,
// every plan verified and its fingerprint rewritten), as opening a workspace
// does for each project.
#include <benchmark/benchmark.h>

#include <string>

#include "analysis/verifier.hpp"
#include "editing/history.hpp"
#include "fixtures.hpp"
#include "records/fingerprint.hpp"
#include "text/json.hpp"

namespace {

using namespace qb::engine;
using namespace qb::engine::bench;

// 100 rows of 5 boxes of 40 cm in one 40′ high cube: floor grids of 30 × 5,
// layer by layer.
HistoryEntry entryOf(int n) {
  HistoryEntry e;
  e.id = "entry-" + std::to_string(n);
  e.number = n;
  e.createdAt = "2026-01-01T00:00:00.000Z";
  e.reason = "Bench";
  Project& p = e.project;
  p = benchProject(highCube40());
  p.name = "Bench " + std::to_string(n);
  p.equipment.payload = 28600;
  Plan plan;
  for (int r = 0; r < 100; ++r) p.cargo.push_back(boxRow(r, 40, 40, 40, 5, 10.0));
  for (int i = 0; i < 500; ++i) {
    const int layer = i / 150;
    const int cell = i % 150;
    plan.placements.push_back(
        unitOfFives(i, (cell / 5) * 40.0, 1 + (cell % 5) * 40.0, layer * 40.0, 40, 40, 40, i + 1));
  }
  plan.fingerprint = planFingerprint(p);
  e.plan = plan;
  return e;
}

void BM_LoadHistory100x500(benchmark::State& state) {
  LayoutHistory history;
  for (int n = 1; n <= 100; ++n) history.entries.push_back(entryOf(n));
  history.currentId = history.entries.back().id;
  if (!verifyPlan(history.entries[0].project, *history.entries[0].plan)) {
    state.SkipWithError("fixture plan does not verify");
    return;
  }
  const std::string stored = jsonText(toJson(history));
  for (auto _ : state) {
    auto parsed = json::parse(stored);
    auto loaded = normalizeLayoutHistory(parsed.value());
    if (!loaded.ok()) {
      state.SkipWithError("history refused");
      return;
    }
    benchmark::DoNotOptimize(loaded);
  }
  state.counters["bytes"] = static_cast<double>(stored.size());
}
BENCHMARK(BM_LoadHistory100x500)->Unit(benchmark::kMillisecond);

}  // namespace
