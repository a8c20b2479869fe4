// The cheap check of one vehicle's layout above the general packer's size:
// pair tests, an unambiguous support tree and top loads summed down it.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "geometry/detail.hpp"

namespace qb::engine {

using namespace geometry_detail;

namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// A weight or top-load limit the check cannot sum: present, not null, and
// negative or not finite. Null means unknown (weights) or no limit.
bool unusableAmount(const std::optional<double>& amount) { return amount && (!text::isFinite(*amount) || *amount < 0); }

}  // namespace

bool largeLayoutCheck(const Project& project, std::span<const Placement> units, const RowsById& rows,
                      std::size_t vehicle, bool withSteps) {
  const std::size_t n = units.size();
  if (n == 0) return true;
  const Equipment& body = containerAt(project, vehicle);
  if (!text::isFinite(body.payload) || body.payload <= 0) return false;
  if (!(body.gap >= 0 && body.gap <= 50)) return false;

  std::vector<const CargoItem*> rowOf(n);
  bool anyGroup = false;
  for (std::size_t i = 0; i < n; ++i) {
    const CargoItem* row = rows.find(units[i].cargoId);
    if (row == nullptr || row->shape != Shape::Box || row->pallet) return false;
    if (unusableAmount(row->weight) || unusableAmount(topLoadLimit(*row))) return false;
    rowOf[i] = row;
    anyGroup = anyGroup || hasUnloadGroup(*row);
  }

  double mass = 0;
  for (std::size_t i = 0; i < n; ++i) mass += knownMass(*rowOf[i]);
  if (mass > body.payload + kEpsilon) return false;

  // Pairs. The gap matters only for units that overlap in height, and units
  // apart in height never collide, so the gap can be passed for every pair.
  for (std::size_t i = 0; i < n; ++i) {
    if (!withinBody(units[i], body, project)) return false;
  }
  if (anyGroup) {
    // The corridor rule concerns every pair, however far apart along X.
    for (std::size_t i = 0; i < n; ++i) {
      const Placement& a = units[i];
      const std::int64_t groupA = unloadGroup(*rowOf[i]);
      for (std::size_t j = i + 1; j < n; ++j) {
        const Placement& b = units[j];
        if (unitsCollide(a, *rowOf[i], b, *rowOf[j], body.gap)) return false;
        const std::int64_t groupB = unloadGroup(*rowOf[j]);
        if (groupA != groupB && shareCorridor(a, b) && blocksCorridor(a, groupA, b, groupB)) return false;
      }
    }
  } else {
    // Only units that are not apart along X can collide: sweep along X.
    std::vector<std::size_t> byX(n);
    for (std::size_t i = 0; i < n; ++i) byX[i] = i;
    std::stable_sort(byX.begin(), byX.end(), [&](std::size_t a, std::size_t b) { return units[a].x < units[b].x; });
    for (std::size_t s = 0; s < n; ++s) {
      const Placement& a = units[byX[s]];
      const double reach = a.x + a.length + body.gap;
      for (std::size_t t = s + 1; t < n && units[byX[t]].x < reach; ++t) {
        if (unitsCollide(a, *rowOf[byX[s]], units[byX[t]], *rowOf[byX[t]], body.gap)) return false;
      }
    }
  }

  // Support tree.
  const TopIndex tops(UnitList{units}, rowOf);
  std::vector<std::size_t> parent(n, kNone);
  std::vector<std::size_t> resting(n, 0);
  std::vector<std::size_t> near;
  for (std::size_t i = 0; i < n; ++i) {
    const Placement& u = units[i];
    if (u.z < kEpsilon) continue;
    if (rowOf[i]->floorOnly) return false;
    tops.near(u, *rowOf[i], near);
    std::size_t found = kNone;
    for (const std::size_t k : near) {
      if (k == i || !holdsAlone(u, *rowOf[i], units[k], *rowOf[k])) continue;
      if (found != kNone) return false;  // more than one: the support is ambiguous
      found = k;
    }
    if (found == kNone) return false;
    if (withSteps && !(units[found].step < u.step)) return false;
    if (unloadGroup(*rowOf[i]) > unloadGroup(*rowOf[found])) return false;
    parent[i] = found;
    ++resting[found];
  }

  // Top loads, each unit after all units resting on it.
  std::vector<double> load(n, 0.0);
  std::vector<char> unknown(n, 0);
  std::vector<std::size_t> ready;
  for (std::size_t i = 0; i < n; ++i) {
    if (resting[i] == 0) ready.push_back(i);
  }
  std::size_t processed = 0;
  while (!ready.empty()) {
    const std::size_t x = ready.back();
    ready.pop_back();
    ++processed;
    if (const std::optional<double> limit = topLoadLimit(*rowOf[x])) {
      if (unknown[x] != 0 || load[x] > *limit + kEpsilon) return false;
    }
    const std::size_t p = parent[x];
    if (p == kNone) continue;
    load[p] += knownMass(*rowOf[x]) + load[x];
    if (!rowOf[x]->weight || unknown[x] != 0) unknown[p] = 1;
    if (--resting[p] == 0) ready.push_back(p);
  }
  return processed == n;
}

}  // namespace qb::engine
