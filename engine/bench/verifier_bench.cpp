// Plan verification at the largest plan: 2,500 units in three vehicles, as
// every autosave, history load and received plan repeats it. The same plan
// with every unit pinned checks the pin comparison too. verifier_wasm_timing.mjs
// builds the same plans for the WebAssembly figure.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/api.hpp"
#include "records/fingerprint.hpp"
#include "text/json.hpp"
#include "packing/loading_order.hpp"
#include "records/json.hpp"
#include "analysis/verifier.hpp"

namespace {

using namespace qb::engine;

// 500 rows of 5 boxes of 40 cm (fewer for smaller plans); 900 units per vehicle in floor grids of
// 30 × 5 starting 1 cm off the wall, six layers high, loaded back to front,
// layer by layer.
struct Fixture {
  Project project;
  Plan plan;
};

Fixture largestPlan(bool straight, bool pinned, int total = 2500) {
  Fixture f;
  Project& p = f.project;
  p.id = "bench";
  p.name = "Bench";
  p.updatedAt = "2026-01-01T00:00:00.000Z";
  p.equipment.preset = "40hc";
  p.equipment.name = "40′ High Cube";
  p.equipment.length = 1203;
  p.equipment.width = 235;
  p.equipment.height = 269;
  p.equipment.doorWidth = 234;
  p.equipment.doorHeight = 258;
  p.equipment.payload = 28500;
  p.equipment.count = (total + 899) / 900;
  if (straight) p.loadingMode = LoadingMode::Straight;
  for (int r = 0; r < total / 5; ++r) {
    CargoItem row;
    row.id = "row-" + std::to_string(r);
    row.name = "Box " + std::to_string(r);
    row.length = row.width = row.height = 40;
    row.quantity = 5;
    row.weight = 5.0;
    row.color = "#e7a35d";
    row.upright = true;
    row.stackable = true;
    p.cargo.push_back(row);
  }
  for (int k = 0; k < total; ++k) {
    const int slot = k % 900;
    Placement u;
    u.cargoId = "row-" + std::to_string(k / 5);
    u.instance = k % 5 + 1;
    u.unitId = unitIdOf(u.cargoId, u.instance);
    u.container = k / 900;
    u.x = 40.0 * (slot % 30);
    u.y = 1 + 40.0 * ((slot / 30) % 5);  // inside the door opening (0.5 to 234.5)
    u.z = 40.0 * (slot / 150);
    u.length = u.width = u.height = 40;
    u.step = slot + 1;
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
  const std::string text = json::write(json::Value(std::move(request))).value();
  if (call("plan.verify", text) != R"({"ok":true,"value":{"valid":true}})") state.SkipWithError("must verify");
  for (auto _ : state) benchmark::DoNotOptimize(call("plan.verify", text));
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
