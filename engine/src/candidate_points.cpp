#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <unordered_set>

#include "engine/packing.hpp"

namespace qb::engine {
namespace {

// Coordinates × 1,000 rounded half up (−0 reads as 0): points that agree to
// 0.001 cm are one candidate.
struct PointKey {
  std::int64_t x, y, z;
  friend bool operator==(const PointKey&, const PointKey&) = default;
};
std::int64_t keyOf(double v) { return static_cast<std::int64_t>(std::floor(v * 1000 + 0.5)); }
PointKey keyOf(const Point3& p) { return {keyOf(p.x), keyOf(p.y), keyOf(p.z)}; }

struct PointKeyHash {
  std::size_t operator()(const PointKey& k) const noexcept {
    std::uint64_t h = 1469598103934665603ull;
    for (const std::int64_t v : {k.x, k.y, k.z}) {
      h ^= static_cast<std::uint64_t>(v);
      h *= 1099511628211ull;
    }
    return static_cast<std::size_t>(h);
  }
};

// First occurrences of the coordinates, in order; equal at 0.001 cm counts as repeated.
std::vector<double> distinct(const std::vector<double>& values) {
  std::vector<double> out;
  std::unordered_set<std::int64_t> seen;
  for (const double v : values) {
    if (seen.insert(keyOf(v)).second) out.push_back(v);
  }
  return out;
}

constexpr std::size_t kCheckpointEvery = 64;

}  // namespace

std::vector<Point3> candidatePoints(const OrientedSize& o, const CargoItem& row, const Equipment& body,
                                    std::span<const Placement> units, const RowsById& rows,
                                    const CandidateSettings& s, const Checkpoint& checkpoint) {
  if (checkpoint) checkpoint();
  const double w = s.wallClearance, d = s.doorClearance, gap = body.gap;
  std::vector<double> xs{w, body.length - w - o.length};
  std::vector<double> ys{w, body.width - w - o.width};
  if (s.straight) {
    ys.push_back((body.width - body.doorWidth) / 2 + d);
    ys.push_back((body.width + body.doorWidth) / 2 - d - o.width);
  }

  std::vector<Point3> points = rollCradlePositions(o, row, units, rows);
  const bool standing = isCylinderRow(row) && o.cylinderAxis.value_or(Axis::Z) == Axis::Z;
  for (std::size_t i = 0; i < units.size(); ++i) {
    if (checkpoint && i % kCheckpointEvery == kCheckpointEvery - 1) checkpoint();
    const Placement& u = units[i];
    xs.push_back(u.x + u.length + gap);
    xs.push_back(u.x - o.length - gap);
    ys.push_back(u.y + u.width + gap);
    ys.push_back(u.y - o.width - gap);
    const CargoItem* uRow = rows.find(u.cargoId);
    if (uRow == nullptr) continue;
    if (uRow->stackable && !row.floorOnly) {
      const double top = u.z + u.height;
      const double farX = u.x + u.length - o.length, farY = u.y + u.width - o.width;
      points.push_back({u.x, u.y, top});
      points.push_back({farX, u.y, top});
      points.push_back({u.x, farY, top});
      points.push_back({farX, farY, top});
    }
    if (standing && isStandingCylinder(*uRow, u)) {
      const auto ring = ringPositions(u, o, gap);
      points.insert(points.end(), ring.begin(), ring.end());
    }
  }

  // Floor grid. Coordinates are filtered first and then freed of repeats, so
  // the product holds no point that the de-duplication below would drop.
  std::vector<double> floorXs, floorYs;
  for (const double x : xs) {
    if (x >= -kEpsilon && x + o.length <= body.length + kEpsilon) floorXs.push_back(x);
  }
  for (const double y : ys) {
    if (y >= -kEpsilon && y + o.width <= body.width + kEpsilon) floorYs.push_back(y);
  }
  floorXs = distinct(floorXs);
  floorYs = distinct(floorYs);
  if (checkpoint) checkpoint();
  points.reserve(points.size() + floorXs.size() * floorYs.size());
  for (const double x : floorXs) {
    for (const double y : floorYs) points.push_back({x, y, 0});
  }

  std::vector<Point3> out;
  out.reserve(points.size());
  std::unordered_set<PointKey, PointKeyHash> seen;
  seen.reserve(points.size());
  for (const Point3& p : points) {
    if (p.x < -kEpsilon || p.y < -kEpsilon || p.z < -kEpsilon) continue;
    if (p.x + o.length > body.length + kEpsilon || p.y + o.width > body.width + kEpsilon ||
        p.z + o.height > body.height + kEpsilon) {
      continue;
    }
    if (seen.insert(keyOf(p)).second) out.push_back(p);
  }
  if (s.floorFirst) {
    std::stable_sort(out.begin(), out.end(), [](const Point3& a, const Point3& b) {
      if (a.z != b.z) return a.z < b.z;
      if (a.x != b.x) return a.x < b.x;
      return a.y < b.y;
    });
  } else {
    std::stable_sort(out.begin(), out.end(), [](const Point3& a, const Point3& b) {
      if (a.x != b.x) return a.x < b.x;
      if (a.z != b.z) return a.z < b.z;
      return a.y < b.y;
    });
  }
  return out;
}

}  // namespace qb::engine
