#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <unordered_set>

#include "packing/packing.hpp"
#include "text/text.hpp"
#include "geometry/detail.hpp"
#include "packing/candidates.hpp"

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

namespace packing_detail {

std::uint64_t CandidateSet::KeyHash::operator()(const Key& k) const noexcept {
  std::uint64_t h = 1469598103934665603ull;
  for (const std::int64_t v : {k.x, k.y, k.z}) {
    h ^= static_cast<std::uint64_t>(v);
    h *= 1099511628211ull;
  }
  return h;
}

void CandidateSet::reset(const OrientedSize& size, const CargoItem& row, const Equipment& body,
                         const CandidateSettings& s, bool floorGrid, double floorFrom,
                         std::pair<double, double> floorAcross) {
  started_ = true;
  floorGrid_ = floorGrid;
  floorFrom_ = floorFrom - 1e-6;
  floorYFrom_ = floorAcross.first - 1e-6;
  floorYTo_ = floorAcross.second + 1e-6;
  size_ = size;
  length_ = body.length;
  width_ = body.width;
  height_ = body.height;
  gap_ = body.gap;
  doorOnly_ = s.straight;
  // The bounds of withinDoorOpening, reckoned once for the set.
  doorFrom_ = (width_ - body.doorWidth) / 2 + s.doorClearance - kEpsilon;
  doorTo_ = (width_ + body.doorWidth) / 2 - s.doorClearance + kEpsilon;
  floorFirst_ = s.floorFirst;
  tops_ = !row.floorOnly;
  standing_ = isCylinderRow(row) && size.cylinderAxis.value_or(Axis::Z) == Axis::Z;
  boxRow_ = !isCylinderRow(row);
  holdTops_ = s.floorFirst && !standing_;
  heldBack_.clear();
  heldFrom_ = heldSorted_ = 0;
  floorInside_ = !(0 + size.height > body.height + kEpsilon);
  absorbed_ = 0;
  xs_.clear();
  ys_.clear();
  xsSorted_ = ysSorted_ = 0;
  xKeys_.clear();
  yKeys_.clear();
  extras_.clear();
  pending_.clear();
  keys_.clear();
  floorKeys_.clear();
  repeats_.clear();
  repeatsDirty_ = false;
  const double w = s.wallClearance, d = s.doorClearance;
  addX(w);
  addX(body.length - w - size.length);
  addY(w);
  addY(body.width - w - size.width);
  if (s.straight) {
    addY((body.width - body.doorWidth) / 2 + d);
    addY((body.width + body.doorWidth) / 2 - d - size.width);
  }
  settleAxes();
}

// New axis values join the end and are sorted in by settleAxes: values with
// distinct keys are distinct, so the sorted axis is the same whatever the
// order they came in.
void CandidateSet::addX(double x) {
  // The bound from the door first: it turns away most values.
  if (!floorGrid_ || x < floorFrom_) return;
  if (!(x >= -kEpsilon && x + size_.length <= length_ + kEpsilon)) return;
  if (!xKeys_.insert(keyOf(x))) return;
  xs_.push_back(x);
  repeatsDirty_ = repeatsDirty_ || !floorKeys_.empty();
}

bool CandidateSet::throughDoor(double y) const {
  return !doorOnly_ || (y >= doorFrom_ && y + size_.width <= doorTo_);
}

void CandidateSet::addY(double y) {
  if (!floorGrid_ || y < floorYFrom_ || y > floorYTo_) return;
  if (!(y >= -kEpsilon && y + size_.width <= width_ + kEpsilon) || !throughDoor(y)) return;
  if (!yKeys_.insert(keyOf(y))) return;
  ys_.push_back(y);
  repeatsDirty_ = repeatsDirty_ || !floorKeys_.empty();
}

void CandidateSet::settleAxes() {
  const auto settle = [](std::vector<double>& axis, std::size_t& sorted) {
    if (sorted == axis.size()) return;
    const auto middle = axis.begin() + static_cast<std::ptrdiff_t>(sorted);
    std::sort(middle, axis.end());
    std::inplace_merge(axis.begin(), middle, axis.end());
    sorted = axis.size();
  };
  settle(xs_, xsSorted_);
  settle(ys_, ysSorted_);
}

bool CandidateSet::withinSet(const Point3& p) const {
  if (p.x < -kEpsilon || p.y < -kEpsilon || p.z < -kEpsilon) return false;
  return !(p.x + size_.length > length_ + kEpsilon || p.y + size_.width > width_ + kEpsilon ||
           p.z + size_.height > height_ + kEpsilon || !throughDoor(p.y));
}

void CandidateSet::addPoint(const Point3& p, bool listed, const TopHint* hint) {
  if (withinSet(p)) keepPoint(p, listed, hint);
}

void CandidateSet::addTop(const Point3& p, bool listed, const TopHint* hint, std::int64_t level) {
  if (!withinSet(p)) return;
  if (level > 0 && text::isFinite(p.x) && text::isFinite(p.y)) {
    heldBack_.push_back({p, level, static_cast<std::uint32_t>(heldBack_.size()), listed});
    return;
  }
  keepPoint(p, listed, hint);
}

void CandidateSet::takeLowestLevel(const TopHint* hint) {
  if (heldSorted_ != heldBack_.size()) {
    // Within a level the points keep the order they came in.
    std::sort(heldBack_.begin() + static_cast<std::ptrdiff_t>(heldFrom_), heldBack_.end(),
              [](const HeldTop& a, const HeldTop& b) { return a.level != b.level ? a.level < b.level : a.order < b.order; });
    heldSorted_ = heldBack_.size();
  }
  const std::int64_t level = heldBack_[heldFrom_].level;
  for (; heldFrom_ < heldBack_.size() && heldBack_[heldFrom_].level == level; ++heldFrom_) {
    keepPoint(heldBack_[heldFrom_].point, heldBack_[heldFrom_].listed, hint);
  }
  if (heldFrom_ == heldBack_.size()) {
    heldBack_.clear();
    heldFrom_ = heldSorted_ = 0;
  }
  placePending();
}

bool CandidateSet::nextReady(std::size_t e, const TopHint* hint) {
  while (heldFrom_ < heldBack_.size()) {
    if (e < extras_.size() && text::isFinite(extras_[e].z)) {
      // The lowest level held back, once sorted; a level below it comes first.
      std::int64_t lowest = std::numeric_limits<std::int64_t>::max();
      if (heldSorted_ == heldBack_.size()) {
        lowest = heldBack_[heldFrom_].level;
      } else {
        for (std::size_t i = heldFrom_; i < heldBack_.size(); ++i) lowest = std::min(lowest, heldBack_[i].level);
      }
      if (keyOf(extras_[e].z) < lowest) break;
    }
    takeLowestLevel(hint);
  }
  return e < extras_.size();
}

void CandidateSet::keepPoint(const Point3& p, bool listed, const TopHint* hint) {
  const PointKey k = keyOf(p);
  if (!keys_.insert(Key{k.x, k.y, k.z})) return;
  if (listed && !(hint != nullptr && hint->neverChosen(hint->context, p))) pending_.push_back(p);
  if (k.z == 0) {
    floorKeys_.emplace_back(k.x, k.y);
    repeatsDirty_ = true;
  }
}

// The same order as inserting each new point after every point that does not
// come after it: the new points sorted, then merged behind their equals.
// Inserting one by one moves the whole tail per point, which a set taking in
// a full vehicle at once pays for hundreds of times.
void CandidateSet::placePending() {
  if (pending_.empty()) return;
  const bool ff = floorFirst_;
  const auto before = [ff](const Point3& a, const Point3& b) { return candidateBefore(a, b, ff); };
  bool finite = true;
  for (const Point3& p : pending_) finite = finite && text::isFinite(p.x) && text::isFinite(p.y) && text::isFinite(p.z);
  if (pending_.size() <= 4 || !finite) {
    // A few points, or a coordinate without an order (NaN): one at a time.
    for (const Point3& p : pending_) extras_.insert(std::upper_bound(extras_.begin(), extras_.end(), p, before), p);
  } else {
    // The keys keep every point once, so no two finite points are in no
    // order: an unstable sort gives the same list.
    std::sort(pending_.begin(), pending_.end(), before);
    if (extras_.empty() || before(extras_.back(), pending_.front())) {
      // All after the list, as top points taken in level by level mostly are.
      extras_.insert(extras_.end(), pending_.begin(), pending_.end());
      pending_.clear();
      return;
    }
    merged_.resize(extras_.size() + pending_.size());
    std::merge(extras_.begin(), extras_.end(), pending_.begin(), pending_.end(), merged_.begin(), before);
    extras_.swap(merged_);
  }
  pending_.clear();
}

void CandidateSet::addLeading(std::span<const Point3> points) {
  for (const Point3& p : points) addPoint(p);
  placePending();
}

void CandidateSet::absorb(std::span<const Placement> units, const RowsById& rows, const Checkpoint& checkpoint) {
  for (std::size_t i = absorbed_; i < units.size(); ++i) {
    if (checkpoint && i % kCheckpointEvery == kCheckpointEvery - 1) checkpoint();
    absorbUnit(units[i], rows.find(units[i].cargoId));
  }
  absorbed_ = units.size();
  settleAxes();
  placePending();
}

void CandidateSet::absorb(std::span<const Placement> units, std::span<const CargoItem* const> unitRows,
                          const Checkpoint& checkpoint, std::span<const std::uint8_t> coveredTops,
                          std::span<const std::uint8_t> sealedTops, const TopHint* hint,
                          const std::vector<std::uint32_t>* openTops) {
  // Only a box of some size can be known to collide at a covered point.
  const bool skipCovered =
      boxRow_ && size_.length > 4 * kEpsilon && size_.width > 4 * kEpsilon && size_.height > 4 * kEpsilon;
  // Without a floor grid a unit gives only its top points: none when all
  // four are sealed (or it has none).
  const bool topsOnly = this->topsOnly();
  const auto absorbAt = [&](std::size_t i) {
    const std::uint8_t sealed = i < sealedTops.size() ? sealedTops[i] : 0;
    if (topsOnly && (!tops_ || unitRows[i] == nullptr || !unitRows[i]->stackable || sealed == 0xF)) return;
    absorbUnit(units[i], unitRows[i], skipCovered && i < coveredTops.size() ? coveredTops[i] : 0, sealed, hint);
  };
  if (topsOnly && openTops != nullptr) {
    // The units outside openTops give nothing here.
    std::size_t seen = 0;
    for (auto it = std::lower_bound(openTops->begin(), openTops->end(), absorbed_);
         it != openTops->end() && *it < units.size(); ++it) {
      if (checkpoint && ++seen % kCheckpointEvery == 0) checkpoint();
      absorbAt(*it);
    }
  } else {
    for (std::size_t i = absorbed_; i < units.size(); ++i) {
      if (checkpoint && i % kCheckpointEvery == kCheckpointEvery - 1) checkpoint();
      absorbAt(i);
    }
  }
  absorbed_ = units.size();
  settleAxes();
  placePending();
}

void CandidateSet::absorbUnit(const Placement& u, const CargoItem* uRow, std::uint8_t coveredTops,
                              std::uint8_t sealedTops, const TopHint* hint) {
  if (floorGrid_) {
    addX(u.x + u.length + gap_);
    addX(u.x - size_.length - gap_);
    addY(u.y + u.width + gap_);
    addY(u.y - size_.width - gap_);
  }
  if (uRow == nullptr) return;
  if (uRow->stackable && tops_) {
    const double top = u.z + u.height;
    const double farX = u.x + u.length - size_.length, farY = u.y + u.width - size_.width;
    // A sealed point is left out altogether: a repeat of it from another
    // unit is the same place with the same blocked corridor.
    const Point3 corners[] = {{u.x, u.y, top}, {farX, u.y, top}, {u.x, farY, top}, {farX, farY, top}};
    const std::int64_t level = holdTops_ && text::isFinite(top) ? keyOf(top) : 0;
    for (unsigned k = 0; k < 4; ++k) {
      const unsigned bit = 1u << k;
      if ((sealedTops & bit) == 0) addTop(corners[k], (coveredTops & bit) == 0, hint, level);
    }
  }
  if (standing_ && isStandingCylinder(*uRow, u)) {
    for (const Point3& p : ringPositions(u, size_, gap_)) addPoint(p);
  }
}

const std::vector<std::size_t>& CandidateSet::repeatedFloorPoints() {
  if (!repeatsDirty_) return repeats_;
  repeatsDirty_ = false;
  repeats_.clear();
  // Keys grow with the values, so the axes are sorted by key too.
  auto indexOf = [](const std::vector<double>& axis, std::int64_t key) -> std::optional<std::size_t> {
    const auto it = std::lower_bound(axis.begin(), axis.end(), key,
                                     [](double v, std::int64_t k) { return keyOf(v) < k; });
    if (it == axis.end() || keyOf(*it) != key) return std::nullopt;
    return static_cast<std::size_t>(it - axis.begin());
  };
  for (const auto& [kx, ky] : floorKeys_) {
    const auto i = indexOf(xs_, kx);
    const auto j = indexOf(ys_, ky);
    if (i && j) repeats_.push_back(*i * ys_.size() + *j);
  }
  std::sort(repeats_.begin(), repeats_.end());
  return repeats_;
}

void CandidateSet::forgetExtras(const std::vector<std::size_t>& indices) {
  if (indices.empty()) return;
  std::size_t out = 0, next = 0;
  for (std::size_t i = 0; i < extras_.size(); ++i) {
    if (next < indices.size() && indices[next] == i) {
      ++next;
      continue;
    }
    extras_[out++] = extras_[i];
  }
  extras_.resize(out);
}

std::vector<Point3> CandidateSet::points(const TopHint* hint) {
  while (heldFrom_ < heldBack_.size()) takeLowestLevel(hint);
  const std::vector<std::size_t>& repeated = repeatedFloorPoints();
  const std::size_t n = floorCount();
  std::vector<Point3> out;
  out.reserve(extras_.size() + n);
  std::size_t e = 0, k = 0, r = 0;
  while (e < extras_.size() || k < n) {
    if (k < n) {
      const Point3 f{xs_[k / ys_.size()], ys_[k % ys_.size()], 0};
      if (r < repeated.size() && repeated[r] == k) {
        ++r;
        ++k;
        continue;
      }
      // Of two points in no order the earlier in the list (the extra) comes first.
      if (e >= extras_.size() || candidateBefore(f, extras_[e], floorFirst_)) {
        out.push_back(f);
        ++k;
        continue;
      }
    }
    out.push_back(extras_[e++]);
  }
  return out;
}

}  // namespace packing_detail

}  // namespace qb::engine
