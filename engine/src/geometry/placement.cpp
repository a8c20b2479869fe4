// The placement test: body and door fit, the unloading and top-load rules,
// and their combination with supports and collisions.
#include <algorithm>
#include <vector>

#include "geometry/detail.hpp"

namespace qb::engine {

using namespace geometry_detail;

bool withinBody(const Placement& box, const Equipment& body, const Project& project) {
  const Clearances c = clearancesOf(project);
  const double w = c.wall;
  const bool inClearances =
      box.x >= w - kEpsilon && box.y >= w - kEpsilon && box.x + box.length <= body.length - w + kEpsilon &&
      box.y + box.width <= body.width - w + kEpsilon && box.z + box.height <= body.height - c.ceiling + kEpsilon &&
      box.width <= body.doorWidth - 2 * c.door + kEpsilon && box.height <= body.doorHeight - c.door + kEpsilon;
  const bool inBody = box.x >= -kEpsilon && box.y >= -kEpsilon && box.z >= -kEpsilon &&
                      box.x + box.length <= body.length + kEpsilon && box.y + box.width <= body.width + kEpsilon &&
                      box.z + box.height <= body.height + kEpsilon && box.width <= body.doorWidth + kEpsilon &&
                      box.height <= body.doorHeight + kEpsilon;
  return inClearances && inBody;
}

namespace {

const CargoItem& rowOf(const RowsById& rows, const Placement& p) {
  const CargoItem* row = rows.find(p.cargoId);
  return row != nullptr ? *row : missingRow();
}

// What rests on what, over all units with the candidate last: nothing on a
// unit that leaves earlier, and known, bounded mass on a unit with a limit.
bool restingRules(const UnitList& all, const std::vector<const CargoItem*>& rowOfUnit, const RowsById& rows) {
  const std::size_t n = all.size();
  const std::vector<Supporters> supporters = supportersOfAll(all, rowOfUnit, rows);
  std::vector<std::vector<std::size_t>> restingOn(n);
  for (std::size_t i = 0; i < n; ++i) {
    for (const std::size_t s : supporters[i]) restingOn[s].push_back(i);
  }
  bool anyGroup = false;
  for (const CargoItem* row : rowOfUnit) anyGroup = anyGroup || hasUnloadGroup(*row);
  if (anyGroup) {
    for (std::size_t i = 0; i < n; ++i) {
      for (const std::size_t s : supporters[i]) {
        if (unloadGroup(*rowOfUnit[s]) < unloadGroup(*rowOfUnit[i])) return false;
      }
    }
  }
  return topLoadsWithinLimits(restingOn, rowOfUnit);
}

}  // namespace

bool topLoadsWithinLimits(const std::vector<std::vector<std::size_t>>& restingOn,
                          std::span<const CargoItem* const> rowOfUnit) {
  const std::size_t n = restingOn.size();
  std::vector<char> above(n, 0);
  std::vector<std::size_t> stack;
  std::vector<std::size_t> reached;
  for (std::size_t t = 0; t < n; ++t) {
    const std::optional<double> limit = topLoadLimit(*rowOfUnit[t]);
    if (!limit) continue;
    reached.clear();
    stack.assign(restingOn[t].begin(), restingOn[t].end());
    while (!stack.empty()) {
      const std::size_t w = stack.back();
      stack.pop_back();
      if (above[w] != 0) continue;
      above[w] = 1;
      reached.push_back(w);
      for (const std::size_t next : restingOn[w]) stack.push_back(next);
    }
    for (const std::size_t w : reached) above[w] = 0;
    // Summed in list order, so that the total does not depend on the walk.
    std::sort(reached.begin(), reached.end());
    double mass = 0;
    for (const std::size_t w : reached) {
      const Nullable<double>& weight = rowOfUnit[w]->weight;
      if (!weight) return false;
      mass += *weight;
    }
    // Written so that a mass or a limit that is not a number passes no limit.
    if (!(mass <= *limit + kEpsilon)) return false;
  }
  return true;
}

namespace geometry_detail {

bool collidesInLayout(const Placement& p, const CargoItem& row, const Placement& q, const CargoItem& rowQ,
                      std::span<const Placement> units, const RowsById& rows, double gap) {
  // Cheap exits that hold for any spacing: apart in height, or apart across
  // even with the full gap (a larger spacing only separates more).
  if (apartInZ(p, q)) return false;
  if (gap >= 0 && (apartInX(p, q, gap) || apartInY(p, q, gap))) return false;
  const bool stacked = q.z + q.height <= p.z + kEpsilon || q.z >= p.z + p.height - kEpsilon;
  const bool cradled = !stacked && gap > 0 && rollCradleContact(p, row, q, rowQ, units, rows);
  return unitsCollide(p, row, q, rowQ, stacked || cradled ? 0.0 : gap);
}

}  // namespace geometry_detail

bool placementRules(const Placement& candidate, const CargoItem& row, std::span<const Placement> units,
                    const RowsById& rows) {
  const bool candidateRule = hasPlacementRule(row);
  if (!candidateRule && !rows.anyRuleRow()) return true;  // no unit can carry a rule
  const bool crowded = units.size() >= static_cast<std::size_t>(kPlanningLimits.maxGeneralSolverUnits);
  if (crowded && candidateRule) return false;

  // Rows of the units, resolved once; only needed when some row has a rule.
  std::vector<const CargoItem*> rowOfUnit;
  rowOfUnit.reserve(units.size() + 1);
  bool anyRule = candidateRule;
  for (const Placement& q : units) {
    rowOfUnit.push_back(&rowOf(rows, q));
    anyRule = anyRule || hasPlacementRule(*rowOfUnit.back());
  }
  if (!anyRule) return true;
  if (crowded) return false;

  const std::int64_t groupP = unloadGroup(row);
  for (std::size_t i = 0; i < units.size(); ++i) {
    const Placement& q = units[i];
    if (shareCorridor(candidate, q) && blocksCorridor(candidate, groupP, q, unloadGroup(*rowOfUnit[i]))) return false;
  }

  // The candidate joins the units under an identity of its own.
  Placement joined = candidate;
  joined.unitId = "__candidate__";
  rowOfUnit.push_back(&row);
  return restingRules(UnitList{units, static_cast<std::size_t>(-1), &joined}, rowOfUnit, rows);
}

bool fitsAt(const Placement& placement, const CargoItem& row, const Equipment& body, std::span<const Placement> units,
            const RowsById& rows, const Project& project) {
  const Placement& p = placement;
  if (!withinBody(p, body, project)) return false;
  const double gap = body.gap;
  for (const Placement& q : units) {
    // Cheap exits before the row lookup.
    if (apartInZ(p, q)) continue;
    if (gap >= 0 && (apartInX(p, q, gap) || apartInY(p, q, gap))) continue;
    if (collidesInLayout(p, row, q, rowOf(rows, q), units, rows, gap)) return false;
  }
  return isSupported(p, row, units, rows) && placementRules(p, row, units, rows);
}

}  // namespace qb::engine
