// The plan verifier and the stored-plan fingerprint refresh.
#include "operation_request.hpp"
#include "analysis/verifier.hpp"

#include <algorithm>
#include <stdexcept>
#include <tuple>
#include <utility>
#include <vector>

#include "records/fingerprint.hpp"
#include "geometry/geometry.hpp"
#include "packing/loading_order.hpp"
#include "geometry/orientation.hpp"
#include "records/json.hpp"
#include "text/text.hpp"
#include "analysis/validation.hpp"

namespace qb::engine {

using operation_request::parseRequest;
using operation_request::member;
namespace {

// Container indexes are 0-based, so this cap keeps them within 0..9 and bounds the per-vehicle
// lists that verifyPlan sizes by the count.
constexpr std::int64_t kMaxVehicles = 10;

// Every ordered comparison with NaN is false, so one bad coordinate could tip a later geometry
// test either way. unitsAccounted therefore asks this before orientationAllowed, and long before
// the fit tests.
bool finitePlacement(const Placement& p) {
  return text::isFinite(p.x) && text::isFinite(p.y) && text::isFinite(p.z) && text::isFinite(p.length) &&
         text::isFinite(p.width) && text::isFinite(p.height);
}

// An orientation code in its full signed form: absent is "xyz:+++", and a
// bare permutation takes its default signs ("+++" even, "-++" odd), so that
// codes meaning the same orientation compare equal.
std::string signedCode(const Placement& p) {
  const std::string_view code = orientationCodeOf(p);
  // A code of any other length is not a bare permutation and is compared as it stands.
  if (code.size() != 3) return std::string(code);
  // Odd means one swap of two axes away from "xyz"; the even ones are rotations of it. So "zyx"
  // becomes "zyx:-++" and equals a placement that already carries the signs.
  const bool odd = code == "yxz" || code == "xzy" || code == "zyx";
  const bool even = code == "xyz" || code == "zxy" || code == "yzx";
  if (!odd && !even) return std::string(code);
  return std::string(code) + (odd ? ":-++" : ":+++");
}

// Exact comparison without tolerance: a pin at x = 100 is not kept by a unit at 100.001. The step
// is left out, so a pinned unit may take another place in the loading order.
bool samePin(const Placement& pin, const Placement& placed) {
  return placed.x == pin.x && placed.y == pin.y && placed.z == pin.z && placed.length == pin.length &&
         placed.width == pin.width && placed.height == pin.height && placed.container == pin.container &&
         cylinderAxisOf(placed) == cylinderAxisOf(pin) && signedCode(placed) == signedCode(pin);
}

// Runs first in verifyPlan and goes from cheap to costly: counts before the fingerprint, and the
// fingerprint before the pallet rows are turned into JSON.
bool shapeAndLimits(const Project& project, const Plan& plan) {
  if (project.cargo.size() > static_cast<std::size_t>(kPlanningLimits.maxCargoRows)) return false;
  const std::int64_t count = project.equipment.count;
  if (count < 1 || count > kMaxVehicles) return false;
  std::int64_t units = 0;
  bool anyPallet = false;
  for (const CargoItem& row : project.cargo) {
    // Each quantity is bounded before it is added. With the row count capped as well, the sum
    // cannot overflow.
    if (row.quantity < 1 || row.quantity > kPlanningLimits.maxProjectUnits) return false;
    units += row.quantity;
    anyPallet = anyPallet || row.pallet.has_value();
  }
  if (units > kPlanningLimits.maxProjectUnits) return false;
  if (!fingerprintMatches(project, std::string_view(plan.fingerprint))) return false;
  if (plan.placements.size() + plan.unplaced.size() > static_cast<std::size_t>(kPlanningLimits.maxProjectUnits)) {
    return false;
  }
  // The sum above counts a loaded pallet as one unit, while sourceUnitsValid counts the items on
  // it. 100 pallets of 30 items are 100 units here but 3,000 source units there, over its 2,500.
  // It judges JSON rows, hence the conversion.
  if (anyPallet) {
    json::Array rows;
    rows.reserve(project.cargo.size());
    for (const CargoItem& row : project.cargo) rows.push_back(toJson(row));
    if (!sourceUnitsValid(json::Value(std::move(rows)))) return false;
  }
  return true;
}

using UnitKey = std::pair<std::string_view, std::int64_t>;

// Tests 2 to 4: every placement and unplaced entry well formed, and every
// unit of the project accounted for exactly once.
bool unitsAccounted(const Project& project, const Plan& plan, const RowsById& rows) {
  // The keys view the cargoId strings of the plan's own entries, so the plan must stay unchanged
  // while this list is in use.
  std::vector<UnitKey> seen;
  seen.reserve(plan.placements.size() + plan.unplaced.size());
  const std::int64_t count = project.equipment.count;
  for (const Placement& p : plan.placements) {
    const CargoItem* row = rows.find(p.cargoId);
    if (row == nullptr) return false;
    if (p.instance < 1 || p.instance > row->quantity) return false;
    // verifyPlan later uses this index on its per-vehicle lists without testing it again.
    if (p.container < 0 || p.container >= count) return false;
    if (!finitePlacement(p) || !orientationAllowed(*row, p)) return false;
    // pinsKept looks units up by unitId alone, so the id must be the one its row and instance
    // give. Otherwise a placement could answer for another unit's pin.
    if (p.unitId != unitIdOf(p.cargoId, p.instance)) return false;
    seen.emplace_back(p.cargoId, p.instance);
  }
  for (const UnplacedUnit& u : plan.unplaced) {
    const CargoItem* row = rows.find(u.cargoId);
    if (row == nullptr) return false;
    if (u.instance < 1 || u.instance > row->quantity) return false;
    // Unplaced units join the same list as the placed ones, so a unit that is both loaded and
    // reported as left over shows up as a duplicate.
    seen.emplace_back(u.cargoId, u.instance);
  }
  std::sort(seen.begin(), seen.end());
  if (std::adjacent_find(seen.begin(), seen.end()) != seen.end()) return false;
  // Distinct units of existing rows within their quantities: the count
  // matches only when none is missing.
  std::int64_t expected = 0;
  for (const CargoItem& row : project.cargo) {
    // Of rows sharing an id, the one the index returns counts, since its quantity bounded the
    // instances above. With quantities 3 and 2 the plan must list 5 units, for example 4 placed
    // and 1 unplaced.
    if (rows.find(row.id) == &row) expected += row.quantity;
  }
  return static_cast<std::int64_t>(seen.size()) == expected;
}

// Sorts the placements by unit id once and finds each pin by binary search. A pinned unit that the
// plan lists as unplaced is not found, and the plan fails.
bool pinsKept(const Project& project, const Plan& plan) {
  if (!project.fixedPlacements || project.fixedPlacements->empty()) return true;
  std::vector<std::pair<std::string_view, std::size_t>> byId;
  byId.reserve(plan.placements.size());
  for (std::size_t i = 0; i < plan.placements.size(); ++i) byId.emplace_back(plan.placements[i].unitId, i);
  std::sort(byId.begin(), byId.end());
  for (const Placement& pin : *project.fixedPlacements) {
    const auto it = std::lower_bound(byId.begin(), byId.end(), std::string_view(pin.unitId),
                                     [](const auto& entry, std::string_view key) { return entry.first < key; });
    // lower_bound gives the first id not less than the key, which may belong to a different unit,
    // so the id itself is compared too.
    if (it == byId.end() || it->first != pin.unitId) return false;
    if (!samePin(pin, plan.placements[it->second])) return false;
  }
  return true;
}

// Dereferences without a test: callers rely on unitsAccounted having found a row for each
// placement.
const CargoItem& rowIn(const RowsById& rows, const Placement& p) { return *rows.find(p.cargoId); }

// Judges one vehicle on its own: step numbers, payload, the way in through the door, then support
// and fit. `units` stays in plan order throughout; the loading order is a separate copy.
bool vehicleFeasible(const Project& project, std::vector<Placement>& units, const RowsById& rows,
                     std::size_t vehicle, bool large) {
  const std::size_t n = units.size();
  const Equipment& body = containerAt(project, vehicle);

  // Steps exactly 1..n; after this the units sorted by step are the order.
  std::vector<std::size_t> byStep(n);
  for (std::size_t i = 0; i < n; ++i) byStep[i] = i;
  std::stable_sort(byStep.begin(), byStep.end(),
                   [&](std::size_t a, std::size_t b) { return units[a].step < units[b].step; });
  for (std::size_t s = 0; s < n; ++s) {
    // Steps 1, 2, 2 fail at the third place (2 is not 3), and 1, 3 fail at the second, so gaps,
    // repeats and a start at 0 are all caught here.
    if (units[byStep[s]].step != static_cast<std::int64_t>(s) + 1) return false;
  }

  double mass = 0;
  for (const Placement& p : units) mass += knownMass(rowIn(rows, p));
  // Written as a negated "<=" so that a NaN mass or payload is refused; a plain ">" would let it
  // pass.
  if (!(mass <= body.payload + kEpsilon)) return false;

  // In this copy the first s entries are exactly the units loaded before unit s, which the door
  // and support checks below take as a span.
  std::vector<Placement> ordered;
  ordered.reserve(n);
  for (const std::size_t i : byStep) ordered.push_back(units[i]);
  const std::span<const Placement> inOrder(ordered);

  // Placed ahead of the branch for large plans, so the door check applies to plans of either size.
  if (loadingModeOf(project) == LoadingMode::Straight) {
    const Clearances c = clearancesOf(project);
    const double lift = project.handlingLift.value_or(0.0);
    for (std::size_t s = 0; s < n; ++s) {
      if (!straightFeedClear(ordered[s], rowIn(rows, ordered[s]), body, inOrder.first(s), rows, lift, c.door,
                             c.ceiling)) {
        return false;
      }
    }
  }

  // Large plans leave support and fit to largeLayoutCheck. The loops below compare each unit with
  // the others, so their work grows with the square of the count.
  if (large) return largeLayoutCheck(project, units, rows, vehicle, true);

  for (std::size_t s = 0; s < n; ++s) {
    // Only units of earlier steps are offered as supports. A unit resting on one loaded later
    // fails even if the finished stack would stand.
    if (!isSupported(ordered[s], rowIn(rows, ordered[s]), inOrder.first(s), rows)) return false;
  }
  // fitsAt against the others in plan order: the list without unit i, kept
  // by moving one unit back into the gap at each step.
  if (n == 0) return true;
  // For units 0, 1, 2 the list starts as [1, 2], becomes [0, 2] for unit 1 and [0, 1] for unit 2:
  // one copy per step. The return above matters, as begin() + 1 is undefined on an empty vector.
  std::vector<Placement> others(units.begin() + 1, units.end());
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) others[i - 1] = units[i - 1];
    if (!fitsAt(units[i], rowIn(rows, units[i]), body, others, rows, project)) return false;
  }
  return true;
}

}  // namespace

// The order matters: shapeAndLimits bounds the vehicle count, unitsAccounted proves that rows and
// container indexes exist, and the later steps use both without asking again.
bool verifyPlan(const Project& project, const Plan& plan) {
  if (!shapeAndLimits(project, plan)) return false;
  const RowsById rows(project.cargo);
  if (!unitsAccounted(project, plan, rows)) return false;
  if (!pinsKept(project, plan)) return false;

  const std::size_t vehicles = static_cast<std::size_t>(project.equipment.count);
  std::vector<std::vector<Placement>> byVehicle(vehicles);
  for (const Placement& p : plan.placements) byVehicle[static_cast<std::size_t>(p.container)].push_back(p);
  // Decided by the placements of the whole plan, so a vehicle with few units also takes the large
  // check when the plan as a whole is large.
  const bool large = plan.placements.size() > static_cast<std::size_t>(kPlanningLimits.maxGeneralSolverUnits);
  for (std::size_t v = 0; v < vehicles; ++v) {
    if (!vehicleFeasible(project, byVehicle[v], rows, v, large)) return false;
  }
  return true;
}

bool verifyPlan(const json::Value& project, const json::Value& plan) {
  auto readProjectValue = readProject(project);
  if (!readProjectValue) return false;
  auto readPlanValue = readPlan(plan);
  if (!readPlanValue) return false;
  return verifyPlan(readProjectValue.value(), readPlanValue.value());
}

// The placements are not filtered by vehicle: the caller passes those of one vehicle, and
// `vehicle` merely selects the body they are measured against.
ContainerStatistics containerStatistics(const Project& project, std::span<const Placement> placements,
                                        std::optional<std::size_t> vehicle) {
  // A negative container falls back to 0, because the cast would turn it into a huge index.
  const std::size_t v = vehicle.value_or(
      placements.empty() || placements.front().container < 0 ? 0 : static_cast<std::size_t>(placements.front().container));
  const Equipment& body = containerAt(project, v);
  const RowsById rows(project.cargo);
  ContainerStatistics out;
  for (const Placement& p : placements) {
    const CargoItem* row = rows.find(p.cargoId);
    // A unit of no known row adds nothing and weighs an unknown amount.
    if (row == nullptr) {
      ++out.unknown;
      continue;
    }
    out.volume += unitVolume(*row);
    out.mass += knownMass(*row);
    if (!row->weight) ++out.unknown;
  }
  // Dividing by 1,000,000 turns cm³ into m³: a body of 1200 × 240 × 250 cm holds 72 m³, so 36 m³
  // of cargo gives 50.
  out.fill = 100 * out.volume / (body.length * body.width * body.height / 1000000);
  // One unknown weight leaves both the payload share and the centre empty; volume, fill and known
  // mass are still reported.
  if (out.unknown > 0) return out;
  out.weightFill = 100 * out.mass / body.payload;
  if (placements.empty() || out.mass == 0) return out;
  Point3 sum;
  // A mean weighted by mass: 100 kg at x = 100 and 300 kg at x = 200 give 70,000 / 400 = 175. Row
  // and weight are read untested because a missing one has raised `unknown` and returned above.
  for (const Placement& p : placements) {
    const CargoItem& row = *rows.find(p.cargoId);
    const Point3 c = orientedMassCenter(row, p);
    const double w = *row.weight;
    sum.x += c.x * w;
    sum.y += c.y * w;
    sum.z += c.z * w;
  }
  out.center = Point3{sum.x / out.mass, sum.y / out.mass, sum.z / out.mass};
  return out;
}

json::Value toJson(const ContainerStatistics& s) {
  json::Object out;
  out.set("volume", s.volume);
  out.set("fill", s.fill);
  out.set("mass", s.mass);
  out.set("unknown", static_cast<double>(s.unknown));
  // The key is kept even when there is no centre, and likewise for weightFill below, so the answer
  // has the same keys each time.
  out.set("center", s.center ? toJson(*s.center) : json::Value());
  out.set("weightFill", s.weightFill ? json::Value(*s.weightFill) : json::Value());
  return out;
}

namespace {

// Judged against the fingerprint it was stored with; rewritten only after,
// or a stale plan would pass for a current one.
Result<Plan, Message> refreshVerified(const Project& project, const Plan& plan) {
  if (!verifyPlan(project, plan)) return Message{MessageId::SavedLayoutDamaged, {}};
  Plan out = plan;
  out.fingerprint = planFingerprint(project);
  return out;
}

}  // namespace

Result<Plan, Message> refreshPlanFingerprint(const Project& project, const Plan& plan) {
  // verifyPlan judges the plan against the project but does not run the project's own validation,
  // so that comes first. Either failure gives the same message.
  if (!validateProject(project).empty()) return Message{MessageId::SavedLayoutDamaged, {}};
  return refreshVerified(project, plan);
}

Result<Plan, Message> refreshPlanFingerprint(const json::Value& project, const json::Value& plan) {
  const Message damaged{MessageId::SavedLayoutDamaged, {}};
  // Validation takes a value of any shape, so it runs on the raw JSON before the typed readers.
  if (!validateProject(project).empty()) return damaged;
  auto readProjectValue = readProject(project);
  auto readPlanValue = readPlan(plan);
  if (!readProjectValue || !readPlanValue) return damaged;
  return refreshVerified(readProjectValue.value(), readPlanValue.value());
}

// ---- operations ------------------------------------------------------------------------

namespace {

}  // namespace

std::string planVerifyOperation(std::string_view request_json) {
  const json::Value request = parseRequest(request_json);
  json::Object out;
  out.set("valid", verifyPlan(member(request, "project"), member(request, "plan")));
  return canonicalJson(out);
}

std::string planStatisticsOperation(std::string_view request_json) {
  const json::Value request = parseRequest(request_json);
  auto project = readProject(member(request, "project"));
  // Thrown errors become the error answer in call (api.cpp). plan.verify differs: an unreadable
  // project there is an ordinary "valid": false.
  if (!project) throw std::runtime_error("invalid project");
  const json::Array* items = member(request, "placements").array();
  if (items == nullptr) throw std::runtime_error("placements must be a list of placements");
  std::vector<Placement> placements;
  placements.reserve(items->size());
  for (const json::Value& item : *items) {
    auto p = readPlacement(item);
    if (!p) throw std::runtime_error("invalid placement");
    placements.push_back(std::move(p).value());
  }
  std::optional<std::size_t> vehicle;
  if (const json::Value* v = request.find("vehicle")) {
    const double* d = v->number();
    // Tested before the cast, since converting a negative, fractional or oversized double to an
    // index would be undefined or silently change it.
    if (d == nullptr || !text::isSafeInteger(*d) || *d < 0) throw std::runtime_error("vehicle must be an index");
    vehicle = static_cast<std::size_t>(*d);
  }
  return canonicalJson(toJson(containerStatistics(project.value(), placements, vehicle)));
}

// A damaged layout is a normal result carrying "message", not a thrown error, so the caller still
// gets "ok": true around it.
std::string planRefreshFingerprintOperation(std::string_view request_json) {
  const json::Value request = parseRequest(request_json);
  const auto refreshed = refreshPlanFingerprint(member(request, "project"), member(request, "plan"));
  json::Object out;
  if (refreshed) {
    out.set("plan", toJson(refreshed.value()));
  } else {
    json::Value message = toJson(refreshed.error());
    message.asObject().set("text", messageText(refreshed.error()));
    out.set("message", std::move(message));
  }
  return canonicalJson(out);
}

}  // namespace qb::engine
