// Moving units of a plan to a place the caller names: the groups that must
// move together, and the search for a corner where each group fits.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <queue>
#include <set>
#include <tuple>
#include <vector>

#include "ai/proposal.hpp"
#include "geometry/geometry.hpp"
#include "geometry/orientation.hpp"
#include "packing/packing.hpp"

namespace qb::engine {
namespace {

Message msg(MessageId id) { return Message{id, {}}; }

// A group of linked units lifted out of the plan as one rigid body. The offsets in `units` are
// measured from `corner`, the group's lowest x, y and z in the old plan, so placing the group
// means adding one new corner to each offset. `extent` is measured after an optional rotation,
// whereas `corner` still describes the old place.
struct GroupFrame {
  std::vector<Placement> units;  // relative to the corner
  Point3 corner;
  Point3 extent;
};

// Tests each unit against all the others, so the outcome covers staying units disturbed by the
// group as well as the group itself. A unit whose cargo row is missing fails the whole set. The
// cost grows with the square of the unit count.
bool allFit(const std::vector<Placement>& units, const Equipment& body, const RowsById& rows, const Project& project) {
  std::vector<Placement> others;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const CargoItem* row = rows.find(units[i].cargoId);
    if (row == nullptr) return false;
    others.clear();
    for (std::size_t j = 0; j < units.size(); ++j) {
      if (j != i) others.push_back(units[j]);
    }
    if (!fitsAt(units[i], *row, body, others, rows, project)) return false;
  }
  return true;
}

// Keeps insertion order and drops exact repeats only; two values that differ by rounding both
// stay. The order matters because corners with equal scores are tried by candidate index.
void appendUnique(std::vector<double>& values, double v) {
  if (std::find(values.begin(), values.end(), v) == values.end()) values.push_back(v);
}

// The candidate coordinates for a group's lowest corner and the score that ranks them, where lower
// is better. It holds references to the project, body and rows, so these must outlive it.
struct CornerSearch {
  const Project& project;
  const Equipment& body;
  const RowsById& rows;
  AiZone zone;
  Point3 old;
  Point3 extent;
  bool floorTerm;
  std::vector<double> xs, ys, zs;

  double planScore(double x, double y) const {
    switch (zone) {
      // Distance left between the group and the end at x = length: in a body 1200 long, a group
      // 100 long scores 0 at x = 1100 and 1100 at x = 0.
      case AiZone::Door: return body.length - x - extent.x;
      case AiZone::Back: return x;
      case AiZone::Left: return y;
      case AiZone::Right: return body.width - y - extent.y;
      case AiZone::Center: {
        // Compares the centres of group and body, not their corners, so groups of different sizes
        // are centred alike.
        const double dx = x + extent.x / 2 - body.length / 2;
        const double dy = y + extent.y / 2 - body.width / 2;
        return std::sqrt(dx * dx + dy * dy);
      }
      case AiZone::Floor:
      case AiZone::Keep: {
        // Both zones prefer the spot nearest to the old corner in plan; Floor differs through the
        // height term and the filter on z candidates.
        const double dx = x - old.x, dy = y - old.y;
        return std::sqrt(dx * dx + dy * dy);
      }
    }
    return 0;
  }
  double score(double x, double y, double z) const {
    // The large weight puts height ahead of plan distance: a corner at z = 1 already costs
    // 100000000, more than the plan distance within a body of ordinary size. Heights below zero
    // count as zero.
    const double s = planScore(x, y);
    return floorTerm ? s + std::max(z, 0.0) * 100000000.0 : s;
  }
  // Keys along each axis in whose order the plan score never falls.
  double xKey(double x) const {
    switch (zone) {
      case AiZone::Door: return body.length - x - extent.x;
      case AiZone::Back: return x;
      case AiZone::Center: return std::fabs(x + extent.x / 2 - body.length / 2);
      case AiZone::Floor:
      case AiZone::Keep: return std::fabs(x - old.x);
      // For Left and Right the plan score ignores x, so the keys are all equal and the candidates
      // stay in index order.
      default: return 0;
    }
  }
  double yKey(double y) const {
    switch (zone) {
      case AiZone::Left: return y;
      case AiZone::Right: return body.width - y - extent.y;
      case AiZone::Center: return std::fabs(y + extent.y / 2 - body.width / 2);
      case AiZone::Floor:
      case AiZone::Keep: return std::fabs(y - old.y);
      default: return 0;
    }
  }
};

// Returns indices instead of sorted values, since ties between corners are settled by the original
// index. The stable sort keeps equal keys in that index order.
std::vector<std::size_t> orderBy(const std::vector<double>& values, const auto& key) {
  std::vector<std::size_t> order(values.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return key(values[a]) < key(values[b]); });
  return order;
}

// Yields corners in ascending (score, x index, y index, z index) without
// building the product: x and y are walked in key order on a frontier, and
// with the floor term each z level is a stream of its own, opened when the
// level below it yields its first corner (its scores are never lower).
class LazyCorners {
 public:
  // Keeps a reference to the search, which must outlive this object and stay unchanged while
  // corners are drawn. Without the floor term the heights keep their candidate order and a single
  // stream serves them all. An empty axis opens no stream, so the first `next` returns false.
  explicit LazyCorners(const CornerSearch& s)
      : s_(s),
        xOrder_(orderBy(s.xs, [&](double x) { return s.xKey(x); })),
        yOrder_(orderBy(s.ys, [&](double y) { return s.yKey(y); })) {
    std::vector<std::size_t> zs(s.zs.size());
    for (std::size_t i = 0; i < zs.size(); ++i) zs[i] = i;
    if (s.floorTerm) {
      std::stable_sort(zs.begin(), zs.end(), [&](std::size_t a, std::size_t b) { return s.zs[a] < s.zs[b]; });
    }
    zOrder_ = std::move(zs);
    if (!s.xs.empty() && !s.ys.empty() && !zOrder_.empty()) openStream(0);
  }

  // Next corner as indices into xs, ys, zs; false when none is left.
  bool next(std::size_t& xi, std::size_t& yi, std::size_t& zi) {
    // Without the floor term the score does not depend on z, so the heap holds plan positions only
    // and each one popped is handed out once per height before the next pop.
    if (!s_.floorTerm && pendingZ_ < zOrder_.size()) {
      xi = pendX_, yi = pendY_, zi = zOrder_[pendingZ_++];
      return true;
    }
    if (heap_.empty()) return false;
    const Entry e = heap_.top();
    heap_.pop();
    // The first corner of a stream is its cheapest, so the next level cannot be due before this
    // one has been popped. Levels that are not reached cost nothing.
    if (e.b == 0 && e.a == 0 && s_.floorTerm && e.stream + 1 < zOrder_.size()) openStream(e.stream + 1);
    // Each plan position has one way in: (a, b) comes from (a, b - 1), and a row's start (a, 0)
    // from (a - 1, 0). No corner is queued twice, so no visited set is needed.
    push(e.a, e.b + 1, e.stream);
    if (e.b == 0) push(e.a + 1, 0, e.stream);
    if (s_.floorTerm) {
      xi = e.xi, yi = e.yi, zi = e.zi;
      return true;
    }
    pendX_ = e.xi, pendY_ = e.yi, pendingZ_ = 0;
    xi = pendX_, yi = pendY_, zi = zOrder_[pendingZ_++];
    return true;
  }

 private:
  struct Entry {
    double score;
    std::size_t xi, yi, zi;
    std::size_t a, b, stream;
    // With std::greater the priority queue puts the smallest entry on top; equal scores fall back
    // to the candidate indices, which keeps the result deterministic.
    bool operator>(const Entry& o) const {
      return std::tie(score, xi, yi, zi) > std::tie(o.score, o.xi, o.yi, o.zi);
    }
  };
  void openStream(std::size_t stream) { push(0, 0, stream); }
  void push(std::size_t a, std::size_t b, std::size_t stream) {
    // Steps past the end of an axis are dropped here, so `next` can push both neighbours without
    // checking.
    if (a >= xOrder_.size() || b >= yOrder_.size()) return;
    const std::size_t xi = xOrder_[a], yi = yOrder_[b];
    const std::size_t zi = s_.floorTerm ? zOrder_[stream] : 0;
    const double score = s_.score(s_.xs[xi], s_.ys[yi], s_.floorTerm ? s_.zs[zi] : 0.0);
    heap_.push(Entry{score, xi, yi, s_.floorTerm ? zi : 0, a, b, stream});
  }

  const CornerSearch& s_;
  std::vector<std::size_t> xOrder_, yOrder_, zOrder_;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> heap_;
  // The maximum start value makes the first call of `next` skip the pending heights and go to the
  // heap.
  std::size_t pendX_ = 0, pendY_ = 0, pendingZ_ = std::numeric_limits<std::size_t>::max();
};

// Places one group in vehicle `target` among `staying` (the vehicle's other
// units), or nothing.
std::optional<std::vector<Placement>> placeGroup(const Project& project, const GroupFrame& group,
                                                 const std::vector<Placement>& staying, std::size_t target,
                                                 const AiRelocateAction& action, const AiApplyOptions& options) {
  const Equipment& body = containerAt(project, target);
  const RowsById rows(project.cargo);
  double mass = 0;
  for (const Placement& p : staying) {
    if (const CargoItem* row = rows.find(p.cargoId)) mass += knownMass(*row);
  }
  for (const Placement& p : group.units) {
    if (const CargoItem* row = rows.find(p.cargoId)) mass += knownMass(*row);
  }
  // The load does not depend on the corner, so an overweight vehicle is refused before any search.
  // The 0.001 absorbs rounding in the sum; units without a cargo row add nothing.
  if (mass > body.payload + 0.001) return std::nullopt;

  const double w = clearancesOf(project).wall;
  const double gap = body.gap;
  CornerSearch search{project, body, rows, action.zone, group.corner, group.extent,
                      floorFirstOf(project) || action.zone == AiZone::Floor, {}, {}, {}};
  // A named position leaves a single candidate, which still has to pass the same checks; it is not
  // moved to a nearby spot.
  if (action.position) {
    search.xs = {action.position->x};
    search.ys = {action.position->y};
    search.zs = {action.position->z};
  } else {
    // Against either end wall, at the old place, and centred. With length 1200, wall clearance 5
    // and extent 100 these are 5, 1095, the old x and 550.
    for (double v : {w, body.length - w - group.extent.x, group.corner.x, (body.length - group.extent.x) / 2}) {
      appendUnique(search.xs, v);
    }
    for (double v : {w, body.width - w - group.extent.y, group.corner.y, (body.width - group.extent.y) / 2}) {
      appendUnique(search.ys, v);
    }
    appendUnique(search.zs, 0);
    for (const Placement& s : staying) {
      // Directly beyond the staying unit and directly before it, with the body's gap between them.
      // Values outside the body may arise and are rejected later.
      appendUnique(search.xs, s.x + s.length + gap);
      appendUnique(search.xs, s.x - group.extent.x - gap);
    }
    for (const Placement& s : staying) {
      appendUnique(search.ys, s.y + s.width + gap);
      appendUnique(search.ys, s.y - group.extent.y - gap);
    }
    // Besides the floor, the group's base can only come to rest on top of a staying unit, so these
    // heights suffice.
    for (const Placement& s : staying) appendUnique(search.zs, s.z + s.height);
    if (action.zone == AiZone::Floor) std::erase_if(search.zs, [](double z) { return std::fabs(z) > 0.001; });
  }

  // The vehicle's units as checked: the staying ones, then the group's.
  std::vector<Placement> units = staying;
  for (Placement p : group.units) {
    p.container = static_cast<std::int64_t>(target);
    units.push_back(std::move(p));
  }
  const std::size_t first = staying.size();
  // Recomputes the coordinates from the group's offsets on each call, so no rounding error builds
  // up over many corners.
  const auto placeAt = [&](double x, double y, double z) {
    for (std::size_t i = 0; i < group.units.size(); ++i) {
      units[first + i].x = x + group.units[i].x;
      units[first + i].y = y + group.units[i].y;
      units[first + i].z = z + group.units[i].z;
    }
  };
  const auto result = [&]() { return std::vector<Placement>(units.begin() + static_cast<std::ptrdiff_t>(first), units.end()); };

  // Scores the whole product of candidates and tests them in order. The stable sort leaves ties in
  // x, y, z index order, and the corner cap does not apply here.
  if (options.referenceRelocation) {
    struct Corner {
      double score, x, y, z;
    };
    std::vector<Corner> corners;
    for (double x : search.xs) {
      for (double y : search.ys) {
        for (double z : search.zs) corners.push_back({search.score(x, y, z), x, y, z});
      }
    }
    if (action.position) corners = {{0, action.position->x, action.position->y, action.position->z}};
    std::stable_sort(corners.begin(), corners.end(), [](const Corner& a, const Corner& b) { return a.score < b.score; });
    for (const Corner& c : corners) {
      placeAt(c.x, c.y, c.z);
      if (allFit(units, body, rows, project)) return result();
    }
    return std::nullopt;
  }

  // Tops of the staying units, for the cheap support test.
  std::vector<std::pair<double, std::size_t>> tops;
  tops.reserve(staying.size());
  for (std::size_t i = 0; i < staying.size(); ++i) tops.emplace_back(staying[i].z + staying[i].height, i);
  std::sort(tops.begin(), tops.end());
  // A cheap filter ahead of the full check: every group unit must lie inside the body, and each
  // one at the group's base above the floor needs some staying unit's top beneath it. Any overlap
  // is enough, as `fits` makes the actual decision.
  const auto plausible = [&]() {
    for (std::size_t i = first; i < units.size(); ++i) {
      const Placement& u = units[i];
      if (u.x < -kEpsilon || u.y < -kEpsilon || u.z < -kEpsilon || u.x + u.length > body.length + kEpsilon ||
          u.y + u.width > body.width + kEpsilon || u.z + u.height > body.height + kEpsilon) {
        return false;
      }
    }
    for (std::size_t i = first; i < units.size(); ++i) {
      const Placement& u = units[i];
      // Units higher up in the group rest on other members, which move along with them, so only
      // the base layer is compared with the staying tops.
      if (u.z < kEpsilon || std::fabs(group.units[i - first].z) > kEpsilon) continue;
      const CargoItem* row = rows.find(u.cargoId);
      if (row != nullptr && isLyingCylinder(*row, u)) continue;  // cradles sit below the tops
      bool under = false;
      // Finds the first top no lower than z - 0.01; the loop ends above z + 0.01. For a unit at z
      // = 100 that means tops from 99.99 to 100.01.
      auto it = std::lower_bound(tops.begin(), tops.end(), std::make_pair(u.z - 0.01, std::size_t{0}));
      for (; it != tops.end() && it->first <= u.z + 0.01 && !under; ++it) {
        const Placement& s = staying[it->second];
        under = s.x < u.x + u.length && u.x < s.x + s.length && s.y < u.y + u.width && u.y < s.y + s.width;
      }
      if (!under) return false;
    }
    return true;
  };
  // Without placement rules a staying unit can only fail by colliding with
  // the group, which the group's own test sees; with rules everything is
  // checked again (their corridor and top-load tests look at the others).
  const bool fullCheck = rows.anyRuleRow();
  const auto fits = [&]() {
    if (fullCheck) return allFit(units, body, rows, project);
    for (std::size_t i = first; i < units.size(); ++i) {
      const CargoItem* row = rows.find(units[i].cargoId);
      if (row == nullptr) return false;
      // Moving the tested unit to the back makes the rest of the array one contiguous span of
      // "others" without copying. The swap back is essential, because `placeAt` and `result` rely
      // on the group's order.
      std::swap(units[i], units.back());
      const bool ok = fitsAt(units.back(), *row, body, std::span<const Placement>(units.data(), units.size() - 1),
                             rows, project);
      std::swap(units[i], units.back());
      if (!ok) return false;
    }
    return true;
  };
  LazyCorners corners(search);
  std::size_t xi = 0, yi = 0, zi = 0;
  // The cap counts every corner drawn, including those `plausible` rejects, so a group may be
  // refused although a later corner would fit.
  for (std::size_t examined = 0; examined < options.relocationCornerCap && corners.next(xi, yi, zi); ++examined) {
    placeAt(search.xs[xi], search.ys[yi], search.zs[zi]);
    if (plausible() && fits()) return result();
  }
  return std::nullopt;
}

}  // namespace

// Grows the named units to everything that must move with them, splits them into linked groups and
// places the groups one by one. The input plan is left untouched, and a single failure refuses the
// whole action, so no partly moved plan is returned.
Result<Plan, Message> relocateUnits(const Project& project, const Plan& plan, const AiRelocateAction& action,
                                    const AiApplyOptions& options) {
  const std::vector<Placement>& all = plan.placements;
  std::map<std::string, std::size_t> index;
  for (std::size_t i = 0; i < all.size(); ++i) index.emplace(all[i].unitId, i);
  std::vector<bool> moving(all.size(), false);
  for (const std::string& id : action.unitIds) {
    const auto it = index.find(id);
    if (it == index.end()) return msg(MessageId::AiUnitsNotPlaced);
    moving[it->second] = true;
  }
  const RowsById rows(project.cargo);

  // Supporters of every unit of the vehicles concerned (plan indices).
  std::set<std::int64_t> vehicles;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (moving[i]) vehicles.insert(all[i].container);
  }
  std::vector<std::vector<std::size_t>> supporters(all.size());
  std::vector<std::vector<std::size_t>> carried(all.size());
  for (std::int64_t v : vehicles) {
    std::vector<std::size_t> members;
    std::vector<Placement> units;
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (all[i].container == v) {
        members.push_back(i);
        units.push_back(all[i]);
      }
    }
    for (std::size_t k = 0; k < members.size(); ++k) {
      const CargoItem* row = rows.find(units[k].cargoId);
      if (row == nullptr) continue;
      // The returned indices refer to `units`, this vehicle's own list, and go through `members`
      // to become plan indices. Links therefore never cross vehicles.
      for (std::size_t s : supportingUnits(units[k], *row, units, rows)) {
        if (s == k) continue;
        supporters[members[k]].push_back(members[s]);
        carried[members[s]].push_back(members[k]);
      }
    }
  }
  // Whatever rests on a moving unit moves too, with all of its supporters.
  for (bool grew = true; grew;) {
    grew = false;
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (!moving[i]) continue;
      for (std::size_t c : carried[i]) {
        if (!moving[c]) moving[c] = grew = true;
        for (std::size_t s : supporters[c]) {
          if (!moving[s]) moving[s] = grew = true;
        }
      }
    }
  }
  std::set<std::string> pinned;
  for (const Placement& p : project.fixedPlacements.value_or(std::vector<Placement>{})) pinned.insert(p.unitId);
  // Checked after the set has grown, so a pinned unit that was merely drawn in also blocks the
  // move.
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (moving[i] && pinned.contains(all[i].unitId)) return msg(MessageId::AiGroupPinned);
  }
  // Linked groups, each in plan order.
  std::vector<std::vector<std::size_t>> groups;
  std::vector<bool> taken(all.size(), false);
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (!moving[i] || taken[i]) continue;
    std::vector<std::size_t> group{i};
    taken[i] = true;
    // The group serves as its own work queue: it grows while being walked, hence the index instead
    // of an iterator.
    for (std::size_t k = 0; k < group.size(); ++k) {
      const std::size_t u = group[k];
      for (const auto* links : {&supporters[u], &carried[u]}) {
        for (std::size_t o : *links) {
          if (moving[o] && !taken[o]) {
            taken[o] = true;
            group.push_back(o);
          }
        }
      }
    }
    std::sort(group.begin(), group.end());
    groups.push_back(std::move(group));
  }
  // One position cannot serve several groups. An empty unit list gives zero groups and is refused
  // here too, while without a position it returns the plan as it was.
  if (action.position && groups.size() != 1) return msg(MessageId::AiPositionOneGroup);

  std::vector<Placement> placed;
  // All moving units are taken out first, so their old places are free for any group. Each placed
  // group is added back and becomes an obstacle for the next.
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (!moving[i]) placed.push_back(all[i]);
  }
  for (const std::vector<std::size_t>& members : groups) {
    GroupFrame g;
    g.corner = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                std::numeric_limits<double>::infinity()};
    for (std::size_t m : members) {
      g.corner.x = std::min(g.corner.x, all[m].x);
      g.corner.y = std::min(g.corner.y, all[m].y);
      g.corner.z = std::min(g.corner.z, all[m].z);
    }
    for (std::size_t m : members) {
      Placement p = all[m];
      p.x -= g.corner.x;
      p.y -= g.corner.y;
      p.z -= g.corner.z;
      g.units.push_back(std::move(p));
    }
    if (action.orientationIndex) {
      if (g.units.size() != 1) return msg(MessageId::AiRotateStack);
      const CargoItem* row = rows.find(g.units[0].cargoId);
      const std::vector<OrientedSize> allowed = row ? allowedOrientations(*row) : std::vector<OrientedSize>{};
      // The cast turns a negative index into a huge one, so the range check below covers both
      // ends. A missing cargo row gives an empty list and the same refusal.
      const auto k = static_cast<std::size_t>(*action.orientationIndex);
      if (k >= allowed.size()) return msg(MessageId::AiRotationForbidden);
      g.units[0].length = allowed[k].length;
      g.units[0].width = allowed[k].width;
      g.units[0].height = allowed[k].height;
      g.units[0].cylinderAxis = allowed[k].cylinderAxis;
      g.units[0].orientationCode = allowed[k].orientationCode;
    }
    // Without a named vehicle the group stays in its own; the first member can speak for all
    // because links stay within one vehicle.
    const std::int64_t target = action.container.value_or(all[members.front()].container);
    if (target < 0 || target >= vehicleCount(project)) return msg(MessageId::AiContainerMissing);
    // Must follow the rotation, since the extent depends on the new dimensions.
    for (const Placement& p : g.units) {
      g.extent.x = std::max(g.extent.x, p.x + p.length);
      g.extent.y = std::max(g.extent.y, p.y + p.width);
      g.extent.z = std::max(g.extent.z, p.z + p.height);
    }
    std::vector<Placement> staying;
    for (const Placement& p : placed) {
      if (p.container == target) staying.push_back(p);
    }
    auto result = placeGroup(project, g, staying, static_cast<std::size_t>(target), action, options);
    if (!result) return msg(MessageId::AiNoSpace);
    for (Placement& p : *result) placed.push_back(std::move(p));
  }
  // Only the placements are replaced, with unmoved units first and then the groups; everything
  // else in the plan is carried over without being recomputed.
  Plan out = plan;
  out.placements = std::move(placed);
  return out;
}

}  // namespace qb::engine
