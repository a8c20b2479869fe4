// The palletizer on 2,500 cartons of 30 × 20 × 15 cm on EUR pallets: all in
// one unloading group (mixed) and as 20 rows palletized one by one. Counters:
// pallets made, the lower bound ⌈max(volume / deck volume, mass / deck
// payload)⌉ and the time per deck.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>

#include "fixtures.hpp"
#include "records/json.hpp"
#include "search/pallets.hpp"

namespace {

using namespace qb::engine;
using namespace qb::engine::bench;

Project cartons() {
  // The 40′ High Cube's size, as a custom body.
  Equipment body = highCube40();
  body.preset = "custom";
  body.name = "Body";
  Project p = benchProject(body);
  for (int r = 0; r < 20; ++r) {
    // kg, so that mass and volume both bound some decks
    p.cargo.push_back(boxRow(r, 30, 20, 15, 125, 2.0 + 0.25 * r, "Carton"));
  }
  return p;
}

void BM_Palletize2500(benchmark::State& state) {
  const bool mixed = state.range(0) != 0;
  const Project project = cartons();
  const json::Value projectJson = toJson(project);
  PalletizeOptions options;
  json::Array ids;
  for (const CargoItem& row : project.cargo) ids.emplace_back(row.id);
  options.selectedCargoIds = json::Value(std::move(ids));
  const PalletSpec spec = palletPresets().front().spec;
  options.spec = toJson(spec);
  options.mixed = mixed;
  std::size_t pallets = 0;
  for (auto _ : state) {
    PalletizeHooks hooks;
    auto counter = std::make_shared<int>(0);
    hooks.newUuid = [counter] {
      char text[40];
      std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", ++*counter);
      return std::string(text);
    };
    auto result = palletize(projectJson, options, hooks);
    if (!result || !result.value().unplaced.empty()) {
      state.SkipWithError("every carton must find a pallet");
      return;
    }
    pallets = result.value().pallets.size();
  }
  double volume = 0, mass = 0;
  for (const CargoItem& row : project.cargo) {
    volume += row.length * row.width * row.height * static_cast<double>(row.quantity);
    mass += *row.weight * static_cast<double>(row.quantity);
  }
  const double deckVolume = spec.length * spec.width * (spec.maxHeight - spec.deckHeight);
  const double deckPayload = spec.maxGrossWeight - *spec.tareWeight;
  state.counters["pallets"] = static_cast<double>(pallets);
  state.counters["lower_bound"] = std::ceil(std::max(volume / deckVolume, mass / deckPayload));
  // Seconds per deck: the run's time divided by the pallets it made.
  state.counters["per_deck"] = benchmark::Counter(
      static_cast<double>(pallets), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Palletize2500)->ArgName("mixed")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
