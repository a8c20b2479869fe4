#include "fixtures.hpp"

#include <utility>
#include <vector>

#include "analysis/verifier.hpp"

namespace qb::engine::bench {

Project benchProject(const Equipment& body) {
  Project p;
  p.id = "bench";
  p.name = "Bench";
  p.updatedAt = "2026-01-01T00:00:00.000Z";
  p.equipment = body;
  return p;
}

Equipment highCube40() {
  Equipment b;
  b.preset = "40hc";
  b.name = "40′ High Cube";
  b.length = 1203;
  b.width = 235;
  b.height = 269;
  b.doorWidth = 234;
  b.doorHeight = 258;
  b.payload = 28500;
  return b;
}

Equipment openBody(std::string name, double length, double width, double height, double payload) {
  Equipment b;
  b.preset = "custom";
  b.name = std::move(name);
  b.length = length;
  b.width = width;
  b.height = height;
  b.doorWidth = width;
  b.doorHeight = height;
  b.payload = payload;
  return b;
}

CargoItem boxRow(int r, double length, double width, double height, std::int64_t quantity, double weight,
                 std::string_view label) {
  CargoItem row;
  row.id = "row-" + std::to_string(r);
  row.name = std::string(label) + " " + std::to_string(r);
  row.length = length;
  row.width = width;
  row.height = height;
  row.quantity = quantity;
  row.weight = weight;
  row.color = "#e7a35d";
  row.upright = true;
  row.stackable = true;
  return row;
}

Placement unitOfFives(int k, double x, double y, double z, double length, double width, double height,
                      std::int64_t step) {
  Placement u;
  u.cargoId = "row-" + std::to_string(k / 5);
  u.instance = k % 5 + 1;
  u.unitId = unitIdOf(u.cargoId, u.instance);
  u.x = x;
  u.y = y;
  u.z = z;
  u.length = length;
  u.width = width;
  u.height = height;
  u.step = step;
  return u;
}

double volumeUse(const Project& p, const Plan& plan) {
  double placed = 0, inner = 0;
  for (std::int64_t v = 0; v < vehicleCount(p); ++v) {
    std::vector<Placement> own;
    for (const Placement& u : plan.placements) {
      if (u.container == v) own.push_back(u);
    }
    const Equipment& body = containerAt(p, static_cast<std::size_t>(v));
    placed += containerStatistics(p, own, static_cast<std::size_t>(v)).volume;
    inner += body.length * body.width * body.height / 1'000'000;
  }
  return inner > 0 ? 100 * placed / inner : 0;
}

void reportPlan(benchmark::State& state, const Project& p, const Plan& plan) {
  state.counters["placed"] = static_cast<double>(plan.placements.size());
  state.counters["volumeUsePercent"] = volumeUse(p, plan);
  state.counters["verified"] = verifyPlan(p, plan) ? 1 : 0;
}

std::string jsonText(const json::Value& v) { return json::write(v).value(); }

}  // namespace qb::engine::bench
