// Plan verification at the largest plan: 2,500 units in three vehicles, as
// every autosave, history load and received plan repeats it. The same plan
// with every unit pinned checks the pin comparison too. verifier_wasm_timing.mjs
// builds the same plans for the WebAssembly figure.
#include <benchmark/benchmark.h>

#include <string>

#include "analysis/verifier.hpp"
#include "engine/api.hpp"
#include "fixtures.hpp"
#include "packing/loading_order.hpp"
#include "records/fingerprint.hpp"
#include "records/json.hpp"
#include "text/json.hpp"

namespace {

using namespace qb::engine;
using namespace qb::engine::bench;

// 500 rows of 5 boxes of 40 cm (fewer for smaller plans); 900 units per vehicle in floor grids of
// 30 × 5 starting 1 cm off the wall, six layers high, loaded back to front,
// layer by layer.
Fixture largestPlan(bool straight, bool pinned, int total = 2500) {
  Fixture f{benchProject(highCube40()), {}};
  Project& p = f.project;
  p.equipment.count = (total + 899) / 900;
  if (straight) p.loadingMode = LoadingMode::Straight;
  for (int r = 0; r < total / 5; ++r) p.cargo.push_back(boxRow(r, 40, 40, 40, 5, 5.0));
  for (int k = 0; k < total; ++k) {
    const int slot = k % 900;
    // y inside the door opening (0.5 to 234.5).
    Placement u =
        unitOfFives(k, 40.0 * (slot % 30), 1 + 40.0 * ((slot / 30) % 5), 40.0 * (slot / 150), 40, 40, 40, slot + 1);
    u.container = k / 900;
    f.plan.placements.push_back(u);
  }
  if (pinned) p.fixedPlacements = f.plan.placements;
  f.plan.fingerprint = planFingerprint(p);
  return f;
}

void BM_VerifyPlan(benchmark::State& state) {
  const Fixture f = largestPlan(state.range(0) != 0, state.range(1) != 0);
  if (!verifyPlan(f.project, f.plan)) state.SkipWithError("the fixture must verify");
  for (auto _ : state) benchmark::DoNotOptimize(verifyPlan(f.project, f.plan));
}
BENCHMARK(BM_VerifyPlan)->ArgNames({"straight", "pinned"})->Args({0, 0})->Args({1, 0})->Args({0, 1})->Unit(
    benchmark::kMillisecond);

// At the general packer's size the full placement test runs per unit.
void BM_VerifyPlan500(benchmark::State& state) {
  const Fixture f = largestPlan(state.range(0) != 0, false, 500);
  if (!verifyPlan(f.project, f.plan)) state.SkipWithError("the fixture must verify");
  for (auto _ : state) benchmark::DoNotOptimize(verifyPlan(f.project, f.plan));
}
BENCHMARK(BM_VerifyPlan500)->ArgName("straight")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Through the JSON entry, as the interface calls it: parse, read, verify.
void BM_PlanVerifyOperation(benchmark::State& state) {
  const Fixture f = largestPlan(state.range(0) != 0, state.range(1) != 0);
  json::Object request;
  request.set("project", toJson(f.project));
  request.set("plan", toJson(f.plan));
  const std::string requestText = jsonText(json::Value(std::move(request)));
  if (call("plan.verify", requestText) != R"({"ok":true,"value":{"valid":true}})") state.SkipWithError("must verify");
  for (auto _ : state) benchmark::DoNotOptimize(call("plan.verify", requestText));
}
BENCHMARK(BM_PlanVerifyOperation)->ArgNames({"straight", "pinned"})->Args({0, 0})->Args({1, 0})->Args({0, 1})->Unit(
    benchmark::kMillisecond);

// The greedy loading order at the general packer's largest vehicle: 500
// units of the same grid, their stored steps ignored.
void BM_BuildLoadingOrder(benchmark::State& state) {
  const Fixture f = largestPlan(state.range(0) != 0, false);
  std::vector<Placement> units(f.plan.placements.begin(), f.plan.placements.begin() + 500);
  for (Placement& u : units) u.step = 1;
  const RowsById rows(f.project.cargo);
  for (auto _ : state) {
    std::vector<Placement> work = units;
    if (buildLoadingOrder(work, rows, f.project, 0)) state.SkipWithError("the fixture must have an order");
    benchmark::DoNotOptimize(work);
  }
}
BENCHMARK(BM_BuildLoadingOrder)->ArgName("straight")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
