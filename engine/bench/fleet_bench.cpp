// Fleet selection on a 300-unit project against four presets, up to ten
// vehicles, through the engine's operation (real clock, real budgets).
// Counters: attempts done within the budget, time per attempt, the size of
// the reply, and for each preset the vehicle count found beside the lower
// bound max(pinned, ⌈volume / body volume⌉, ⌈mass / payload⌉).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "catalog/catalog.hpp"
#include "engine/api.hpp"
#include "records/json.hpp"
#include "records/records.hpp"
#include "text/json.hpp"

namespace qb::engine {
namespace {

CargoItem row(std::string id, double l, double w, double h, std::int64_t quantity, double weight, bool stackable) {
  CargoItem r;
  r.id = std::move(id);
  r.name = "Row";
  r.length = l;
  r.width = w;
  r.height = h;
  r.quantity = quantity;
  r.weight = weight;
  r.color = "#79aaa3";
  r.upright = true;
  r.stackable = stackable;
  return r;
}

const Equipment& preset(std::string_view id) {
  for (const Equipment& e : transportPresets()) {
    if (e.preset == id) return e;
  }
  return transportPresets().front();
}

Project benchProject() {
  Project p;
  p.id = "fleet-bench";
  p.name = "Fleet";
  p.updatedAt = "2026-12-15T00:00:00.000Z";
  p.cargo = {row("pallets", 120, 80, 120, 100, 400, false), row("cartons", 60, 40, 50, 100, 20, true),
             row("crates", 100, 100, 80, 100, 150, true)};
  p.equipment = preset("truck");
  p.equipment.count = 1;
  return p;
}

constexpr std::string_view kPresets[] = {"mega", "truck", "40hc", "20dc"};

void BM_FleetSearch300Units(benchmark::State& state) {
  const Project project = benchProject();
  const std::string request = R"({"project":)" + json::write(toJson(project)).value() +
                              R"(,"options":{"presetIds":["mega","truck","40hc","20dc"],"maxVehicles":10,)"
                              R"("objective":"units","currency":"EUR","rateDate":"2026-12-01","rates":{}}})";
  std::string answer;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    answer = call("fleet.search", request);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(answer);
  }
  const auto reply = json::parse(answer);
  const json::Value* value = reply ? reply.value().find("value") : nullptr;
  if (value == nullptr || value->find("attempts") == nullptr) {
    state.SkipWithError(("search failed: " + answer.substr(0, 300)).c_str());
    return;
  }
  const double attempts = value->find("attempts")->asNumber();
  state.counters["attempts"] = attempts;
  state.counters["limited"] = value->find("limited")->asBool() ? 1 : 0;
  state.counters["msPerAttempt"] = seconds * 1000 / static_cast<double>(state.iterations()) / attempts;
  state.counters["replyKiB"] = static_cast<double>(answer.size()) / 1024;

  double volume = 0, mass = 0;
  for (const CargoItem& r : project.cargo) {
    volume += unitVolume(r) * static_cast<double>(r.quantity);
    mass += knownMass(r) * static_cast<double>(r.quantity);
  }
  for (const std::string_view id : kPresets) {
    const Equipment& body = preset(id);
    const double bodyVolume = body.length * body.width * body.height / 1000000;
    const double bound = std::max({1.0, std::ceil(volume / bodyVolume), std::ceil(mass / body.payload)});
    state.counters["bound_" + std::string(id)] = bound;
    double found = 0;  // 0: no complete candidate of this preset
    for (const json::Value& c : value->find("candidates")->asArray()) {
      const std::string& cid = c.find("id")->asString();
      if (cid.rfind(std::string(id) + "-", 0) == 0 && c.find("unplaced")->asNumber() == 0) {
        found = c.find("vehicleCount")->asNumber();
      }
    }
    state.counters["found_" + std::string(id)] = found;
  }
}
BENCHMARK(BM_FleetSearch300Units)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
}  // namespace qb::engine
