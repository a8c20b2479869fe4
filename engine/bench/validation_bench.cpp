// Project validation of the largest projects: 500 rows with 2,500 units, as
// the interface checks them before every worker run and the workers again.
// validation_wasm_timing.mjs builds the same projects for the WebAssembly
// figure.
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

#include "analysis/validation.hpp"
#include "engine/api.hpp"
#include "text/json.hpp"

namespace {

using namespace qb::engine;

const char* const kPalette[] = {"#e7a35d", "#79aaa3", "#9ba8d8", "#d79f9e", "#c5b985",
                                "#8fb7d3", "#b49cc2", "#96b28e", "#e3bf72", "#87a9bd"};

std::string head(int vehicles) {
  return R"({"id":"bench","name":"Bench","reference":"","origin":"","destination":"",)"
         R"("updatedAt":"2026-01-01T00:00:00.000Z","equipment":{"preset":"40hc","name":"40′ High Cube",)"
         R"("length":1203,"width":235,"height":269,"doorWidth":234,"doorHeight":258,"payload":28500,"count":)" +
         std::to_string(vehicles) + R"(,"gap":0},"strategy":"compact","cargo":[)";
}

// 500 mixed rows of 5 units: boxes of several sizes, every tenth a roll,
// every seventh with a mass centre, unloading groups 0 to 3.
std::string mixedProject() {
  std::string s = head(1);
  for (int r = 0; r < 500; ++r) {
    const bool roll = r % 10 == 9;
    const int length = 40 + (r % 5) * 10;
    const int height = 30 + (r % 3) * 10;
    if (r > 0) s += ",";
    s += R"({"id":"row-)" + std::to_string(r) + R"(","name":"Cargo )" + std::to_string(r) +
         R"(","length":)" + std::to_string(length) + R"(,"width":)" + std::to_string(roll ? length : 40) +
         R"(,"height":)" + std::to_string(height) + R"(,"quantity":5,"weight":)" + std::to_string(10 + r % 9) +
         R"(,"shape":")" + (roll ? "cylinder" : "box") + R"(","color":")" + kPalette[r % 10] +
         R"(","upright":true,"stackable":true,"floorOnly":false,"note":"","unloadOrder":)" + std::to_string(r % 4);
    if (roll) s += R"(,"cylinderKind":"roll")";
    if (r % 7 == 0) {
      s += R"(,"massCenter":{"x":)" + std::to_string(length / 2) + R"(,"y":20,"z":)" + std::to_string(height / 2) + "}";
    }
    s += "}";
  }
  return s + "]}";
}

// 500 rows of 5 boxes of 40 cm, all 2,500 units pinned: 900 per vehicle in
// floor grids of 30 × 5, six layers high.
std::string pinnedProject() {
  std::string s = head(3);
  for (int r = 0; r < 500; ++r) {
    if (r > 0) s += ",";
    s += R"({"id":"row-)" + std::to_string(r) + R"(","name":"Box )" + std::to_string(r) +
         R"(","length":40,"width":40,"height":40,"quantity":5,"weight":5,"shape":"box","color":"#e7a35d",)"
         R"("upright":true,"stackable":true,"floorOnly":false,"note":""})";
  }
  s += R"(],"fixedPlacements":[)";
  for (int k = 0; k < 2500; ++k) {
    const int row = k / 5;
    const int instance = k % 5 + 1;
    const int vehicle = k / 900;
    const int slot = k % 900;
    const std::string id = "row-" + std::to_string(row);
    if (k > 0) s += ",";
    s += R"({"unitId":")" + id + ":" + std::to_string(instance) + R"(","cargoId":")" + id +
         R"(","instance":)" + std::to_string(instance) + R"(,"container":)" + std::to_string(vehicle) +
         R"(,"x":)" + std::to_string(40 * (slot % 30)) + R"(,"y":)" + std::to_string(40 * ((slot / 30) % 5)) +
         R"(,"z":)" + std::to_string(40 * (slot / 150)) +
         R"(,"length":40,"width":40,"height":40,"step":)" + std::to_string(slot + 1) + "}";
  }
  return s + "]}";
}

json::Value parsed(const std::string& text) {
  auto value = json::parse(text);
  if (!value) throw std::runtime_error("bench fixture is not JSON");
  return std::move(value).value();
}

void BM_ValidateProject(benchmark::State& state) {
  const json::Value project = parsed(mixedProject());
  if (!validateProject(project).empty()) state.SkipWithError("the fixture must be valid");
  for (auto _ : state) benchmark::DoNotOptimize(validateProject(project));
}
BENCHMARK(BM_ValidateProject)->Unit(benchmark::kMillisecond);

// Through the JSON entry, as the interface calls it: parse, check, answer.
void BM_ProjectValidateOperation(benchmark::State& state) {
  const std::string request = R"({"project":)" + mixedProject() + "}";
  for (auto _ : state) benchmark::DoNotOptimize(call("project.validate", request));
}
BENCHMARK(BM_ProjectValidateOperation)->Unit(benchmark::kMillisecond);

// With every unit pinned: above 500 pinned units the large-layout check runs.
void BM_ValidatePinnedProject(benchmark::State& state) {
  const json::Value project = parsed(pinnedProject());
  if (!validateProject(project).empty()) state.SkipWithError("the fixture must be valid");
  for (auto _ : state) benchmark::DoNotOptimize(validateProject(project));
}
BENCHMARK(BM_ValidatePinnedProject)->Unit(benchmark::kMillisecond);

void BM_PinnedProjectValidateOperation(benchmark::State& state) {
  const std::string request = R"({"project":)" + pinnedProject() + "}";
  for (auto _ : state) benchmark::DoNotOptimize(call("project.validate", request));
}
BENCHMARK(BM_PinnedProjectValidateOperation)->Unit(benchmark::kMillisecond);

}  // namespace
