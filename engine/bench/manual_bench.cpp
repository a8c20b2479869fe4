// One manual-edit preview on a 500-unit plan, as the editor asks for it on
// every frame of a drag: through a session (only the unit and its change
// cross), with the whole inputs in the request, and as the C++ call.
// manual_wasm_timing.mjs builds the same plan for the WebAssembly figure.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/api.hpp"
#include "records/fingerprint.hpp"
#include "text/json.hpp"
#include "editing/manual_edit.hpp"
#include "records/json.hpp"
#include "analysis/verifier.hpp"

namespace {

using namespace qb::engine;

// 100 rows of 5 boxes of 40 cm in one 40′ high cube: floor grids of 30 × 5
// starting 1 cm off the wall, three full layers and 50 units of a fourth,
// loaded layer by layer. The last unit moves one place along X on the
// fourth layer (a valid move onto the box below).
struct Fixture {
  Project project;
  Plan plan;
};

Fixture plan500() {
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
  for (int r = 0; r < 100; ++r) {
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
  for (int k = 0; k < 500; ++k) {
    Placement u;
    u.cargoId = "row-" + std::to_string(k / 5);
    u.instance = k % 5 + 1;
    u.unitId = unitIdOf(u.cargoId, u.instance);
    u.x = 40.0 * (k % 30);
    u.y = 1 + 40.0 * ((k / 30) % 5);
    u.z = 40.0 * (k / 150);
    u.length = u.width = u.height = 40;
    u.step = k + 1;
    f.plan.placements.push_back(u);
  }
  f.plan.fingerprint = planFingerprint(p);
  return f;
}

constexpr const char* kUnit = "row-99:5";
constexpr const char* kChange = R"({"x":800})";

std::string text(const json::Value& v) { return json::write(v).value(); }

bool validAnswer(const std::string& answer) { return answer.find("\"valid\":true") != std::string::npos; }

void BM_MoveUnitSession(benchmark::State& state) {
  const Fixture f = plan500();
  if (!verifyPlan(f.project, f.plan)) state.SkipWithError("the fixture must verify");
  const std::string open = call("manual.open", "{\"project\":" + text(toJson(f.project)) + ",\"plan\":" +
                                                   text(toJson(f.plan)) + "}");
  const json::Value opened = json::parse(open).value();
  const std::string handle = opened.find("value")->find("handle")->asString();
  const std::string request =
      "{\"handle\":" + json::quote(handle) + ",\"unitId\":\"" + kUnit + "\",\"change\":" + kChange + "}";
  if (!validAnswer(call("manual.moveUnit", request))) state.SkipWithError("the move must be valid");
  for (auto _ : state) benchmark::DoNotOptimize(call("manual.moveUnit", request));
  call("manual.close", "{\"handle\":" + json::quote(handle) + "}");
}
BENCHMARK(BM_MoveUnitSession)->Unit(benchmark::kMillisecond);

void BM_MoveUnitWholeRequest(benchmark::State& state) {
  const Fixture f = plan500();
  const std::string request = "{\"project\":" + text(toJson(f.project)) + ",\"plan\":" + text(toJson(f.plan)) +
                              ",\"unitId\":\"" + kUnit + "\",\"change\":" + kChange + "}";
  if (!validAnswer(call("manual.moveUnit", request))) state.SkipWithError("the move must be valid");
  for (auto _ : state) benchmark::DoNotOptimize(call("manual.moveUnit", request));
}
BENCHMARK(BM_MoveUnitWholeRequest)->Unit(benchmark::kMillisecond);

void BM_MoveUnitCpp(benchmark::State& state) {
  const Fixture f = plan500();
  BoxChange change;
  change.x = 800;
  if (!moveUnit(f.project, f.plan, kUnit, change).valid) state.SkipWithError("the move must be valid");
  for (auto _ : state) benchmark::DoNotOptimize(moveUnit(f.project, f.plan, kUnit, change));
}
BENCHMARK(BM_MoveUnitCpp)->Unit(benchmark::kMillisecond);

}  // namespace
