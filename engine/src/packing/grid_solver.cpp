/*
 * Packs a single box cargo row into one or more vehicles as regular grids, without a search over
 * positions. For each vehicle, gridLayout picks the orientation whose grid holds the best count,
 * and gridSolve sums those capacities, then lays units through layLayer until the quantity runs
 * out. One running instance number is shared by the layouts, so the order of laying decides which
 * unit lands where. Inputs outside this narrow case yield no plan, not an error. packGridOperation
 * wraps the solver with JSON in and out, and throws only for malformed requests.
 */
#include "packing/grid_solver.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "records/fingerprint.hpp"
#include "text/json.hpp"
#include "records/json.hpp"
#include "text/text.hpp"
#include "operation_request.hpp"

namespace qb::engine {

// Readings are in milliseconds with an arbitrary zero, so only the difference between two of them
// means anything.
MonotonicClock steadyClock() {
  return [] {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
  };
}

namespace {

// Slack added to available space or load before dividing, so an exact fit is not lost to
// floating-point rounding.
constexpr double kEps = 0.001;

bool within(double v, double lo, double hi) { return std::isfinite(v) && v >= lo && v <= hi; }
bool positiveUpTo(double v, double hi) { return std::isfinite(v) && v > 0 && v <= hi; }

// floor(numerator / denominator) clamped to 0..cap; the quotient may be far
// beyond any integer range before the clamp.
std::int64_t countUpTo(double numerator, double denominator, std::int64_t cap) {
  const double n = std::floor(numerator / denominator);
  // The negated test also turns NaN into zero, which a plain n <= 0 would let through.
  if (!(n > 0)) return 0;
  // The comparison comes before the cast because converting a double outside the integer range is
  // undefined behaviour.
  return n >= static_cast<double>(cap) ? cap : static_cast<std::int64_t>(n);
}

// Both comparisons are strict, so on a full tie the orientation tried earlier stays the best.
bool better(const GridLayout& candidate, const GridLayout& best, bool floorFirst) {
  if (floorFirst) {
    return candidate.floor > best.floor || (candidate.floor == best.floor && candidate.capacity > best.capacity);
  }
  return candidate.capacity > best.capacity || (candidate.capacity == best.capacity && candidate.floor > best.floor);
}

// Lays layer k of a layout while units remain; instances run on across layouts.
void layLayer(GridLayout& layout, std::int64_t k, const CargoItem& row, std::int64_t& nextInstance) {
  // The gap applies along x and y only; layers rest directly on each other, matching the height
  // count in gridLayout.
  const double gap = layout.body.gap;
  if (k >= layout.nz) return;
  for (std::int64_t i = 0; i < layout.nx; ++i) {
    for (std::int64_t j = 0; j < layout.ny; ++j) {
      // Capacity can be below nx * ny * nz because of mass or quantity, so a layer may stop
      // partway through.
      if (nextInstance > row.quantity || static_cast<std::int64_t>(layout.placements.size()) >= layout.capacity) {
        return;
      }
      Placement p;
      p.cargoId = row.id;
      p.instance = nextInstance;
      p.unitId = unitIdOf(row.id, nextInstance);
      p.container = static_cast<std::int64_t>(layout.vehicle);
      p.x = layout.originX + static_cast<double>(i) * (layout.size.length + gap);
      p.y = layout.originY + static_cast<double>(j) * (layout.size.width + gap);
      p.z = static_cast<double>(k) * layout.size.height;
      applyOrientation(p, layout.size);
      // Steps start at 1 in each layout and count its own placements, unlike the instance number,
      // which carries on into the next vehicle.
      p.step = static_cast<std::int64_t>(layout.placements.size()) + 1;
      layout.placements.push_back(std::move(p));
      ++nextInstance;
    }
  }
}

}  // namespace

bool gridBodyUsable(const Equipment& b) {
  constexpr double kMax = 1'000'000;
  for (const double v : {b.length, b.width, b.height, b.doorWidth, b.doorHeight, b.payload}) {
    if (!positiveUpTo(v, kMax)) return false;
  }
  if (!within(b.gap, 0, 50)) return false;
  return !b.floorPressureLimit || (std::isfinite(*b.floorPressureLimit) && *b.floorPressureLimit > 0);
}

bool gridRowUsable(const CargoItem& row, std::int64_t unitLimit) {
  if (row.id.empty() || row.shape != Shape::Box || row.pallet || row.massCenter) return false;
  if (row.quantity < 1 || row.quantity > unitLimit) return false;
  for (const double v : {row.length, row.width, row.height}) {
    // The lower bound is twice kEps, so the slack alone can never make a box count as fitting into
    // zero space.
    if (!within(v, 0.002, 100'000)) return false;
  }
  if (row.weight && !(std::isfinite(*row.weight) && *row.weight >= 0)) return false;
  // A top load limit is turned into a number of layers by dividing by the unit weight, hence a row
  // with a limit but no weight is refused.
  if (const std::optional<double> top = topLoadLimit(row)) {
    if (!(std::isfinite(*top) && *top >= 0) || !row.weight) return false;
  }
  if (row.unloadOrder && (*row.unloadOrder < 0 || *row.unloadOrder > 99)) return false;
  if (row.bearingArea) {
    const double a = *row.bearingArea;
    if (!(std::isfinite(a) && a > 0 && a <= row.length * row.width)) return false;
    if (rotationRule(row) != Rotation::Horizontal) return false;
  }
  return true;
}

// Validates the body itself but not the row, which should already have passed gridRowUsable.
// Returns nothing when no orientation fits even one unit.
std::optional<GridLayout> gridLayout(const Project& project, const CargoItem& row, std::size_t vehicle) {
  const Equipment& body = containerAt(project, vehicle);
  if (!gridBodyUsable(body)) return std::nullopt;
  const Clearances cl = clearancesOf(project);
  const double w = cl.wall, c = cl.ceiling, d = cl.door;
  const std::int64_t q = row.quantity;

  double bandLow = w, bandHigh = body.width - w, usableHeight = body.height - c;
  if (loadingModeOf(project) == LoadingMode::Straight) {
    const double lift = project.handlingLift.value_or(0);
    // Straight loading confines the grid to the strip in line with the door. With a body 2400
    // wide, a door of 2300, a door clearance of 10 and a wall clearance of 20, the band runs from
    // 60 to 2340.
    bandLow = std::max(w, (body.width - body.doorWidth) / 2 + d);
    bandHigh = std::min(body.width - w, (body.width + body.doorWidth) / 2 - d);
    usableHeight = std::min(body.height - c, body.doorHeight - d) - lift;
  }
  const double bandWidth = bandHigh - bandLow;

  const bool knownPositiveWeight = row.weight && *row.weight > 0;
  // An unknown or zero weight sets no mass limit, which also avoids dividing by zero.
  const std::int64_t massCap = knownPositiveWeight ? countUpTo(body.payload + kEps, *row.weight, q) : q;
  const bool floorFirst = floorFirstOf(project);
  const bool stacks = row.stackable && !row.floorOnly;
  const std::optional<double> topLoad = topLoadLimit(row);

  std::optional<GridLayout> best;
  for (const OrientedSize& o : allowedOrientations(row)) {
    // The door check holds in every loading mode, since each unit has to pass through the opening.
    if (o.width > body.doorWidth - 2 * d + kEps || o.height > body.doorHeight - d + kEps) continue;
    GridLayout g;
    // A row of n boxes has n - 1 gaps, so one gap is added to the space and one to each box. With
    // no wall clearance, length 1000, gap 10 and boxes of 240, 1010 / 250 gives 4, which take up
    // 990.
    g.nx = countUpTo(body.length - 2 * w + body.gap + kEps, o.length + body.gap, q);
    g.ny = countUpTo(bandWidth + body.gap + kEps, o.width + body.gap, q);
    if (stacks) {
      g.nz = countUpTo(usableHeight + kEps, o.height, q);
    } else {
      g.nz = o.height <= usableHeight + kEps ? 1 : 0;
    }
    if (topLoad && knownPositiveWeight) {
      // The bottom unit carries the others, hence the extra one: a limit of 50 with units of 20
      // allows two on top, so three layers.
      g.nz = std::min(g.nz, 1 + countUpTo(*topLoad + kEps, *row.weight, q));
    }
    // For example, a 4 by 2 by 3 grid offers 24 places, but a mass cap of 20 makes capacity 20 and
    // floor 8.
    g.capacity = std::min({q, g.nx * g.ny * g.nz, massCap});
    g.floor = std::min(g.capacity, g.nx * g.ny);
    if (g.capacity <= 0) continue;
    if (!best || better(g, *best, floorFirst)) {
      g.size = o;
      best = std::move(g);
    }
  }
  if (!best) return std::nullopt;
  // Filled in once for the winner, as the comparison needs only capacity and floor; layLayer
  // relies on these fields.
  best->vehicle = vehicle;
  best->body = body;
  best->originX = w;
  best->originY = bandLow;
  return best;
}

std::optional<Plan> gridSolve(const Project& project, std::int64_t unitLimit, const MonotonicClock& clock) {
  const double started = clock ? clock() : 0;
  if (unitLimit < 1 || unitLimit > kPlanningLimits.maxProjectUnits) return std::nullopt;
  if (project.cargo.size() != 1 || project.strategy != Strategy::Compact || balanceCenterOf(project)) {
    return std::nullopt;
  }
  if (project.fixedPlacements && !project.fixedPlacements->empty()) return std::nullopt;
  const std::int64_t count = vehicleCount(project);
  if (count < 1 || count > 10) return std::nullopt;
  // When containers are listed, there must be exactly one per vehicle.
  if (project.containers && static_cast<std::int64_t>(project.containers->size()) != count) return std::nullopt;
  if (project.handlingLift && !within(*project.handlingLift, 0, 100)) return std::nullopt;
  if (project.clearances) {
    const Clearances& cl = *project.clearances;
    if (!within(cl.wall, 0, 50) || !within(cl.ceiling, 0, 50) || !within(cl.door, 0, 50)) return std::nullopt;
  }
  const CargoItem& row = project.cargo.front();
  if (!gridRowUsable(row, unitLimit) || !gridBodyUsable(project.equipment)) return std::nullopt;
  if (project.containers) {
    for (const Equipment& body : *project.containers) {
      if (!gridBodyUsable(body)) return std::nullopt;
    }
  }

  std::vector<GridLayout> layouts;
  std::int64_t capacity = 0;
  for (std::int64_t v = 0; v < count; ++v) {
    // A vehicle that takes no unit is skipped, and the layouts after it keep their real vehicle
    // index.
    if (auto layout = gridLayout(project, row, static_cast<std::size_t>(v))) {
      capacity += layout->capacity;
      layouts.push_back(std::move(layout).value());
    }
  }
  if (capacity < row.quantity) return std::nullopt;

  std::int64_t nextInstance = 1;
  // Floor-first lays layer 0 in all vehicles before any layer 1; layLayer ignores layers above a
  // layout's own nz. Otherwise each vehicle is filled to its capacity before the next is begun.
  if (floorFirstOf(project)) {
    std::int64_t layers = 0;
    for (const GridLayout& g : layouts) layers = std::max(layers, g.nz);
    for (std::int64_t k = 0; k < layers; ++k) {
      for (GridLayout& g : layouts) layLayer(g, k, row, nextInstance);
    }
  } else {
    for (GridLayout& g : layouts) {
      for (std::int64_t k = 0; k < g.nz; ++k) layLayer(g, k, row, nextInstance);
    }
  }
  // After a complete run the counter stands at quantity + 1, so anything lower means units were
  // left over.
  if (nextInstance <= row.quantity) return std::nullopt;

  Plan plan;
  plan.placements.reserve(static_cast<std::size_t>(row.quantity));
  for (GridLayout& g : layouts) {
    // Placements are grouped by vehicle, so under floor-first their instance numbers need not
    // ascend through the plan.
    for (Placement& p : g.placements) plan.placements.push_back(std::move(p));
  }
  plan.fingerprint = planFingerprint(project);
  plan.floorFirst = floorFirstOf(project);
  plan.duration = clock ? clock() - started : 0;
  return plan;
}

std::string packGridOperation(std::string_view request_json) {
  const json::Value request = operation_request::parseRequest(request_json);
  auto project = readProject(operation_request::member(request, "project"));
  if (!project) throw std::runtime_error("invalid project");
  std::int64_t limit = kPlanningLimits.maxProjectUnits;
  if (const json::Value* v = request.find("unitLimit")) {
    const double* d = v->number();
    // Out-of-range limits reach the solver, which refuses them itself.
    if (d == nullptr || !text::isSafeInteger(*d)) throw std::runtime_error("unitLimit must be an integer");
    // Values beyond the bounds become 0, which gridSolve refuses, giving a null plan instead of an
    // exception.
    limit = *d < -1e15 || *d > 1e15 ? 0 : static_cast<std::int64_t>(*d);
  }
  json::Object out;
  const std::optional<Plan> plan = gridSolve(project.value(), limit, steadyClock());
  out.set("plan", plan ? toJson(*plan) : json::Value(nullptr));
  return canonicalJson(json::Value(std::move(out)));  // a plan is large: moved, not copied
}

}  // namespace qb::engine
