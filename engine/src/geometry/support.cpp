// What holds a unit up: a single unit under its whole footprint, or the
// cradle of two lower rolls; and where a roll could rest in such a cradle.
#include <algorithm>

#include "geometry/detail.hpp"

namespace qb::engine {

using namespace geometry_detail;

RowsById::RowsById(std::span<const CargoItem> rows) {
  byId_.reserve(rows.size());
  for (const CargoItem& row : rows) {
    byId_.emplace_back(row.id, &row);
    anyRuleRow_ = anyRuleRow_ || hasPlacementRule(row);
    anyGroupRow_ = anyGroupRow_ || hasUnloadGroup(row);
  }
  // Stable, so that of repeated ids the later row stays last and wins below.
  std::stable_sort(byId_.begin(), byId_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::pair<std::string_view, const CargoItem*>> unique;
  unique.reserve(byId_.size());
  for (const auto& entry : byId_) {
    if (!unique.empty() && unique.back().first == entry.first) {
      unique.back() = entry;
    } else {
      unique.push_back(entry);
    }
  }
  byId_ = std::move(unique);
}

const CargoItem* RowsById::find(std::string_view id) const noexcept {
  const auto it = std::lower_bound(byId_.begin(), byId_.end(), id,
                                   [](const auto& entry, std::string_view key) { return entry.first < key; });
  return it != byId_.end() && it->first == id ? it->second : nullptr;
}

namespace geometry_detail {

const CargoItem& missingRow() {
  static const CargoItem row = [] {
    CargoItem r;
    r.shape = Shape::Box;
    r.stackable = false;
    return r;
  }();
  return row;
}

bool holdsAlone(const Placement& u, const CargoItem& row, const Placement& v, const CargoItem& rowV) {
  if (!rowV.stackable) return false;
  if (!(std::abs(v.z + v.height - u.z) <= kEpsilon)) return false;
  if (isLyingCylinder(rowV, v)) return false;
  if (isCylinderRow(rowV)) {
    const double cx = v.x + v.length / 2;
    const double cy = v.y + v.width / 2;
    const double rv = radiusOf(rowV);
    if (isStandingCylinder(row, u)) {
      const double d = hypot2(u.x + u.length / 2 - cx, u.y + u.width / 2 - cy);
      if (d + radiusOf(row) <= rv + kEpsilon) return true;
    }
    const double reach = rv + kEpsilon;
    const double x0 = u.x - cx;
    const double x1 = u.x + u.length - cx;
    const double y0 = u.y - cy;
    const double y1 = u.y + u.width - cy;
    return hypot2(x0, y0) <= reach && hypot2(x1, y0) <= reach && hypot2(x0, y1) <= reach && hypot2(x1, y1) <= reach;
  }
  return u.x >= v.x - kEpsilon && u.x + u.length <= v.x + v.length + kEpsilon && u.y >= v.y - kEpsilon &&
         u.y + u.width <= v.y + v.width + kEpsilon;
}

Supporters cradleIn(const Placement& u, const CargoItem& row, const UnitList& list, const RowsById& rows) {
  const Axis axis = cylinderAxisOf(u);
  const Axis across = horizontalAcross(axis);
  const double uStart = startAlong(u, axis);
  const double uEnd = uStart + sizeAlong(u, axis);
  const double uAcross = centerAlong(u, across);
  const double uZ = u.z + u.height / 2;
  const double ru = radiusOf(row);
  bool haveLow = false;
  bool haveHigh = false;
  std::size_t low = 0;
  std::size_t high = 0;
  for (std::size_t i = 0, n = list.size(); i < n && !(haveLow && haveHigh); ++i) {
    const Placement* v = list.at(i);
    if (v == nullptr || cylinderAxisOf(*v) != axis) continue;
    const CargoItem* rowV = rows.find(v->cargoId);
    if (rowV == nullptr || !isRollRow(*rowV) || !rowV->stackable) continue;
    const double vStart = startAlong(*v, axis);
    if (!(vStart <= uStart + kEpsilon && vStart + sizeAlong(*v, axis) >= uEnd - kEpsilon)) continue;
    const double vZ = v->z + v->height / 2;
    if (!(vZ < uZ - kEpsilon)) continue;
    const double vAcross = centerAlong(*v, across);
    const double gap = hypot2(vAcross - uAcross, vZ - uZ) - (ru + radiusOf(*rowV));
    if (!(std::abs(gap) < kRollContact)) continue;
    if (!haveLow && vAcross < uAcross - kEpsilon) {
      haveLow = true;
      low = i;
    } else if (!haveHigh && vAcross > uAcross + kEpsilon) {
      haveHigh = true;
      high = i;
    }
  }
  return haveLow && haveHigh ? Supporters(low, high) : Supporters();
}

Supporters supportersIn(const Placement& u, const CargoItem& row, const UnitList& list, const RowsById& rows) {
  if (u.z < kEpsilon || row.floorOnly) return {};
  for (std::size_t i = 0, n = list.size(); i < n; ++i) {
    const Placement* v = list.at(i);
    if (v == nullptr) continue;
    // Cheap geometric test before the row lookup.
    if (!(std::abs(v->z + v->height - u.z) <= kEpsilon)) continue;
    const CargoItem* rowV = rows.find(v->cargoId);
    if (rowV != nullptr && holdsAlone(u, row, *v, *rowV)) return Supporters(i);
  }
  if (isRollRow(row) && cylinderAxisOf(u) != Axis::Z) return cradleIn(u, row, list, rows);
  return {};
}

// The bounds follow from holdsAlone: a box holds a footprint that lies
// within its own X range; a standing cylinder one whose corners (or, for a
// standing cylinder on it, whose circle) lie within its radius of its centre.
TopIndex::TopIndex(const UnitList& list, const std::vector<const CargoItem*>& rowOf) {
  entries_.reserve(list.size());
  for (std::size_t i = 0, n = list.size(); i < n; ++i) {
    const Placement* p = list.at(i);
    // A unit whose top or start is not a number holds nothing up (and would
    // break the ordering).
    if (p == nullptr || !text::isFinite(p->z + p->height) || !text::isFinite(p->x)) continue;
    entries_.push_back({p->z + p->height, p->x, i});
    double lead = 0;
    double reach = p->length;
    if (isCylinderRow(*rowOf[i]) && cylinderAxisOf(*p) == Axis::Z) {
      const double r = radiusOf(*rowOf[i]);
      lead = std::max(0.0, r - p->length / 2);
      reach = std::max(reach, p->length / 2 + r);
    }
    maxLead_ = std::max(maxLead_, lead);
    maxReach_ = std::max(maxReach_, reach);
    maxMagnitude_ = std::max({maxMagnitude_, std::abs(p->x), std::abs(p->z + p->height), std::abs(reach)});
  }
  std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
    return a.top < b.top || (a.top == b.top && (a.x < b.x || (a.x == b.x && a.index < b.index)));
  });
}

void TopIndex::near(const Placement& u, const CargoItem& row, std::vector<std::size_t>& out) const {
  out.clear();
  // Margins wide enough for the tolerance and for rounding at any magnitude.
  const double margin = 4 * kEpsilon + 1e-9 * (maxMagnitude_ + std::abs(u.x) + std::abs(u.z) + std::abs(u.length));
  double front = u.length;  // how far u's footprint (or circle) reaches in X
  double back = 0;          // how far u's circle may start before its box
  if (isStandingCylinder(row, u)) {
    const double r = radiusOf(row);
    front = std::min(u.length, u.length / 2 + r);
    back = std::max(0.0, u.length / 2 - r);
  }
  const double zLo = u.z - margin;
  const double zHi = u.z + margin;
  const double xLo = u.x + front - maxReach_ - margin;
  const double xHi = u.x + back + maxLead_ + margin;
  auto it = std::lower_bound(entries_.begin(), entries_.end(), zLo, [](const Entry& e, double z) { return e.top < z; });
  while (it != entries_.end() && it->top <= zHi) {
    // One run of equal tops, searched by X.
    const double top = it->top;
    const auto runEnd = std::upper_bound(it, entries_.end(), top, [](double z, const Entry& e) { return z < e.top; });
    auto x = std::lower_bound(it, runEnd, xLo, [](const Entry& e, double v) { return e.x < v; });
    for (; x != runEnd && x->x <= xHi; ++x) out.push_back(x->index);
    it = runEnd;
  }
}

std::vector<Supporters> supportersOfAll(const UnitList& all, const std::vector<const CargoItem*>& rowOf,
                                        const RowsById& rows) {
  const std::size_t n = all.size();
  std::vector<Supporters> out(n);
  const TopIndex tops(all, rowOf);
  std::vector<std::size_t> near;
  for (std::size_t i = 0; i < n; ++i) {
    const Placement* u = all.at(i);
    const CargoItem& row = *rowOf[i];
    if (u == nullptr || u->z < kEpsilon || row.floorOnly) continue;
    tops.near(*u, row, near);
    // The first in list order is the support.
    std::size_t first = n;
    for (const std::size_t k : near) {
      if (k != i && k < first && holdsAlone(*u, row, *all.at(k), *rowOf[k])) first = k;
    }
    if (first < n) {
      out[i] = Supporters(first);
    } else if (isRollRow(row) && cylinderAxisOf(*u) != Axis::Z) {
      UnitList others = all;
      if (i < all.units.size()) {
        others.skip = i;
      } else {
        others.extra = nullptr;
      }
      out[i] = cradleIn(*u, row, others, rows);
    }
  }
  return out;
}

}  // namespace geometry_detail

Supporters supportingUnits(const Placement& u, const CargoItem& row, std::span<const Placement> others,
                           const RowsById& rows) {
  return supportersIn(u, row, UnitList{others}, rows);
}

bool isSupported(const Placement& u, const CargoItem& row, std::span<const Placement> others, const RowsById& rows) {
  return u.z < kEpsilon || !supportingUnits(u, row, others, rows).empty();
}

namespace {

// Lying rolls of one axis whose circles touch within kRollContact.
bool rollsTouch(const Placement& a, const CargoItem& rowA, const Placement& b, const CargoItem& rowB) {
  if (!isRollRow(rowA) || !isRollRow(rowB)) return false;
  const Axis axis = cylinderAxisOf(a);
  if (axis == Axis::Z || cylinderAxisOf(b) != axis) return false;
  const Axis across = horizontalAcross(axis);
  const double d =
      hypot2(centerAlong(a, across) - centerAlong(b, across), centerAlong(a, Axis::Z) - centerAlong(b, Axis::Z));
  return std::abs(d - (radiusOf(rowA) + radiusOf(rowB))) < kRollContact;
}

bool namesUnit(const UnitList& list, const Supporters& supporters, std::string_view unitId) {
  for (const std::size_t i : supporters) {
    const Placement* p = list.at(i);
    if (p != nullptr && p->unitId == unitId) return true;
  }
  return false;
}

}  // namespace

bool rollCradleContact(const Placement& a, const CargoItem& rowA, const Placement& b, const CargoItem& rowB,
                       std::span<const Placement> units, const RowsById& rows) {
  if (!rollsTouch(a, rowA, b, rowB)) return false;
  if (centerAlong(a, Axis::Z) > centerAlong(b, Axis::Z)) {
    const UnitList list{units};
    return namesUnit(list, supportersIn(a, rowA, list, rows), b.unitId);
  }
  UnitList list{units};
  for (std::size_t i = 0; i < units.size(); ++i) {
    if (units[i].unitId == b.unitId) {
      list.skip = i;
      break;
    }
  }
  list.extra = &a;
  return namesUnit(list, supportersIn(b, rowB, list, rows), a.unitId);
}

std::vector<Point3> rollCradlePositions(const OrientedSize& size, const CargoItem& row,
                                        std::span<const Placement> units, const RowsById& rows) {
  std::vector<Point3> out;
  const Axis axis = size.cylinderAxis.value_or(Axis::Z);
  if (!isRollRow(row) || row.floorOnly || axis == Axis::Z) return out;
  const Axis across = horizontalAcross(axis);
  const double length = sizeAlong(size, axis);
  const double r = radiusOf(row);

  struct Bed {
    const Placement* p;
    double radius;
  };
  std::vector<Bed> beds;
  for (const Placement& v : units) {
    if (cylinderAxisOf(v) != axis) continue;
    const CargoItem* rowV = rows.find(v.cargoId);
    if (rowV == nullptr || !isRollRow(*rowV) || !rowV->stackable) continue;
    if (sizeAlong(v, axis) < length - kEpsilon) continue;
    beds.push_back({&v, radiusOf(*rowV)});
  }
  for (std::size_t i = 0; i < beds.size(); ++i) {
    for (std::size_t j = i + 1; j < beds.size(); ++j) {
      const Placement& d = *beds[i].p;
      const Placement& e = *beds[j].p;
      const double dStart = startAlong(d, axis);
      const double eStart = startAlong(e, axis);
      const double first = std::max(dStart, eStart);
      const double last = std::min(dStart + sizeAlong(d, axis), eStart + sizeAlong(e, axis)) - length;
      if (first > last + kEpsilon) continue;
      const double dh = centerAlong(d, across);
      const double dz = centerAlong(d, Axis::Z);
      const double eh = centerAlong(e, across);
      const double ez = centerAlong(e, Axis::Z);
      const double b = hypot2(eh - dh, ez - dz);
      const double rhoD = r + beds[i].radius;
      const double rhoE = r + beds[j].radius;
      if (b < kEpsilon || b > rhoD + rhoE + kEpsilon || b < std::abs(rhoD - rhoE) - kEpsilon) continue;
      const double a = (rhoD * rhoD - rhoE * rhoE + b * b) / (2 * b);
      const double h = std::sqrt(std::max(0.0, rhoD * rhoD - a * a));
      // Unit vector from d to e, and the one across it.
      const double uh = (eh - dh) / b;
      const double uz = (ez - dz) / b;
      const double mh = dh + a * uh;
      const double mz = dz + a * uz;
      for (const double sign : {1.0, -1.0}) {
        const double ch = mh - sign * h * uz;
        const double cz = mz + sign * h * uh;
        if (!(cz > dz + kEpsilon && cz > ez + kEpsilon)) continue;
        const double acrossCorner = ch - sizeAlong(size, across) / 2;
        const double z = cz - size.height / 2;
        for (const double start : {first, last}) {
          out.push_back(axis == Axis::X ? Point3{start, acrossCorner, z} : Point3{acrossCorner, start, z});
        }
      }
    }
  }
  return out;
}

std::array<Point3, 12> ringPositions(const Placement& u, const OrientedSize& size, double gap) {
  // cos and sin of 0°, 30°, …, 330°, exact where they are rational and √3/2
  // correctly rounded otherwise.
  constexpr double kHalfRoot3 = 0.8660254037844386;
  constexpr std::array<std::pair<double, double>, 12> kDirections{{
      {1.0, 0.0},
      {kHalfRoot3, 0.5},
      {0.5, kHalfRoot3},
      {0.0, 1.0},
      {-0.5, kHalfRoot3},
      {-kHalfRoot3, 0.5},
      {-1.0, 0.0},
      {-kHalfRoot3, -0.5},
      {-0.5, -kHalfRoot3},
      {0.0, -1.0},
      {0.5, -kHalfRoot3},
      {kHalfRoot3, -0.5},
  }};
  const double cx = u.x + u.length / 2;
  const double cy = u.y + u.width / 2;
  const double distance = (u.length + size.length) / 2 + gap;
  std::array<Point3, 12> out{};
  for (std::size_t k = 0; k < kDirections.size(); ++k) {
    out[k] = Point3{cx + distance * kDirections[k].first - size.length / 2,
                    cy + distance * kDirections[k].second - size.width / 2, u.z};
  }
  return out;
}

}  // namespace qb::engine
