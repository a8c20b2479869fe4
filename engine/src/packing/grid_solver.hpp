#pragma once
// Closed-form planner for a project of one row of identical boxes: every
// vehicle takes a regular grid of nx × ny columns and nz layers in the row's
// best orientation. It only proposes; the caller verifies the plan, and the
// solver answers "nothing" whenever the project falls outside its conditions
// or not every unit fits. Linear in units and vehicles, so it serves the
// projects of up to 2,500 units that the general packer refuses.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "geometry/orientation.hpp"
#include "records/records.hpp"

namespace qb::engine {

// Monotonic milliseconds, injected by the caller; only durations are taken
// from it. An empty clock gives a duration of 0.
using MonotonicClock = std::function<double()>;

// The system's monotonic clock in milliseconds, for the operations that
// report how long they took.
MonotonicClock steadyClock();

// The grid of one vehicle.
struct GridLayout {
  std::size_t vehicle = 0;
  Equipment body;
  OrientedSize size;  // the chosen orientation
  double originX = 0, originY = 0;
  std::int64_t nx = 0, ny = 0, nz = 0;
  std::int64_t capacity = 0;  // units the vehicle will take
  std::int64_t floor = 0;     // of them on the floor
  std::vector<Placement> placements;
  friend bool operator==(const GridLayout&, const GridLayout&) = default;
};

// Measures finite, above 0 and at most 1,000,000; gap within 0..50; a floor
// pressure limit, when set, finite and above 0.
bool gridBodyUsable(const Equipment& body);

// A plain box row of 1..unitLimit units with sane sizes and rules.
bool gridRowUsable(const CargoItem& row, std::int64_t unitLimit);

// The best grid of the row in vehicle `vehicle`: by floor positions, ties by
// capacity, in floor-first mode; by capacity, ties by floor, otherwise. None
// when the body is unusable or no orientation takes a unit.
std::optional<GridLayout> gridLayout(const Project& project, const CargoItem& row, std::size_t vehicle);

// Every unit of the project placed by grids, layer by layer across the
// vehicles in floor-first mode, vehicle by vehicle otherwise; none when the
// project is not a plain single-row compact project or the grids hold too
// few units.
std::optional<Plan> gridSolve(const Project& project, std::int64_t unitLimit = kPlanningLimits.maxProjectUnits,
                              const MonotonicClock& clock = {});

// "pack.grid" {"project", "unitLimit"?} → {"plan": plan or null}.
std::string packGridOperation(std::string_view request_json);

}  // namespace qb::engine
