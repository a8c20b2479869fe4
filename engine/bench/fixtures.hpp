#pragma once
// What the engine's benches build their inputs from: the bench project, the
// bodies it fills, rows of boxes and the units of a laid-out plan, the
// seeded draws of generated sets, and the figures several benches report.
// The *_wasm_timing.mjs twins build the same inputs, so a change here is a
// change there too.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "records/records.hpp"
#include "text/json.hpp"

namespace qb::engine::bench {

// A project with id "bench", name "Bench" and a fixed time, on `body`, with no cargo.
Project benchProject(const Equipment& body);

// The 40′ High Cube: 1,203 × 235 × 269 cm, door 234 × 258 cm, 28,500 kg.
Equipment highCube40();

// A custom body whose door is its whole cross-section.
Equipment openBody(std::string name, double length, double width, double height, double payload);

// Row `r` of boxes: id "row-<r>", name "<label> <r>", upright and stackable.
CargoItem boxRow(int r, double length, double width, double height, std::int64_t quantity, double weight,
                 std::string_view label = "Box");

// Unit `k` of rows of five in list order (row k / 5 as boxRow names it,
// instance k % 5 + 1) at (x, y, z), of the given size, loaded at `step`.
Placement unitOfFives(int k, double x, double y, double z, double length, double width, double height,
                      std::int64_t step);

struct Fixture {
  Project project;
  Plan plan;
};

// The 32-bit linear congruential source the JavaScript twins repeat.
struct Draws {
  std::uint32_t seed;
  std::int64_t next(std::int64_t lo, std::int64_t hi) {
    seed = seed * 1664525u + 1013904223u;
    return lo + static_cast<std::int64_t>((seed >> 8) % static_cast<std::uint32_t>(hi - lo + 1));
  }
};

// Percent of the inner volume of all the project's bodies that the plan fills.
double volumeUse(const Project& p, const Plan& plan);

// Counters beside a packing time: units placed, volume use, whether the plan verifies.
void reportPlan(benchmark::State& state, const Project& p, const Plan& plan);

// JSON text of a value (the benches' values always write).
std::string jsonText(const json::Value& v);

}  // namespace qb::engine::bench
