#pragma once
// The geometry folder: the kernel below, written out in collision.cpp,
// support.cpp, placement.cpp and large_layout.cpp (the cheap check of a
// layout above the general packer's size) with their shared helpers in
// detail.hpp; the ways a row may be turned (orientation.hpp); and the engine
// operations over them (operations.hpp).
//
// The geometric kernel shared by the packer, the verifiers, the analyses and
// the editor: collisions, what holds a unit up, fit in the body and its door,
// the unloading and top-load rules, and the placement test that combines
// them. Pure functions over placements and their rows; no packing policy.
//
// Tolerances: lengths compare with kEpsilon in the permissive direction (a
// unit may exceed a bound by up to 0.001 cm, faces closer than that touch);
// lying rolls touch within kRollContact; kEpsilon also serves for kg.
//
// Units of a vehicle are passed as a list; list order is part of the meaning
// (the first unit that qualifies is the supporter) and must stay stable.
// Units are told apart by their `unitId`, unique within a vehicle. A unit
// whose row is missing from the rows counts as a plain box that carries
// nothing, has no unloading group or top-load limit and weighs an unknown
// amount (the placement test refuses nothing else for it; the large-layout
// check refuses it).
#include <array>
#include <cstddef>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "geometry/orientation.hpp"
#include "records/records.hpp"

namespace qb::engine {

inline constexpr double kEpsilon = 0.001;
inline constexpr double kRollContact = 0.005;

// ---- rows by id ---------------------------------------------------------------

// Cargo rows looked up by id. Holds pointers into the rows it was built from,
// which must outlive it. Ids are unique in a validated project; for a
// repeated id the later row wins.
class RowsById {
 public:
  RowsById() = default;
  explicit RowsById(std::span<const CargoItem> rows);

  const CargoItem* find(std::string_view id) const noexcept;
  // Some row has a top-load limit or an unloading group.
  bool anyRuleRow() const noexcept { return anyRuleRow_; }
  // Some row has an unloading group.
  bool anyGroupRow() const noexcept { return anyGroupRow_; }

 private:
  std::vector<std::pair<std::string_view, const CargoItem*>> byId_;  // sorted by id
  bool anyRuleRow_ = false;
  bool anyGroupRow_ = false;
};

// ---- row and unit kinds ---------------------------------------------------------

inline bool isCylinderRow(const CargoItem& row) { return row.shape == Shape::Cylinder; }
inline bool isRollRow(const CargoItem& row) {
  return row.shape == Shape::Cylinder && row.cylinderKind == CylinderKind::Roll;
}
inline bool isStandingCylinder(const CargoItem& row, const Placement& p) {
  return isCylinderRow(row) && cylinderAxisOf(p) == Axis::Z;
}
inline bool isLyingCylinder(const CargoItem& row, const Placement& p) {
  return isCylinderRow(row) && cylinderAxisOf(p) != Axis::Z;
}
// An unloading group was set (0 or absent means none, read as group 100).
inline bool hasUnloadGroup(const CargoItem& row) { return row.unloadOrder.value_or(0) != 0; }
// A top-load limit or an unloading group: what the placement rules look at.
inline bool hasPlacementRule(const CargoItem& row) { return topLoadLimit(row).has_value() || hasUnloadGroup(row); }

// ---- collisions ---------------------------------------------------------------------

// Whether two placed units overlap, `spacing` cm kept between them across
// (never vertically). Boxes by their boxes; cylinders by their circles in the
// plane across their axis; two cylinders with different axes by their boxes.
bool unitsCollide(const Placement& a, const CargoItem& rowA, const Placement& b, const CargoItem& rowB,
                  double spacing = 0);

// ---- supports --------------------------------------------------------------------------

// Zero, one or two units (indices into the list searched).
class Supporters {
 public:
  Supporters() = default;
  explicit Supporters(std::size_t one) : index_{one, 0}, count_(1) {}
  Supporters(std::size_t first, std::size_t second) : index_{first, second}, count_(2) {}

  std::size_t size() const noexcept { return count_; }
  bool empty() const noexcept { return count_ == 0; }
  std::size_t operator[](std::size_t i) const { return index_[i]; }
  const std::size_t* begin() const noexcept { return index_.data(); }
  const std::size_t* end() const noexcept { return index_.data() + count_; }
  bool contains(std::size_t i) const noexcept {
    return (count_ > 0 && index_[0] == i) || (count_ > 1 && index_[1] == i);
  }
  friend bool operator==(const Supporters&, const Supporters&) = default;

 private:
  std::array<std::size_t, 2> index_{0, 0};
  std::size_t count_ = 0;
};

// What holds unit u up among the others: the first stackable unit, in list
// order, whose top is u's bottom and that holds u's whole footprint (a
// standing cylinder by its circle; a lying cylinder holds nothing); failing
// that, for a lying roll, the cradle of two touching lower rolls of the same
// axis that span it, one on each side (the lower-coordinate side first).
// None on the floor (z < kEpsilon) and for a floor-only row.
Supporters supportingUnits(const Placement& u, const CargoItem& row, std::span<const Placement> others,
                           const RowsById& rows);

// On the floor, or held up by some other unit.
bool isSupported(const Placement& u, const CargoItem& row, std::span<const Placement> others, const RowsById& rows);

// Lying rolls a and b of the same axis that touch within kRollContact and of
// which the lower is one of the supporters of the upper, the upper's
// supporters sought among the vehicle's units (for a below b: with a added
// and b removed).
bool rollCradleContact(const Placement& a, const CargoItem& rowA, const Placement& b, const CargoItem& rowB,
                       std::span<const Placement> units, const RowsById& rows);

// Corners at which a lying roll of size `size` would rest in the cradle of two
// lying stackable rolls of the vehicle: per pair of them in list order, each
// of the two circle intersections above both, at the earliest and at the
// latest start along the axis that both still span. Empty unless the row is
// a roll that may stack and the size lies along X or Y.
std::vector<Point3> rollCradlePositions(const OrientedSize& size, const CargoItem& row,
                                        std::span<const Placement> units, const RowsById& rows);

// Corners of a standing cylinder of size `size` beside the standing cylinder
// u, at u's level, whose centres lie (u.length + size.length)/2 + gap from
// u's centre at 0°, 30°, …, 330°. The directions are exact (0, ±1/2, ±√3/2,
// ±1), so that every build computes the same bits.
std::array<Point3, 12> ringPositions(const Placement& u, const OrientedSize& size, double gap);

// ---- body and rules -----------------------------------------------------------------------

// Inside the body less the project's wall and ceiling clearances, small
// enough for the door opening less the door clearance, and in any case inside
// the body and its door, within kEpsilon. The door counts in every loading
// mode: each unit must pass it in the orientation it stands in.
bool withinBody(const Placement& box, const Equipment& body, const Project& project);

// Unloading and top-load rules for a candidate among the placed units of its
// vehicle: refused at 500 or more placed units when any rule applies; the
// corridor towards the door must not hold a unit that leaves later; no unit
// may rest on one that leaves earlier; the mass resting on a unit with a
// top-load limit must be known and within it.
bool placementRules(const Placement& candidate, const CargoItem& row, std::span<const Placement> units,
                    const RowsById& rows);

// The top-load rule over a vehicle's units: restingOn[i] lists the units
// resting directly on unit i, rowOfUnit[i] its row. The mass of everything
// above a unit with a limit must be known and within the limit; a mass or a
// limit that is not a number passes no limit.
bool topLoadsWithinLimits(const std::vector<std::vector<std::size_t>>& restingOn,
                          std::span<const CargoItem* const> rowOfUnit);

// The placement test: within the body, supported, within the rules, and
// colliding with no unit. The body's gap separates units standing side by
// side, not units above one another nor rolls resting in a cradle.
bool fitsAt(const Placement& placement, const CargoItem& row, const Equipment& body, std::span<const Placement> units,
            const RowsById& rows, const Project& project);

// The check of one vehicle's layout above 500 units: boxes only, one quadratic
// pass of pair tests, an unambiguous support tree (with `withSteps` each
// supporter loaded earlier) and top loads summed down the tree. Refuses what
// it cannot check cheaply: cylinders, pallet rows and ambiguous supports.
bool largeLayoutCheck(const Project& project, std::span<const Placement> units, const RowsById& rows,
                      std::size_t vehicle, bool withSteps);

}  // namespace qb::engine
