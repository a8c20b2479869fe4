// Loading a stored layout history: 100 entries, each a project of 500 boxes
// with its plan, parsed from text and normalised (every project validated,
// every plan verified and its fingerprint rewritten), as opening a workspace
// does for each project.
#include <benchmark/benchmark.h>

#include <string>

#include "records/fingerprint.hpp"
#include "editing/history.hpp"
#include "text/json.hpp"
#include "analysis/verifier.hpp"

namespace {

using namespace qb::engine;

// 100 rows of 5 boxes of 40 cm in one 40′ high cube: floor grids of 30 × 5,
// layer by layer.
HistoryEntry entryOf(int n) {
  HistoryEntry e;
  e.id = "entry-" + std::to_string(n);
  e.number = n;
  e.createdAt = "2026-01-01T00:00:00.000Z";
  e.reason = "Bench";
  Project& p = e.project;
  p.id = "bench";
  p.name = "Bench " + std::to_string(n);
  p.updatedAt = "2026-01-01T00:00:00.000Z";
  p.equipment.preset = "40hc";
  p.equipment.name = "40′ High Cube";
  p.equipment.length = 1203;
  p.equipment.width = 235;
  p.equipment.height = 269;
  p.equipment.doorWidth = 234;
  p.equipment.doorHeight = 258;
  p.equipment.payload = 28600;
  p.equipment.count = 1;
  Plan plan;
  for (int r = 0; r < 100; ++r) {
    CargoItem row;
    row.id = "row-" + std::to_string(r);
    row.name = "Box " + std::to_string(r);
    row.length = row.width = row.height = 40;
    row.quantity = 5;
    row.weight = 10.0;
    row.color = "#e7a35d";
    row.upright = row.stackable = true;
    p.cargo.push_back(row);
    for (int k = 1; k <= 5; ++k) {
      const int i = r * 5 + k - 1;
      const int layer = i / 150;
      const int cell = i % 150;
      Placement u;
      u.cargoId = row.id;
      u.instance = k;
      u.unitId = unitIdOf(row.id, k);
      u.x = (cell / 5) * 40.0;
      u.y = 1 + (cell % 5) * 40.0;
      u.z = layer * 40.0;
      u.length = u.width = u.height = 40;
      u.step = i + 1;
      plan.placements.push_back(u);
    }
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
  const std::string text = json::write(toJson(history)).value();
  for (auto _ : state) {
    auto parsed = json::parse(text);
    auto loaded = normalizeLayoutHistory(parsed.value());
    if (!loaded.ok()) {
      state.SkipWithError("history refused");
      return;
    }
    benchmark::DoNotOptimize(loaded);
  }
  state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_LoadHistory100x500)->Unit(benchmark::kMillisecond);

}  // namespace
