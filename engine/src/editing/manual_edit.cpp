// The manual edit model: single-unit edits checked with the engine's own
// geometry, loading order and verifier.
#include "editing/manual_edit.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "records/fingerprint.hpp"
#include "packing/loading_order.hpp"
#include "geometry/orientation.hpp"
#include "analysis/validation.hpp"
#include "analysis/verifier.hpp"
#include "geometry/detail.hpp"

namespace qb::engine {
namespace {

Message message(MessageId id) { return Message{id, {}}; }
std::vector<Message> only(MessageId id) { return {message(id)}; }

// A placement whose cargo row is missing is tested against geometry_detail::missingRow() instead
// of stopping the check. This serves units other than the edited one: applyMove refuses an edited
// unit without a row outright.
const CargoItem& rowOrPlain(const RowsById& rows, const Placement& p) {
  const CargoItem* row = rows.find(p.cargoId);
  return row != nullptr ? *row : geometry_detail::missingRow();
}

// applyMove calls this before any geometry. A NaN makes ordinary comparisons false, so it could
// slip through tests that look for a value being too large. Zero and negative sizes are not
// refused here.
bool finiteBox(double x, double y, double z, double l, double w, double h) {
  return text::isFinite(x) && text::isFinite(y) && text::isFinite(z) && text::isFinite(l) && text::isFinite(w) &&
         text::isFinite(h);
}

// A pin is matched by unit id alone, wherever it holds the unit, and a project without a fixed
// list pins nothing. Both applyMove and removeUnit refuse a pinned unit.
bool pinned(const Project& project, std::string_view unitId) {
  if (!project.fixedPlacements) return false;
  return std::any_of(project.fixedPlacements->begin(), project.fixedPlacements->end(),
                     [&](const Placement& pin) { return pin.unitId == unitId; });
}

// An absent field means "leave as it is", so a change holding only x = 120 keeps y, z, the sizes
// and the labels. It follows that a change can replace an axis or orientation code but cannot
// clear one.
void applyChange(Placement& p, const BoxChange& c) {
  if (c.x) p.x = *c.x;
  if (c.y) p.y = *c.y;
  if (c.z) p.z = *c.z;
  if (c.length) p.length = *c.length;
  if (c.width) p.width = *c.width;
  if (c.height) p.height = *c.height;
  if (c.cylinderAxis) p.cylinderAxis = c.cylinderAxis;
  if (c.orientationCode) p.orientationCode = c.orientationCode;
}

// The six numbers are overwritten unconditionally, the two labels only when the box carries them.
// Unit id, row, container and step stay as they were, so an edit cannot carry a unit to another
// vehicle.
void applyBox(Placement& p, const ManualBox& b) {
  p.x = b.x;
  p.y = b.y;
  p.z = b.z;
  p.length = b.length;
  p.width = b.width;
  p.height = b.height;
  if (b.cylinderAxis) p.cylinderAxis = b.cylinderAxis;
  if (b.orientationCode) p.orientationCode = b.orientationCode;
}

// The counterpart of applyBox: moveUnit merges a partial change into a whole placement, then hands
// the full box on through this.
ManualBox boxOf(const Placement& p) {
  return ManualBox{p.x, p.y, p.z, p.length, p.width, p.height, p.cylinderAxis, p.orientationCode};
}

// A difference of exactly the tolerance is not a move. The finiteness test comes first because
// with a NaN both subtractions compare false and the wish would be reported as unchanged.
bool moved(double wished, double current) {
  return !text::isFinite(wished) || wished - current > kManualMoveTolerance || current - wished > kManualMoveTolerance;
}

// Axis and code go through their accessors rather than being compared as raw optionals. The answer
// only fills the result's `changed` flag; a wish equal to the current box still runs through the
// complete check in moveUnit.
bool boxChanged(const Placement& wished, const Placement& current) {
  return moved(wished.x, current.x) || moved(wished.y, current.y) || moved(wished.z, current.z) ||
         moved(wished.length, current.length) || moved(wished.width, current.width) ||
         moved(wished.height, current.height) || cylinderAxisOf(wished) != cylinderAxisOf(current) ||
         orientationCodeOf(wished) != orientationCodeOf(current);
}

// `result` and `valid` keep their initial values. The placement is the one wished for, or the unit
// to be removed, so that the caller can still show what was refused; it is empty when no such unit
// was found.
ManualEditResult failure(std::optional<Placement> placement, std::vector<Message> error, bool changed) {
  ManualEditResult out;
  out.placement = std::move(placement);
  out.error = std::move(error);
  out.changed = changed;
  return out;
}

// Takes over the plan, so a caller must copy the edited placement out of it before passing it on.
ManualEditResult success(Placement placement, Plan plan, bool changed) {
  ManualEditResult out;
  out.placement = std::move(placement);
  out.result = std::move(plan);
  out.valid = true;
  out.changed = changed;
  return out;
}

// Returns the first match in list order, the same choice ManualEditInputs::placementIndex makes
// for a repeated id. It serves plans that may differ from the prepared one.
std::optional<std::size_t> findUnit(const std::vector<Placement>& placements, std::string_view unitId) {
  for (std::size_t i = 0; i < placements.size(); ++i) {
    if (placements[i].unitId == unitId) return i;
  }
  return std::nullopt;
}

// Writes the units of one vehicle, renumbered (and reordered) by the loading
// order, back to their places in the plan's list.
void writeBack(std::vector<Placement>& placements, const std::vector<std::size_t>& indices,
               std::vector<Placement>& units) {
  // The loading order may have shuffled `units`, so position k there no longer belongs to
  // indices[k] and the id has to link them. With indices {2, 5} holding B and A, and units
  // returned as A, B, unit A goes to place 5 and B to place 2. List places therefore survive an
  // edit.
  std::vector<std::pair<std::string_view, std::size_t>> byId;
  byId.reserve(indices.size());
  for (const std::size_t i : indices) byId.emplace_back(placements[i].unitId, i);
  std::stable_sort(byId.begin(), byId.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::pair<std::size_t, Placement*>> targets;
  targets.reserve(units.size());
  for (Placement& u : units) {
    const auto it = std::lower_bound(byId.begin(), byId.end(), std::string_view(u.unitId),
                                     [](const auto& e, std::string_view key) { return e.first < key; });
    if (it != byId.end() && it->first == u.unitId) targets.emplace_back(it->second, &u);
  }
  // byId's views point into `placements`: assign only after every lookup.
  for (auto& [index, unit] : targets) placements[index] = std::move(*unit);
}

// Units of a vehicle (copies, in list order) and their indices in the list.
std::vector<std::size_t> indicesIn(const std::vector<Placement>& placements, std::int64_t vehicle) {
  // Ascending indices keep the copied units in the plan's list order, on which the mass sum in
  // applyMove depends.
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < placements.size(); ++i) {
    if (placements[i].container == vehicle) out.push_back(i);
  }
  return out;
}

// The collision test of fitsAt for one pair of boxes (no rolls, so no cradle).
bool boxesBlock(const Placement& p, const CargoItem& row, const Placement& q, const CargoItem& rowQ, double gap) {
  using namespace geometry_detail;
  // The cheap separations are tried first: boxes apart in height, or at least the gap apart along
  // x or y, need no call to unitsCollide.
  if (apartInZ(p, q)) return false;
  if (gap >= 0 && (apartInX(p, q, gap) || apartInY(p, q, gap))) return false;
  // The gap is kept between neighbours side by side, not between a unit and what it stands on.
  // With q reaching from 0 to 100 and p starting at 100, the first half holds and the gap drops to
  // 0; kEpsilon absorbs rounding at the touching faces.
  const bool stacked = q.z + q.height <= p.z + kEpsilon || q.z >= p.z + p.height - kEpsilon;
  return unitsCollide(p, row, q, rowQ, stacked ? 0.0 : gap);
}

// A verified plan of at most the general packer's size whose vehicle holds
// boxes only, with no placement rules in the project and no straight loading:
// every unit fitted before the edit, so only the edited unit and what it
// touches need the placement test again, and the verifier's verdict on the
// new plan reduces to the edited vehicle's steps, supports in step order and
// payload (everything else is as it was). The answers are the full checks'.
bool quickCheckApplies(const ManualEditInputs& inputs, const Plan& plan, const std::vector<Placement>& units,
                       const Equipment& body) {
  const std::size_t limit = static_cast<std::size_t>(kPlanningLimits.maxGeneralSolverUnits);
  // The verdict is optional, and this comparison turns away both a failed plan and one not
  // verified yet. Without a verified starting plan, the premise that the other units fitted before
  // has no basis.
  if (inputs.planVerified() != std::optional<bool>(true)) return false;
  // Both sizes are tested because placing a unit makes the new plan one longer than the prepared
  // one.
  if (inputs.plan().placements.size() > limit || plan.placements.size() > limit) return false;
  if (loadingModeOf(inputs.project()) == LoadingMode::Straight || inputs.rows().anyRuleRow()) return false;
  // Written as a negation so that a NaN gap is turned away as well as a negative one.
  if (!(body.gap >= 0)) return false;
  // Besides keeping rolls out, this guarantees a row for each unit of the vehicle. othersStillFit
  // and vehicleStillVerifies dereference the row lookups on the strength of it.
  return std::all_of(units.begin(), units.end(), [&](const Placement& p) {
    const CargoItem* row = inputs.rows().find(p.cargoId);
    return row != nullptr && !isCylinderRow(*row);
  });
}

// The edit: which unit of the vehicle changed, and from what (none for a
// unit that was not placed before).
struct Edit {
  std::size_t self;                 // index in the vehicle's units
  std::optional<Placement> before;  // the unit's old placement
};

// Whether the units other than the edited one still fit, given that all of
// them fitted before: each may now hit the edited unit, and a unit that the
// old placement could hold up must find another support.
bool othersStillFit(const ManualEditInputs& inputs, const std::vector<Placement>& units, const Edit& edit,
                    const Equipment& body) {
  // Must run only after quickCheckApplies has agreed. A newly placed unit has no old placement, so
  // nothing can lose its support and only collisions are tested.
  const RowsById& rows = inputs.rows();
  const Placement& edited = units[edit.self];
  const CargoItem& editedRow = *rows.find(edited.cargoId);
  std::vector<Placement> rest;
  for (std::size_t i = 0; i < units.size(); ++i) {
    if (i == edit.self) continue;
    const Placement& w = units[i];
    const CargoItem& row = *rows.find(w.cargoId);
    if (boxesBlock(w, row, edited, editedRow, body.gap)) return false;
    // Only a unit that the old placement could hold by itself is at risk of losing its support;
    // the others rest on units that have not moved.
    if (edit.before && geometry_detail::holdsAlone(w, row, *edit.before, editedRow)) {
      // The search for support includes the edited unit at its new place, so a unit on top may
      // stay valid after a small shift. The unit itself is taken out, as it cannot hold itself up.
      rest.assign(units.begin(), units.end());
      rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(i));
      if (!isSupported(w, row, rest, rows)) return false;
    }
  }
  return true;
}

// The verifier's verdict on the edited vehicle: its units in step order,
// and their mass summed in list order (as the verifier sums it).
bool vehicleStillVerifies(const ManualEditInputs& inputs, const std::vector<Placement>& ordered, double mass,
                          const Equipment& body) {
  const RowsById& rows = inputs.rows();
  // The steps must read exactly 1, 2, 3 and so on along the vector, with no gap or repeat; the
  // support loop below relies on that order.
  for (std::size_t s = 0; s < ordered.size(); ++s) {
    if (ordered[s].step != static_cast<std::int64_t>(s) + 1) return false;
  }
  // The negated form also fails a NaN mass or payload.
  if (!(mass <= body.payload + kEpsilon)) return false;
  // isSupported on the units loaded before each, for boxes (no cradles),
  // with the rows looked up once.
  std::vector<const CargoItem*> rowOf(ordered.size());
  for (std::size_t s = 0; s < ordered.size(); ++s) rowOf[s] = rows.find(ordered[s].cargoId);
  for (std::size_t s = 0; s < ordered.size(); ++s) {
    const Placement& u = ordered[s];
    // A unit within kEpsilon of the floor needs no holder. Above that height a floor-only row
    // fails at once, whatever lies beneath it.
    if (u.z < kEpsilon) continue;
    if (rowOf[s]->floorOnly) return false;
    bool held = false;
    // Only earlier steps are searched, because a unit loaded later cannot carry this one at the
    // moment it is put in. The search ends at the first holder.
    for (std::size_t t = 0; t < s && !held; ++t) held = geometry_detail::holdsAlone(u, *rowOf[s], ordered[t], *rowOf[t]);
    if (!held) return false;
  }
  return true;
}

// `quickVerdict` is given only by callers whose plan is the prepared plan,
// or the prepared plan with the edited unit added; it receives the
// verifier's verdict on the new plan whenever the quick check worked it out
// (the caller need not verify again).
Result<Plan, Message> applyMove(const ManualEditInputs& inputs, const Plan& plan, std::string_view unitId,
                                const ManualBox& box, std::optional<std::size_t> knownIndex,
                                std::optional<bool>* quickVerdict = nullptr) {
  const Project& project = inputs.project();
  const RowsById& rows = inputs.rows();
  // A different fingerprint means the plan was made for other project data, so its coordinates
  // cannot be judged against these rows and vehicles.
  if (plan.fingerprint != inputs.fingerprint()) return message(MessageId::ManualRecalculateFirst);
  if (pinned(project, unitId)) return message(MessageId::ManualRemoveSecuringFirst);
  if (!finiteBox(box.x, box.y, box.z, box.length, box.width, box.height)) {
    return message(MessageId::ManualSpecifyCoordinates);
  }
  // A known index saves the linear search, but must be the unit's position in this very `plan`.
  const std::optional<std::size_t> index = knownIndex ? knownIndex : findUnit(plan.placements, unitId);
  if (!index) return message(MessageId::ManualSpaceNotFound);

  // The work is done on a copy, so a refused edit leaves the caller's plan untouched.
  std::vector<Placement> copies = plan.placements;
  Placement& edited = copies[*index];
  applyBox(edited, box);
  const CargoItem* row = rows.find(edited.cargoId);
  // Tested after the box is applied, since the new sizes, axis and code are what the row has to
  // allow.
  if (row == nullptr || !orientationAllowed(*row, edited)) return message(MessageId::ManualRotationProhibited);

  const std::int64_t vehicle = edited.container;
  // The range test has to precede the conversion to an unsigned index, where a negative number
  // would become a huge one.
  if (vehicle < 0 || vehicle >= vehicleCount(project)) return message(MessageId::ManualContainerNotFound);
  const std::size_t v = static_cast<std::size_t>(vehicle);
  const Equipment& body = containerAt(project, v);
  const std::vector<std::size_t> indices = indicesIn(copies, vehicle);
  std::vector<Placement> units;
  units.reserve(indices.size());
  for (const std::size_t i : indices) units.push_back(copies[i]);
  bool quick = false;

  // Above this size the whole plan, not just the edited vehicle, must consist of unpalletised
  // boxes. Only then is the edited vehicle handed to largeLayoutCheck, and `quick` stays false on
  // this path.
  if (copies.size() > static_cast<std::size_t>(kPlanningLimits.maxGeneralSolverUnits)) {
    for (const Placement& p : copies) {
      const CargoItem* r = rows.find(p.cargoId);
      if (r == nullptr || r->shape != Shape::Box || r->pallet) {
        return Message{MessageId::ManualLargeLayoutBoxesOnly, {std::to_string(kPlanningLimits.maxGeneralSolverUnits)}};
      }
    }
    if (!largeLayoutCheck(project, units, rows, v, false)) return message(MessageId::ManualOverlapOrNoSupport);
  } else if (!units.empty()) {
    // The edited unit first: an overlap is its own fault even when the unit
    // it overlaps comes earlier in the list (collisions are mutual).
    const std::size_t self = static_cast<std::size_t>(
        std::find(indices.begin(), indices.end(), *index) - indices.begin());
    std::vector<Placement> others;
    others.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
      if (i != self) others.push_back(units[i]);
    }
    if (!fitsAt(units[self], *row, body, others, rows, project)) return message(MessageId::ManualOverlapOrNoSupport);
    // A null `quickVerdict` means the plan may not descend from the prepared one, as in
    // applyManualMove, so the full fit test is used.
    quick = quickVerdict != nullptr && quickCheckApplies(inputs, plan, units, body);
    if (quick) {
      // The unit's placement in the prepared plan, when it had one there.
      std::optional<Placement> before;
      // The old placement is in the same vehicle, because applyBox leaves the container alone.
      if (const std::optional<std::size_t> old = inputs.placementIndex(unitId)) before = inputs.plan().placements[*old];
      if (!othersStillFit(inputs, units, Edit{self, before}, body)) return message(MessageId::ManualMoveLeavesUnsupported);
    } else {
      // Each other unit against the rest in list order: the list without
      // unit i, kept by moving one unit back into the gap at each step.
      others.assign(units.begin() + 1, units.end());
      for (std::size_t i = 0; i < units.size(); ++i) {
        // With units A, B, C the list runs [B, C], then [A, C], then [A, B]: one assignment per
        // step instead of a rebuild.
        if (i > 0) others[i - 1] = units[i - 1];
        if (i != self && !fitsAt(units[i], rowOrPlain(rows, units[i]), body, others, rows, project)) {
          return message(MessageId::ManualMoveLeavesUnsupported);
        }
      }
    }
  }

  double mass = 0;
  // Floating-point sums depend on the order of the terms. Summing after the loading order has
  // shuffled the units could put a load near the limit on the other side of it than the verifier
  // does.
  if (quick) {
    for (const Placement& p : units) mass += knownMass(*rows.find(p.cargoId));  // list order, before renumbering
  }
  // Assigns the steps and may reorder `units`. If no order is found the edit is refused and
  // `quickVerdict` stays empty.
  if (std::optional<Message> refused = buildLoadingOrder(units, rows, project, v)) return *refused;
  if (quick) *quickVerdict = vehicleStillVerifies(inputs, units, mass, body);
  writeBack(copies, indices, units);
  Plan out;
  out.placements = std::move(copies);
  out.unplaced = plan.unplaced;
  // The fingerprint carries over because an edit changes the plan, not the project it belongs to.
  out.fingerprint = plan.fingerprint;
  out.duration = plan.duration;
  out.floorFirst = plan.floorFirst;
  return out;
}

}  // namespace

// ---- prepared inputs -------------------------------------------------------------

ManualEditInputs::ManualEditInputs(const Project& project, const Plan& plan, Use use)
    : project_(project), plan_(plan), rows_(project.cargo), fingerprint_(planFingerprint(project)) {
  // The expensive checks are paid once here. planVerified_ has to be set before planIssue() is
  // called, which then reuses the verdict instead of verifying again and stores its answer for
  // later calls.
  if (use == Use::ForManyEdits) {
    planVerified_ = verifyPlan(project, plan);
    planIssue();
  }
  byUnit_.reserve(plan.placements.size());
  for (std::size_t i = 0; i < plan.placements.size(); ++i) byUnit_.emplace_back(plan.placements[i].unitId, i);
  // The stable sort keeps equal ids in list order, and std::unique keeps the first of each run.
  // Ids B, A, B at 0, 1, 2 become (A,1), (B,0), (B,2), and (B,2) is dropped.
  std::stable_sort(byUnit_.begin(), byUnit_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // The first placement of a repeated id is the one an edit finds.
  byUnit_.erase(std::unique(byUnit_.begin(), byUnit_.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
                byUnit_.end());
}

const std::vector<Message>& ManualEditInputs::planIssue() const {
  // Worked out on first use and then kept; a stored empty list means "no issue", unlike an unset
  // one. The order matters: an invalid project is reported before an outdated plan, and only a
  // plan with the matching fingerprint is verified.
  if (!planIssue_) {
    std::vector<Message> issue = validateProject(project_);
    if (issue.empty()) {
      if (plan_.fingerprint == fingerprint_) {
        if (!(planVerified_ ? *planVerified_ : verifyPlan(project_, plan_))) {
          issue = only(MessageId::ManualArrangementFailed);
        }
      } else {
        issue = only(MessageId::ManualPlanOutOfDate);
      }
    }
    planIssue_ = std::move(issue);
  }
  return *planIssue_;
}

std::optional<std::size_t> ManualEditInputs::placementIndex(std::string_view unitId) const {
  // The binary search relies on the constructor having sorted byUnit_ by id.
  const auto it = std::lower_bound(byUnit_.begin(), byUnit_.end(), unitId,
                                   [](const auto& e, std::string_view key) { return e.first < key; });
  if (it == byUnit_.end() || it->first != unitId) return std::nullopt;
  return it->second;
}

// ---- small measures ----------------------------------------------------------------

double roundToStep(double value, double step) {
  if (!text::isFinite(value)) return value;
  // A zero, negative or non-finite step falls back to 1, which also keeps the division below from
  // dividing by zero.
  const double s = text::isFinite(step) && step > 0 ? step : 1.0;
  double quotient = value / s;
  // Snapped to 1e-9 so that 0.35 / 0.1 (3.4999999999999996) counts as the
  // half it reads as; beyond 1e6 the grid is finer than the number itself.
  if (quotient < 1e6 && quotient > -1e6) quotient = text::jsRound(quotient * 1e9) / 1e9;
  // For 0.35 and step 0.1 the snapped quotient is 3.5, which rounds to 4 and gives 0.4. Without
  // the snap, 3.4999999999999996 would round to 3.
  const double nearest = text::jsRound(quotient) * s;
  // Multiplying back by the step brings in new noise: 3 * 0.1 is 0.30000000000000004. Rounding to
  // six decimals returns it to 0.3.
  const double scaled = nearest * 1e6;
  // From 2^52 on, a number has no sixth decimal left to round.
  const double rounded = scaled < 4503599627370496.0 && scaled > -4503599627370496.0 ? text::jsRound(scaled) / 1e6 : nearest;
  // Turns a negative zero into a plain one; -0.2 with step 1 would otherwise come out as -0.
  return rounded == 0 ? 0.0 : rounded;
}

UnitClearances unitClearances(const Project& project, const Placement& p) {
  // The container must be a valid vehicle index. The distances come in pairs, near side then far
  // side, along x, y and z; a negative one means the unit sticks out there. In a body 1000 long, a
  // unit at x = 100 of length 120 has 100 before it and 780 behind.
  const Equipment& body = containerAt(project, static_cast<std::size_t>(p.container));
  return UnitClearances{p.x,
                        body.length - p.x - p.length,
                        p.y,
                        body.width - p.y - p.width,
                        p.z,
                        body.height - p.z - p.height};
}

std::vector<Message> manualPlanIssue(const Project& project, const Plan& plan) {
  // planIssue() returns a reference into the temporary inputs, so the list must be returned by
  // value, as it is here.
  return ManualEditInputs(project, plan).planIssue();
}

// ---- drafts and edits ---------------------------------------------------------------

std::optional<Placement> nextUnitDraft(const ManualEditInputs& inputs, std::string_view rowId, std::int64_t vehicle,
                                       const BoxChange& change) {
  const CargoItem* row = inputs.rows().find(rowId);
  if (row == nullptr) return std::nullopt;
  const Plan& plan = inputs.plan();
  const UnplacedUnit* next = nullptr;
  // Takes the lowest instance number, not the first in the list, since removeUnit appends at the
  // end: with instances 5 and then 2 waiting, 2 is drafted.
  for (const UnplacedUnit& u : plan.unplaced) {
    if (u.cargoId == rowId && (next == nullptr || u.instance < next->instance)) next = &u;
  }
  if (next == nullptr) return std::nullopt;
  const double wall = clearancesOf(inputs.project()).wall;
  Placement draft;
  const std::vector<OrientedSize> orientations = allowedOrientations(*row);
  // When no orientation is allowed, the draft takes the row's own sizes, without an axis or code.
  if (orientations.empty()) {
    applyOrientation(draft, OrientedSize{row->length, row->width, row->height, std::nullopt, std::nullopt});
  } else {
    applyOrientation(draft, orientations.front());
  }
  draft.unitId = unitIdOf(rowId, next->instance);
  draft.cargoId = std::string(rowId);
  draft.instance = next->instance;
  draft.container = vehicle;
  // The default place is the floor corner, set in by the wall clearance. Nothing here tests
  // whether it is free; placeCargoUnit leaves that to applyMove.
  draft.x = wall;
  draft.y = wall;
  draft.z = 0;
  const auto inVehicle = std::count_if(plan.placements.begin(), plan.placements.end(),
                                       [&](const Placement& p) { return p.container == vehicle; });
  // A provisional number, one past the units already in the vehicle; buildLoadingOrder assigns the
  // real one once the unit is placed.
  draft.step = static_cast<std::int64_t>(inVehicle) + 1;
  // Applied last so that the caller's values override the defaults above.
  applyChange(draft, change);
  return draft;
}

std::optional<Placement> nextUnitDraft(const Project& project, const Plan& plan, std::string_view rowId,
                                       std::int64_t vehicle, const BoxChange& change) {
  return nextUnitDraft(ManualEditInputs(project, plan), rowId, vehicle, change);
}

ManualEditResult moveUnit(const ManualEditInputs& inputs, std::string_view unitId, const BoxChange& change) {
  const Plan& plan = inputs.plan();
  const std::optional<std::size_t> index = inputs.placementIndex(unitId);
  if (!index) return failure(std::nullopt, only(MessageId::ManualSpaceNotFound), false);
  const Placement& current = plan.placements[*index];
  Placement wished = current;
  applyChange(wished, change);
  const bool changed = boxChanged(wished, current);
  // Counts units still waiting as well as those placed, as both belong to the project's total.
  if (plan.placements.size() + plan.unplaced.size() > static_cast<std::size_t>(kPlanningLimits.maxProjectUnits)) {
    return failure(wished, {Message{MessageId::ManualTooManyUnits, {std::to_string(kPlanningLimits.maxProjectUnits)}}},
                   changed);
  }
  std::optional<bool> quickVerdict;
  Result<Plan, Message> moved = applyMove(inputs, plan, unitId, boxOf(wished), index, &quickVerdict);
  if (!moved) return failure(wished, {moved.error()}, changed);
  // An empty verdict means the quick path was not taken, and then the whole plan is verified.
  if (!(quickVerdict ? *quickVerdict : verifyPlan(inputs.project(), moved.value()))) {
    return failure(wished, only(MessageId::ManualArrangementFailed), changed);
  }
  // The index still holds because writeBack returns each unit to its own list place. The copy is
  // taken before the plan is moved away.
  Placement placed = moved.value().placements[*index];
  return success(std::move(placed), std::move(moved).value(), changed);
}

ManualEditResult moveUnit(const Project& project, const Plan& plan, std::string_view unitId, const BoxChange& change) {
  // Prepares the inputs for this one call. For a series of edits to the same plan, keep one
  // ManualEditInputs, which holds the row index, fingerprint and unit index ready.
  return moveUnit(ManualEditInputs(project, plan), unitId, change);
}

ManualEditResult placeCargoUnit(const ManualEditInputs& inputs, std::string_view rowId, std::int64_t vehicle,
                                const BoxChange& change) {
  const Project& project = inputs.project();
  const Plan& plan = inputs.plan();
  const RowsById& rows = inputs.rows();
  // Drafted before the plan is checked, so that a refusal can still show where the unit would have
  // gone.
  std::optional<Placement> draft = nextUnitDraft(inputs, rowId, vehicle, change);
  const bool changed = draft.has_value();
  if (const std::vector<Message>& issue = inputs.planIssue(); !issue.empty()) return failure(draft, issue, changed);
  if (!draft) {
    // A missing draft has two causes, told apart here: a known row with no units waiting, or an
    // unknown row.
    return failure(draft, only(rows.find(rowId) != nullptr ? MessageId::ManualAllUnitsPlaced : MessageId::ManualCargoNotFound),
                   changed);
  }
  if (vehicle < 0 || vehicle >= vehicleCount(project)) {
    return failure(draft, only(MessageId::ManualContainerNotFound), changed);
  }
  // The payload is tested ahead of the geometry so that an overload gets its own message.
  double mass = 0;
  for (const Placement& p : plan.placements) {
    if (p.container != vehicle) continue;
    if (const CargoItem* row = rows.find(p.cargoId)) mass += knownMass(*row);
  }
  mass += knownMass(*rows.find(rowId));
  if (mass > containerAt(project, static_cast<std::size_t>(vehicle)).payload + kEpsilon) {
    return failure(draft, only(MessageId::ManualPayloadExceeded), changed);
  }

  Plan trial = plan;
  // Appended at the end, so its index is known and the trial is the prepared plan plus one unit,
  // which is what passing `quickVerdict` requires.
  trial.placements.push_back(*draft);
  // The unit must leave the waiting list, or the plan would name it as both placed and unplaced.
  std::erase_if(trial.unplaced,
                [&](const UnplacedUnit& u) { return u.cargoId == rowId && u.instance == draft->instance; });
  std::optional<bool> quickVerdict;
  Result<Plan, Message> placed =
      applyMove(inputs, trial, draft->unitId, boxOf(*draft), trial.placements.size() - 1, &quickVerdict);
  if (!placed) return failure(draft, {placed.error()}, changed);
  if (!(quickVerdict ? *quickVerdict : verifyPlan(project, placed.value()))) {
    return failure(draft, only(MessageId::ManualArrangementFailed), changed);
  }
  Placement unit = placed.value().placements[*findUnit(placed.value().placements, draft->unitId)];
  return success(std::move(unit), std::move(placed).value(), true);
}

ManualEditResult placeCargoUnit(const Project& project, const Plan& plan, std::string_view rowId,
                                std::int64_t vehicle, const BoxChange& change) {
  return placeCargoUnit(ManualEditInputs(project, plan), rowId, vehicle, change);
}

ManualEditResult removeUnit(const ManualEditInputs& inputs, std::string_view unitId) {
  const Project& project = inputs.project();
  const Plan& plan = inputs.plan();
  const RowsById& rows = inputs.rows();
  const std::optional<std::size_t> index = inputs.placementIndex(unitId);
  std::optional<Placement> target;
  // Copied before the checks so that each later refusal can report the unit.
  if (index) target = plan.placements[*index];
  const bool changed = target.has_value();
  if (const std::vector<Message>& issue = inputs.planIssue(); !issue.empty()) return failure(target, issue, changed);
  if (!target) return failure(target, only(MessageId::ManualSpaceNotFound), changed);
  if (pinned(project, unitId)) return failure(target, only(MessageId::ManualRemoveSecuringFirst), changed);

  std::vector<Placement> copies;
  copies.reserve(plan.placements.size());
  for (std::size_t i = 0; i < plan.placements.size(); ++i) {
    if (i != *index) copies.push_back(plan.placements[i]);
  }
  const std::int64_t vehicle = target->container;
  const std::vector<std::size_t> indices = indicesIn(copies, vehicle);
  std::vector<Placement> units;
  units.reserve(indices.size());
  for (const std::size_t i : indices) units.push_back(copies[i]);
  // Taking a unit away cannot create an overlap, so only support is tested. The guard is needed
  // because units.begin() + 1 is not valid on an empty list.
  if (!units.empty()) {
    std::vector<Placement> others(units.begin() + 1, units.end());
    for (std::size_t i = 0; i < units.size(); ++i) {
      // The same sliding list as in applyMove: at step i it holds the units without unit i.
      if (i > 0) others[i - 1] = units[i - 1];
      if (!isSupported(units[i], rowOrPlain(rows, units[i]), others, rows)) {
        return failure(target, only(MessageId::ManualRemovalLeavesUnsupported), changed);
      }
    }
  }
  if (std::optional<Message> refused = buildLoadingOrder(units, rows, project, static_cast<std::size_t>(vehicle))) {
    return failure(target, {*refused}, changed);
  }
  writeBack(copies, indices, units);

  // Starting from a full copy keeps the fingerprint and other plan data; only the placements and
  // the waiting list change.
  Plan out = plan;
  out.placements = std::move(copies);
  out.unplaced.push_back(
      UnplacedUnit{target->cargoId, target->instance, std::string(definition(MessageId::ManualNotYetPlaced).key)});
  // There is no quick verdict for a removal, so the complete plan is verified.
  if (!verifyPlan(project, out)) return failure(target, only(MessageId::ManualArrangementFailed), changed);
  Placement removed = *target;
  return success(std::move(removed), std::move(out), true);
}

ManualEditResult removeUnit(const Project& project, const Plan& plan, std::string_view unitId) {
  return removeUnit(ManualEditInputs(project, plan), unitId);
}

Result<Plan, std::vector<Message>> startManualBuild(const Project& project) {
  if (std::vector<Message> messages = validateProject(project); !messages.empty()) return messages;
  // A manual build starts with nothing placed, which does not go together with units pinned to a
  // place.
  if (project.fixedPlacements && !project.fixedPlacements->empty()) return only(MessageId::ManualUnpinBeforeBuild);
  Plan plan;
  const std::string reason(definition(MessageId::ManualNotYetPlaced).key);
  for (const CargoItem& row : project.cargo) {
    // Instances count from 1: a quantity of 3 gives 1, 2 and 3, and a quantity of 0 adds none.
    for (std::int64_t i = 1; i <= row.quantity; ++i) plan.unplaced.push_back(UnplacedUnit{row.id, i, reason});
  }
  // Without this fingerprint the first edit would be refused as belonging to an outdated plan.
  plan.fingerprint = planFingerprint(project);
  plan.duration = 0;
  plan.floorFirst = floorFirstOf(project);
  return plan;
}

Result<Plan, Message> applyManualMove(const ManualEditInputs& inputs, const Plan& plan, std::string_view unitId,
                                      const ManualBox& box) {
  // The prepared index applies only when `plan` is the very object the inputs hold, hence the
  // comparison of addresses; an equal copy is searched instead. No verdict is requested, so the
  // plan returned has passed the placement and loading-order checks but not verifyPlan, unlike the
  // one from moveUnit.
  return applyMove(inputs, plan, unitId, box,
                   &plan == &inputs.plan() ? inputs.placementIndex(unitId) : findUnit(plan.placements, unitId));
}

Result<Plan, Message> applyManualMove(const Project& project, const Plan& plan, std::string_view unitId,
                                      const ManualBox& box) {
  return applyManualMove(ManualEditInputs(project, plan), plan, unitId, box);
}

}  // namespace qb::engine
