// Whether two placed units overlap.
#include "geometry/detail.hpp"

namespace qb::engine {
namespace {

using namespace geometry_detail;

// Distance from c to the range [lo, hi] (0 inside).
double outside(double c, double lo, double hi) { return c < lo ? lo - c : (c > hi ? c - hi : 0.0); }

}  // namespace

// Cheap rejection by the bounding boxes comes first; a circle test follows only when a cylinder is
// involved. Faces closer than kEpsilon count as touching, not as overlap.
bool unitsCollide(const Placement& a, const CargoItem& rowA, const Placement& b, const CargoItem& rowB,
                  double spacing) {
  const double s = spacing;
  // Z takes no spacing, so units stacked one above another are never held apart by the gap.
  if (apartInZ(a, b) || apartInX(a, b, s) || apartInY(a, b, s)) return false;
  const bool cylA = isCylinderRow(rowA);
  const bool cylB = isCylinderRow(rowB);
  if (!cylA && !cylB) return true;

  const Axis axis = cylA ? cylinderAxisOf(a) : cylinderAxisOf(b);
  // Cylinders with different axes share no cross-section plane, so the box overlap found above is
  // the answer.
  if (cylA && cylB && cylinderAxisOf(a) != cylinderAxisOf(b)) return true;
  const bool standing = axis == Axis::Z;
  // Cross-section: (X, Y) across a standing cylinder, (horizontal, Z) across a lying one.
  const Axis first = standing ? Axis::X : horizontalAcross(axis);
  const Axis second = standing ? Axis::Y : Axis::Z;
  if (apartAlong(a, b, axis, standing ? 0.0 : s)) return false;

  if (cylA && cylB) {
    const double dc = centerAlong(a, first) - centerAlong(b, first);
    const double ds = centerAlong(a, second) - centerAlong(b, second);
    const double r = radiusOf(rowA) + radiusOf(rowB);
    // With two diameters of 100 and a spacing of 5, offsets of 75 and 75 overlap as boxes, but the
    // centres are 106.07 apart against 105, so there is no collision.
    if (standing) return hypot2(dc, ds) < r + s - kEpsilon;
    // Lying ones keep the spacing only across, never vertically.
    const double across = dc < 0 ? -dc : dc;
    // Taking the spacing off the sideways offset leaves the height difference untouched; the clamp
    // at 0 stops a small offset from turning into a distance on the other side.
    const double apart = across - s > 0 ? across - s : 0.0;
    return hypot2(apart, ds) < r - kEpsilon;
  }

  const Placement& cyl = cylA ? a : b;
  const Placement& box = cylA ? b : a;
  const double r = radiusOf(cylA ? rowA : rowB);
  const double c1 = centerAlong(cyl, first);
  const double c2 = centerAlong(cyl, second);
  if (standing) {
    // The two distances lead to the box point nearest the circle's centre, so a circle beside a
    // box corner can be clear although the bounding boxes overlap.
    const double d1 = outside(c1, startAlong(box, first), startAlong(box, first) + sizeAlong(box, first));
    const double d2 = outside(c2, startAlong(box, second), startAlong(box, second) + sizeAlong(box, second));
    return hypot2(d1, d2) < r + s - kEpsilon;
  }
  // Widening the box sideways only has the same effect as the reduced offset between two lying
  // cylinders: the spacing never acts vertically.
  const double lo = startAlong(box, first) - s;
  const double hi = startAlong(box, first) + sizeAlong(box, first) + s;
  const double d1 = outside(c1, lo, hi);
  const double d2 = outside(c2, startAlong(box, second), startAlong(box, second) + sizeAlong(box, second));
  return hypot2(d1, d2) < r - kEpsilon;
}

}  // namespace qb::engine
