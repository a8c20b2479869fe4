#pragma once
// Small helpers shared by the geometry sources; not part of the engine's API.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "geometry/geometry.hpp"

namespace qb::engine::geometry_detail {

inline double startAlong(const Placement& p, Axis axis) {
  return axis == Axis::X ? p.x : (axis == Axis::Y ? p.y : p.z);
}
inline double sizeAlong(const Placement& p, Axis axis) {
  return axis == Axis::X ? p.length : (axis == Axis::Y ? p.width : p.height);
}
inline double sizeAlong(const OrientedSize& o, Axis axis) {
  return axis == Axis::X ? o.length : (axis == Axis::Y ? o.width : o.height);
}
inline double centerAlong(const Placement& p, Axis axis) { return startAlong(p, axis) + sizeAlong(p, axis) / 2; }

// The horizontal axis across a lying cylinder's axis (Y for X, X for Y); the
// second cross-section axis of a lying cylinder is always Z.
inline Axis horizontalAcross(Axis axis) { return axis == Axis::X ? Axis::Y : Axis::X; }

inline double radiusOf(const CargoItem& row) { return row.length / 2; }

inline double hypot2(double a, double b) { return std::sqrt(a * a + b * b); }

// Apart along Z (within kEpsilon): no collision whatever the spacing.
inline bool apartInZ(const Placement& a, const Placement& b) {
  return a.z >= b.z + b.height - kEpsilon || a.z + a.height <= b.z + kEpsilon;
}
inline bool apartInX(const Placement& a, const Placement& b, double s) {
  return a.x >= b.x + b.length + s - kEpsilon || a.x + a.length + s <= b.x + kEpsilon;
}
inline bool apartInY(const Placement& a, const Placement& b, double s) {
  return a.y >= b.y + b.width + s - kEpsilon || a.y + a.width + s <= b.y + kEpsilon;
}
inline bool apartAlong(const Placement& a, const Placement& b, Axis axis, double s) {
  return axis == Axis::X ? apartInX(a, b, s) : (axis == Axis::Y ? apartInY(a, b, s) : apartInZ(a, b));
}

// Ranges [a0, a0 + al] and [b0, b0 + bl] share more than kEpsilon.
inline bool overlapBeyondEpsilon(double a0, double al, double b0, double bl) {
  const double lo = a0 > b0 ? a0 : b0;
  const double aHi = a0 + al;
  const double bHi = b0 + bl;
  const double hi = aHi < bHi ? aHi : bHi;
  return hi - lo > kEpsilon;
}

// A unit from y, `width` across, lies within the door opening (centred
// across the body, less the door clearance on each side): the first test of
// straight feed, whatever stands in the body.
inline bool withinDoorOpening(double y, double width, double bodyWidth, double doorWidth, double doorClearance) {
  return y >= (bodyWidth - doorWidth) / 2 + doorClearance - kEpsilon &&
         y + width <= (bodyWidth + doorWidth) / 2 - doorClearance + kEpsilon;
}

// Both units see the same Y–Z corridor along X.
inline bool shareCorridor(const Placement& a, const Placement& b) {
  return overlapBeyondEpsilon(a.y, a.width, b.y, b.width) && overlapBeyondEpsilon(a.z, a.height, b.z, b.height);
}

// Of two units in one corridor, the one that leaves earlier (smaller group)
// has the other wholly between it and the door.
inline bool blocksCorridor(const Placement& p, std::int64_t groupP, const Placement& q, std::int64_t groupQ) {
  return (groupP < groupQ && q.x >= p.x + p.length - kEpsilon) || (groupQ < groupP && p.x >= q.x + q.length - kEpsilon);
}

// Stands in for a row that is missing from the rows: a plain box that carries
// nothing.
const CargoItem& missingRow();

// The placement test's collision step for one placed unit q of the vehicle
// (`units`): the body's gap between units side by side, none above one
// another nor between rolls resting in a cradle.
bool collidesInLayout(const Placement& p, const CargoItem& row, const Placement& q, const CargoItem& rowQ,
                      std::span<const Placement> units, const RowsById& rows, double gap);

// v, of row rowV, holds u up on its own (before any cradle is sought).
bool holdsAlone(const Placement& u, const CargoItem& row, const Placement& v, const CargoItem& rowV);

// A view of a vehicle's units for the support search: the units, one of them
// left out (skip), and optionally one more unit at the end.
struct UnitList {
  std::span<const Placement> units;
  std::size_t skip = static_cast<std::size_t>(-1);  // index in `units` left out
  const Placement* extra = nullptr;                 // appended after `units`

  std::size_t size() const { return units.size() + (extra != nullptr ? 1 : 0); }
  // nullptr for the unit left out.
  const Placement* at(std::size_t i) const {
    if (i < units.size()) return i == skip ? nullptr : &units[i];
    return extra;
  }
};

// The units of a view by the height of their top, then by X, so that the
// units that could hold a unit up are found without a scan of all of them.
class TopIndex {
 public:
  // rowOf holds each unit's row (missingRow() for none).
  TopIndex(const UnitList& list, const std::vector<const CargoItem*>& rowOf);
  // A superset of the units that could hold u (of row `row`) up on their
  // own: their top within kEpsilon of u's bottom and their X range able to
  // hold u's footprint; in no particular order. holdsAlone decides.
  void near(const Placement& u, const CargoItem& row, std::vector<std::size_t>& out) const;

 private:
  struct Entry {
    double top;
    double x;
    std::size_t index;
  };
  std::vector<Entry> entries_;  // by top, then x
  double maxLead_ = 0;          // how far a holder may start after the footprint
  double maxReach_ = 0;         // how far a holder may reach beyond its own start
  double maxMagnitude_ = 0;
};

// supportingUnits of every unit of the view among all the others; rowOf
// holds each unit's row (missingRow() for none).
std::vector<Supporters> supportersOfAll(const UnitList& all, const std::vector<const CargoItem*>& rowOf,
                                        const RowsById& rows);

// supportingUnits over a view; indices refer to the view.
Supporters supportersIn(const Placement& u, const CargoItem& row, const UnitList& list, const RowsById& rows);

// The cradle step of the support search alone (u a lying roll).
Supporters cradleIn(const Placement& u, const CargoItem& row, const UnitList& list, const RowsById& rows);

}  // namespace qb::engine::geometry_detail
