// One manual-edit preview on a 500-unit plan, as the editor asks for it on
// every frame of a drag: through a session (only the unit and its change
// cross), with the whole inputs in the request, and as the C++ call.
// manual_wasm_timing.mjs builds the same plan for the WebAssembly figure.
#include <benchmark/benchmark.h>

#include <string>

#include "analysis/verifier.hpp"
#include "editing/manual_edit.hpp"
#include "engine/api.hpp"
#include "fixtures.hpp"
#include "records/fingerprint.hpp"
#include "records/json.hpp"
#include "text/json.hpp"

namespace {

using namespace qb::engine;
using namespace qb::engine::bench;

// 100 rows of 5 boxes of 40 cm in one 40′ high cube: floor grids of 30 × 5
// starting 1 cm off the wall, three full layers and 50 units of a fourth,
// loaded layer by layer. The last unit moves one place along X on the
// fourth layer (a valid move onto the box below).
Fixture plan500() {
  Fixture f{benchProject(highCube40()), {}};
  Project& p = f.project;
  for (int r = 0; r < 100; ++r) p.cargo.push_back(boxRow(r, 40, 40, 40, 5, 5.0));
  for (int k = 0; k < 500; ++k) {
    f.plan.placements.push_back(
        unitOfFives(k, 40.0 * (k % 30), 1 + 40.0 * ((k / 30) % 5), 40.0 * (k / 150), 40, 40, 40, k + 1));
  }
  f.plan.fingerprint = planFingerprint(p);
  return f;
}

constexpr const char* kUnit = "row-99:5";
constexpr const char* kChange = R"({"x":800})";

bool validAnswer(const std::string& answer) { return answer.find("\"valid\":true") != std::string::npos; }

void BM_MoveUnitSession(benchmark::State& state) {
  const Fixture f = plan500();
  if (!verifyPlan(f.project, f.plan)) state.SkipWithError("the fixture must verify");
  const std::string open = call(
      "manual.open", "{\"project\":" + jsonText(toJson(f.project)) + ",\"plan\":" + jsonText(toJson(f.plan)) + "}");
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
  const std::string request = "{\"project\":" + jsonText(toJson(f.project)) + ",\"plan\":" + jsonText(toJson(f.plan)) +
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
