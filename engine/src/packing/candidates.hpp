#pragma once
// The packer's own form of the candidate positions: the same points as
// candidatePoints, in the same order, kept up to date while units join the
// vehicle, so that a row's instances do not rebuild them from scratch. In
// straight loading it leaves out the points whose unit would not lie within
// the door opening: they fail the straight-feed test whatever is loaded,
// and a door narrower than the body leaves whole strips of such points. The
// floor grid stays a product of its two axes and is walked lazily, so that
// the packer can pass over runs of it that cannot win. Not part of the
// engine's API.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <algorithm>
#include <utility>
#include <vector>

#include "packing/packing.hpp"

namespace qb::engine::packing_detail {

// The candidate order: by level first in floor-first mode, by depth first
// otherwise; exact comparisons.
inline bool candidateBefore(const Point3& a, const Point3& b, bool floorFirst) {
  if (floorFirst) {
    if (a.z != b.z) return a.z < b.z;
    if (a.x != b.x) return a.x < b.x;
    return a.y < b.y;
  }
  if (a.x != b.x) return a.x < b.x;
  if (a.z != b.z) return a.z < b.z;
  return a.y < b.y;
}

// A map from keys to small values, for lookup only: never walked, so its
// layout reaches no result. Open addressing without a node per key, as the
// maps take in up to thousands of keys per row and orientation.
template <class K, class V, class Hash>
class FlatMap {
 public:
  void clear() noexcept {
    if (size_ == 0) return;
    std::fill(used_.begin(), used_.end(), static_cast<unsigned char>(0));
    size_ = 0;
  }
  // The value of k, or nullptr.
  V* find(const K& k) noexcept {
    if (size_ == 0) return nullptr;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = spread(Hash{}(k)) & mask; used_[i] != 0; i = (i + 1) & mask) {
      if (slots_[i] == k) return &values_[i];
    }
    return nullptr;
  }
  // Sets k to v when k was not there yet; true then.
  bool insert(const K& k, const V& v = V{}) {
    if ((size_ + 1) * 2 > slots_.size()) grow();
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = spread(Hash{}(k)) & mask;
    while (used_[i] != 0) {
      if (slots_[i] == k) return false;
      i = (i + 1) & mask;
    }
    used_[i] = 1;
    slots_[i] = k;
    values_[i] = v;
    ++size_;
    return true;
  }

 private:
  static std::size_t spread(std::uint64_t h) noexcept {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return static_cast<std::size_t>(h);
  }
  void grow() {
    std::vector<K> oldSlots = std::move(slots_);
    std::vector<V> oldValues = std::move(values_);
    std::vector<unsigned char> oldUsed = std::move(used_);
    const std::size_t capacity = oldSlots.empty() ? 64 : oldSlots.size() * 2;
    slots_.assign(capacity, K{});
    values_.assign(capacity, V{});
    used_.assign(capacity, 0);
    size_ = 0;
    for (std::size_t i = 0; i < oldSlots.size(); ++i) {
      if (oldUsed[i] != 0) insert(oldSlots[i], oldValues[i]);
    }
  }
  std::vector<K> slots_;
  std::vector<V> values_;
  std::vector<unsigned char> used_;
  std::size_t size_ = 0;
};

// A set of keys for membership only.
template <class K, class Hash>
class FlatSet {
 public:
  void clear() noexcept { map_.clear(); }
  // True when k was not there yet.
  bool insert(const K& k) { return map_.insert(k); }

 private:
  struct Nothing {};
  FlatMap<K, Nothing, Hash> map_;
};

struct Int64Hash {
  std::uint64_t operator()(std::int64_t v) const noexcept { return static_cast<std::uint64_t>(v); }
};

// What the caller knows cheaply of a top point of a unit: true when no unit
// of the set's size can ever be chosen there (its corridor to the door is
// blocked for good). Such a point keeps its place among the repeats but is
// not listed.
struct TopHint {
  bool (*neverChosen)(const void* context, const Point3& point) = nullptr;
  const void* context = nullptr;
};

class CandidateSet {
 public:
  // Starts over for a unit of `row` in orientation `size` in `body`. Without
  // `floorGrid` the floor grid stays empty: for a caller that knows no floor
  // point can take the unit for as long as the set serves it. Likewise the
  // grid leaves out the x below `floorFrom` and the y outside `floorAcross`
  // (each less a micrometre).
  void reset(const OrientedSize& size, const CargoItem& row, const Equipment& body, const CandidateSettings& settings,
             bool floorGrid = true, double floorFrom = -std::numeric_limits<double>::infinity(),
             std::pair<double, double> floorAcross = {-std::numeric_limits<double>::infinity(),
                                                      std::numeric_limits<double>::infinity()});
  // Points that come before every unit's points (the roll cradles).
  void addLeading(std::span<const Point3> points);
  // Takes in the units from the first one not yet seen; `units` must extend
  // the list seen so far.
  void absorb(std::span<const Placement> units, const RowsById& rows, const Checkpoint& checkpoint);
  // The same with each unit's row already looked up (nullptr for none), and
  // optionally per unit which of its four top points (bit 0: near corner,
  // 1: far in x, 2: far in y, 3: far in both, in the order they are added)
  // no box can take, whatever its size above 4 ε: those points keep their
  // place among the repeats but are not listed. `sealedTops` (the same bits)
  // holds the top points from which no unit of this set's size can be fed
  // to the door, whatever its shape: those are left out (the caller passes
  // it only for a size that the sealing holds for).
  // `hint`, when given, is asked about each new top point that would be listed.
  // `openTops`, when given, holds (ascending) every unit that is stackable
  // and whose four top points are not all in sealedTops: a set without a
  // floor grid or rings (topsOnly) passes over the others without a look,
  // nor reads their entries of sealedTops.
  void absorb(std::span<const Placement> units, std::span<const CargoItem* const> unitRows,
              const Checkpoint& checkpoint, std::span<const std::uint8_t> coveredTops = {},
              std::span<const std::uint8_t> sealedTops = {}, const TopHint* hint = nullptr,
              const std::vector<std::uint32_t>* openTops = nullptr);
  // No floor grid and no rings: absorb reads only the units of openTops.
  bool topsOnly() const noexcept { return !floorGrid_ && !standing_; }
  bool started() const noexcept { return started_; }
  // Forgets the unit it was started for; keeps its storage for the next.
  void discard() noexcept { started_ = false; }

  // Off the floor grid, sorted in the candidate order. In floor-first mode
  // the top points of the units are taken in level by level, as a scan
  // reaches them (see nextReady): most scans end at the lowest levels.
  const std::vector<Point3>& extras() const noexcept { return extras_; }
  // Takes in the top points held back, a level at a time, until extras()[e]
  // comes before every point still held back or none is left; false when
  // there is no extras()[e] then. The points taken in all come after the
  // first e extras, so earlier indices keep their points. `hint` as for
  // absorb.
  bool nextReady(std::size_t e, const TopHint* hint);
  // The floor grid: every (x, 0-based index i) of xs() by every y of ys(),
  // point k at (xs()[k / ys().size()], ys()[k % ys().size()], 0), which is
  // also its place in the candidate order; empty when the size is too high
  // for the body.
  const std::vector<double>& xs() const noexcept { return xs_; }
  const std::vector<double>& ys() const noexcept { return ys_; }
  std::size_t floorCount() const noexcept { return floorInside_ ? xs_.size() * ys_.size() : 0; }
  // Floor grid points (their k, ascending) that repeat one of the extras.
  const std::vector<std::size_t>& repeatedFloorPoints();
  bool floorFirst() const noexcept { return floorFirst_; }

  // Every point in the candidate order, as candidatePoints lists them.
  std::vector<Point3> points(const TopHint* hint = nullptr);

  // Drops extras (indices into extras(), ascending) that can never be chosen
  // again; their repeats stay dropped.
  void forgetExtras(const std::vector<std::size_t>& indices);

 private:
  struct Key {
    std::int64_t x, y, z;
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct KeyHash {
    std::uint64_t operator()(const Key& k) const noexcept;
  };
  void addX(double x);
  void addY(double y);
  void settleAxes();
  void addPoint(const Point3& p, bool listed = true, const TopHint* hint = nullptr);
  bool withinSet(const Point3& p) const;
  void keepPoint(const Point3& p, bool listed, const TopHint* hint);
  // A top point at `level` (the key of its z, 0 when not held back), held
  // back when its level allows (see heldBack_).
  void addTop(const Point3& p, bool listed, const TopHint* hint, std::int64_t level);
  // Takes in the held-back points of the lowest level held back.
  void takeLowestLevel(const TopHint* hint);
  bool throughDoor(double y) const;
  // Puts the points added since the last call into extras_, in their place.
  void placePending();
  void absorbUnit(const Placement& u, const CargoItem* uRow, std::uint8_t coveredTops = 0, std::uint8_t sealedTops = 0,
                  const TopHint* hint = nullptr);

  bool started_ = false;
  OrientedSize size_;
  double length_ = 0, width_ = 0, height_ = 0, gap_ = 0;
  bool doorOnly_ = false;  // straight loading: only points within the door opening
  double doorFrom_ = 0, doorTo_ = 0;  // the door opening's bounds on y and on y + width
  double floorFrom_ = 0, floorYFrom_ = 0, floorYTo_ = 0;
  bool floorFirst_ = true, tops_ = false, standing_ = false, floorInside_ = false, floorGrid_ = true, boxRow_ = true;
  std::size_t absorbed_ = 0;
  std::vector<double> xs_, ys_;
  std::size_t xsSorted_ = 0, ysSorted_ = 0;  // the sorted front of each axis
  FlatSet<std::int64_t, Int64Hash> xKeys_, yKeys_;
  std::vector<Point3> extras_;
  std::vector<Point3> pending_, merged_;  // new points not yet in extras_; scratch for the merge
  FlatSet<Key, KeyHash> keys_;
  std::vector<std::pair<std::int64_t, std::int64_t>> floorKeys_;  // extras on the floor grid's level
  bool repeatsDirty_ = false;
  std::vector<std::size_t> repeats_;
  // Top points not yet taken in, in the order they came, each with the key
  // of its level and whether it is listed; from heldFrom_ on. Only points
  // above the floor level and with finite coordinates are held back, and
  // only in floor-first mode without ring positions: such a point comes
  // after every floor point, and it can repeat only a point of its own
  // level, so taking the levels in one by one (each in the order its points
  // came) keeps and lists the same points as taking all in as they came.
  struct HeldTop {
    Point3 point;
    std::int64_t level;
    std::uint32_t order;  // the place it came in, among the points held back since the list was last empty
    bool listed;
  };
  bool holdTops_ = false;
  std::vector<HeldTop> heldBack_;
  std::size_t heldFrom_ = 0, heldSorted_ = 0;  // heldBack_[heldFrom_, heldSorted_) is sorted by level
};

}  // namespace qb::engine::packing_detail
