// The palletizer on 2,500 cartons of 30 × 20 × 15 cm on EUR pallets: all in
// one unloading group (mixed) and as 20 rows palletized one by one. Counters:
// pallets made, the lower bound ⌈max(volume / deck volume, mass / deck
// payload)⌉ and the time per deck.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>

#include "search/pallets.hpp"
#include "records/json.hpp"

namespace {

using namespace qb::engine;

Project cartons() {
  Project p;
  p.id = "bench";
  p.name = "Bench";
  p.updatedAt = "2026-01-01T00:00:00.000Z";
  p.equipment.preset = "custom";
  p.equipment.name = "Body";
  p.equipment.length = 1203;
  p.equipment.width = 235;
  p.equipment.height = 269;
  p.equipment.doorWidth = 234;
  p.equipment.doorHeight = 258;
  p.equipment.payload = 28500;
  for (int r = 0; r < 20; ++r) {
    CargoItem row;
    row.id = "row-" + std::to_string(r);
    row.name = "Carton " + std::to_string(r);
    row.length = 30;
    row.width = 20;
    row.height = 15;
    row.quantity = 125;
    row.weight = 2.0 + 0.25 * r;  // kg, so that mass and volume both bound some decks
    row.shape = Shape::Box;
    row.color = "#e7a35d";
    row.upright = true;
    row.stackable = true;
    p.cargo.push_back(row);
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
