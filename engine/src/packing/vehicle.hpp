// What the greedy pass keeps of each vehicle while it places units: the
// placed units with their rows, tops and covered or sealed top points, the
// units by area in a coarse grid, the largest empty rectangles of the floor
// as a bound on where a box can still stand, and the units last found
// blocking a candidate or a corridor.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "packing/packing.hpp"
#include "geometry/detail.hpp"
#include "packing/candidates.hpp"
#include "packing/straight_feed.hpp"

namespace qb::engine::packing_detail {

using namespace geometry_detail;

/** No unit: an index past every vehicle's units. */
inline constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// Units of one vehicle by area, in cells of about kCell cm.
class UnitGrid {
 public:
  explicit UnitGrid(const Equipment& body) {
    constexpr double kCell = 30;
    nx_ = cellsFor(body.length, kCell);
    ny_ = cellsFor(body.width, kCell);
    cellLength_ = body.length > 0 ? body.length / static_cast<double>(nx_) : 1;
    cellWidth_ = body.width > 0 ? body.width / static_cast<double>(ny_) : 1;
    cells_.resize(nx_ * ny_);
    cellTops_.assign(nx_ * ny_, -std::numeric_limits<double>::infinity());
  }

  void add(const Placement& u, std::size_t index) {
    const auto id = static_cast<std::uint32_t>(index);
    stamps_.push_back(0);
    if (!text::isFinite(u.x) || !text::isFinite(u.length) || !text::isFinite(u.y) || !text::isFinite(u.width) ||
        u.length < 0 || u.width < 0) {
      everywhere_.push_back(id);  // looked at by every query
      return;
    }
    const std::size_t i0 = cell(u.x, cellLength_, nx_), i1 = cell(u.x + u.length, cellLength_, nx_);
    const std::size_t j0 = cell(u.y, cellWidth_, ny_), j1 = cell(u.y + u.width, cellWidth_, ny_);
    const double top = u.z + u.height;
    for (std::size_t i = i0; i <= i1; ++i) {
      for (std::size_t j = j0; j <= j1; ++j) {
        cells_[i * ny_ + j].push_back(id);
        double& cellTop = cellTops_[i * ny_ + j];
        if (!text::isFinite(top)) {
          cellTop = std::numeric_limits<double>::infinity();
        } else if (top > cellTop) {
          cellTop = top;
        }
      }
    }
  }

  // Calls f(index) once for each unit whose cells meet [x0, x1] × [y0, y1],
  // a superset of the units whose area does, until f returns true. With
  // `above`, passes over the cells whose units all have their top at most
  // kEpsilon above it: none of them reaches into a box whose bottom is there.
  template <class F>
  bool any(double x0, double x1, double y0, double y1, F&& f,
           double above = -std::numeric_limits<double>::infinity()) {
    if (++query_ == 0) {
      std::fill(stamps_.begin(), stamps_.end(), 0);
      query_ = 1;
    }
    for (const std::uint32_t id : everywhere_) {
      if (f(static_cast<std::size_t>(id))) return true;
    }
    const std::size_t i0 = cell(x0, cellLength_, nx_), i1 = cell(x1, cellLength_, nx_);
    const std::size_t j0 = cell(y0, cellWidth_, ny_), j1 = cell(y1, cellWidth_, ny_);
    for (std::size_t i = i0; i <= i1; ++i) {
      for (std::size_t j = j0; j <= j1; ++j) {
        if (above >= cellTops_[i * ny_ + j] - kEpsilon) continue;
        for (const std::uint32_t id : cells_[i * ny_ + j]) {
          if (stamps_[id] == query_) continue;
          stamps_[id] = query_;
          if (f(static_cast<std::size_t>(id))) return true;
        }
      }
    }
    return false;
  }

 private:
  static std::size_t cellsFor(double extent, double cell) {
    if (!(extent > 0) || !text::isFinite(extent)) return 1;
    return static_cast<std::size_t>(std::clamp(std::ceil(extent / cell), 1.0, 256.0));
  }
  // Clamped to the grid, so that what lies beyond the body lands in the
  // border cells: the mapping keeps order, and overlapping ranges keep
  // sharing a cell.
  static std::size_t cell(double v, double size, std::size_t n) {
    const double c = v / size;
    if (!(c > 0)) return 0;
    if (c >= static_cast<double>(n - 1)) return n - 1;
    return static_cast<std::size_t>(c);
  }

  std::size_t nx_ = 1, ny_ = 1;
  double cellLength_ = 1, cellWidth_ = 1;
  std::vector<std::vector<std::uint32_t>> cells_;
  std::vector<double> cellTops_;  // per cell the highest top of its units (+∞ for one not finite)
  std::vector<std::uint32_t> everywhere_;
  std::vector<std::uint32_t> stamps_;
  std::uint32_t query_ = 0;
};

// The largest empty rectangles of a vehicle's floor, as a bound: a box
// unit stands free on the floor only where one of them is at least its
// footprint. Only box units on the floor take floor away here, each a
// little smaller than it is (less than the tolerance the collision test
// allows) and as if it rose to the roof, and the body a little larger, so
// the rectangles only ever cover more than is truly free; a cylinder's
// corners are free, so cylinders take nothing. Should the rectangles grow
// too many, the bound stops answering no.
class FreeFloor {
 public:
  explicit FreeFloor(const Equipment& body) {
    const double m = 2 * kEpsilon;
    // A negative gap lets units overlap by more than the tolerance.
    if (!text::isFinite(body.length) || !text::isFinite(body.width) || !(body.gap >= 0)) {
      open_ = true;
      return;
    }
    spaces_.push_back({-m, -m, body.length + m, body.width + m});
  }

  void take(const Placement& u, const CargoItem* row) {
    if (open_ || row == nullptr || isCylinderRow(*row)) return;
    if (!(u.z < kEpsilon && u.z + u.height > 3 * kEpsilon)) return;  // off the floor, or flat
    const double m = 2 * kEpsilon;
    const Rect b{u.x + m, u.y + m, u.x + u.length - m, u.y + u.width - m};
    for (const double v : {b.x0, b.y0, b.x1, b.y1}) {
      if (!text::isFinite(v)) return;
    }
    if (!(b.x0 < b.x1 && b.y0 < b.y1)) return;
    reachingStale_ = true;
    pieces_.clear();
    std::size_t kept = 0;
    for (std::size_t i = 0; i < spaces_.size(); ++i) {
      const Rect& e = spaces_[i];
      if (!(e.x0 < b.x1 && b.x0 < e.x1 && e.y0 < b.y1 && b.y0 < e.y1)) {
        spaces_[kept++] = e;
        continue;
      }
      // What is left of e beside b, on each of its four sides.
      if (e.x0 < b.x0) pieces_.push_back({e.x0, e.y0, b.x0, e.y1});
      if (b.x1 < e.x1) pieces_.push_back({b.x1, e.y0, e.x1, e.y1});
      if (e.y0 < b.y0) pieces_.push_back({e.x0, e.y0, e.x1, b.y0});
      if (b.y1 < e.y1) pieces_.push_back({e.x0, b.y1, e.x1, e.y1});
    }
    spaces_.resize(kept);
    // A piece inside another rectangle (or an earlier equal piece) adds nothing.
    const std::size_t old = spaces_.size();
    for (std::size_t i = 0; i < pieces_.size(); ++i) {
      const Rect& piece = pieces_[i];
      bool inside = false;
      for (std::size_t j = 0; j < old && !inside; ++j) inside = contains(spaces_[j], piece);
      for (std::size_t j = 0; j < pieces_.size() && !inside; ++j) {
        if (j != i && contains(pieces_[j], piece)) inside = !contains(piece, pieces_[j]) || j < i;
      }
      if (!inside) spaces_.push_back(piece);
    }
    if (spaces_.size() > kMaxRects) {
      open_ = true;
      spaces_.clear();
    }
  }

  // False only when no box of this size can stand free on the floor.
  bool mayHold(const OrientedSize& o) const {
    if (open_ || !(o.height > 4 * kEpsilon)) return true;
    for (const Rect& e : spaces_) {
      if (o.length <= e.x1 - e.x0 + kSlack && o.width <= e.y1 - e.y0 + kSlack) return true;
    }
    return false;
  }

  struct Rect {
    double x0, y0, x1, y1;
  };

  // Fed straight in, a unit on the floor needs its corridor to the door as
  // free of floor boxes as its own place (the swept box is as high as the
  // unit plus the lift): both lie in one free rectangle that reaches the
  // door. Those rectangles that hold o go to `out`; false when the bound
  // does not answer.
  bool doorReaching(const OrientedSize& o, double lift, double bodyLength, std::vector<Rect>& out) const {
    out.clear();
    if (open_ || !(o.height + lift > 4 * kEpsilon) || !text::isFinite(bodyLength)) return false;
    // The rectangles that reach the door, in their order, change only with
    // the floor: rows that fail one after another ask about the same floor.
    if (reachingStale_ || reachingLength_ != bodyLength) {
      reaching_.clear();
      for (const Rect& e : spaces_) {
        if (!(e.x1 < bodyLength - kSlack)) reaching_.push_back(e);
      }
      reachingStale_ = false;
      reachingLength_ = bodyLength;
    }
    for (const Rect& e : reaching_) {
      if (o.length <= e.x1 - e.x0 + kSlack && o.width <= e.y1 - e.y0 + kSlack) out.push_back(e);
    }
    return true;
  }

  // The least x of the rectangles of doorReaching; no floor point before it
  // passes. +∞ when there is none, −∞ when the bound does not answer.
  static double reachFrom(bool answers, const std::vector<Rect>& reaching) {
    if (!answers) return -std::numeric_limits<double>::infinity();
    double from = std::numeric_limits<double>::infinity();
    for (const Rect& e : reaching) from = std::min(from, e.x0);
    return from;
  }

  // The least and the largest y of a unit `width` wide in the rectangles of
  // doorReaching (slack given); no floor point outside passes. The whole
  // line when the bound does not answer.
  static std::pair<double, double> reachAcross(bool answers, const std::vector<Rect>& reaching, double width) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    if (!answers) return {-kInf, kInf};
    std::pair<double, double> across{kInf, -kInf};
    for (const Rect& e : reaching) {
      across.first = std::min(across.first, e.y0 - kSlack);
      across.second = std::max(across.second, e.y1 + kSlack - width);
    }
    return across;
  }

  // Along the floor at x, the least y from y on at which a unit `width` wide
  // may lie with its corridor in one of the rectangles of doorReaching
  // (slack given), +∞ when there is none: no floor point between passes.
  static double nextReach(const std::vector<Rect>& reaching, double x, double y, double width) {
    double next = std::numeric_limits<double>::infinity();
    for (const Rect& e : reaching) {
      if (!(e.x0 <= x + kSlack) || e.y1 + kSlack - width < y) continue;
      next = std::min(next, std::max(y, e.y0 - kSlack));
    }
    return next;
  }

 private:
  static bool contains(const Rect& a, const Rect& b) {
    return a.x0 <= b.x0 && a.y0 <= b.y0 && b.x1 <= a.x1 && b.y1 <= a.y1;
  }
  static constexpr std::size_t kMaxRects = 4096;
  static constexpr double kSlack = 1e-6;
  std::vector<Rect> spaces_, pieces_;
  bool open_ = false;
  // doorReaching's rectangles that reach the door, for reachingLength_.
  mutable std::vector<Rect> reaching_;
  mutable bool reachingStale_ = true;
  mutable double reachingLength_ = 0;
};

struct Vehicle {
  Vehicle(const Equipment& body, bool straight) : grid(body), floor(body), gap(body.gap), body(body), straight(straight) {}

  std::vector<Placement> units;
  std::vector<const CargoItem*> rows;  // each unit's row, nullptr when missing
  // Per unit, its top points that a box unit standing on it covers (bits as
  // CandidateSet::absorb reads them).
  std::vector<std::uint8_t> coveredTops;
  // In straight loading, per unit, its top points that no unit can be fed
  // to (bits as above).
  std::vector<std::uint8_t> sealedTops;
  // In straight loading, per unit and top corner (bits as above), sizes for
  // which the corner has no corridor to the door: each entry, one unit that
  // stands in the corridor from that corner of a unit wider than `width`
  // whose height plus the lift exceeds `height`, however long. A few entries
  // per corner, none beaten by another.
  struct DeadTop {
    double width, height;
  };
  static constexpr std::size_t kDeadTopsKept = 2;
  using DeadCorner = std::array<DeadTop, kDeadTopsKept>;
  std::vector<std::array<DeadCorner, 4>> deadTops;
  std::vector<std::pair<double, std::size_t>> tops;  // finite tops, ascending
  // The stackable units with a top point not in sealedTops, ascending: the
  // only ones that give a point to a candidate set without a floor grid.
  std::vector<std::uint32_t> openTops;
  double mass = 0, volume = 0;
  UnitGrid grid;
  FreeFloor floor;
  double gap;
  const Equipment& body;
  bool straight;
  std::size_t lastBlocker = kNone;
  std::size_t lastFeedBlocker = kNone;  // the unit that stood in the last blocked corridor
  // Per point a corridor was found blocked from (its exact coordinates), the
  // unit that stood in it: tried first there, by a unit of any size.
  struct PointBits {
    std::uint64_t x, y, z;
    friend bool operator==(const PointBits&, const PointBits&) = default;
  };
  struct PointBitsHash {
    std::uint64_t operator()(const PointBits& k) const noexcept {
      return (k.x * 0x9e3779b97f4a7c15ull) ^ (k.y * 0xc2b2ae3d27d4eb4full) ^ (k.z * 0x165667b19e3779f9ull);
    }
  };
  static PointBits bitsOf(double x, double y, double z) {
    PointBits bits{};
    std::memcpy(&bits.x, &x, sizeof x);
    std::memcpy(&bits.y, &y, sizeof y);
    std::memcpy(&bits.z, &z, sizeof z);
    return bits;
  }
  packing_detail::FlatMap<PointBits, std::uint32_t, PointBitsHash> feedBlockers;

  void add(Placement p, const RowsById& byId) {
    const std::size_t index = units.size();
    rows.push_back(byId.find(p.cargoId));
    grid.add(p, index);
    floor.take(p, rows.back());
    coveredTops.push_back(0);
    cover(p, rows.back());
    sealedTops.push_back(0);
    deadTops.emplace_back();
    for (DeadCorner& c : deadTops.back()) c.fill(DeadTop{kNoSize, kNoSize});
    deadLeast_.push_back(DeadTop{kNoSize, kNoSize});
    if (straight) seal(p, index);
    const double top = p.z + p.height;
    if (text::isFinite(top)) {
      const std::pair<double, std::size_t> entry{top, index};
      tops.insert(std::upper_bound(tops.begin(), tops.end(), entry), entry);
    }
    units.push_back(std::move(p));
    // Sealing the new unit's corridors may have closed earlier units' tops.
    openTops.erase(std::remove_if(openTops.begin(), openTops.end(), [&](std::uint32_t i) { return sealedTops[i] == 0xF; }),
                   openTops.end());
    if (rows[index] != nullptr && rows[index]->stackable && sealedTops[index] != 0xF) {
      openTops.push_back(static_cast<std::uint32_t>(index));
    }
  }

  // Marks the top points of the units under q that q covers. A box at such a
  // point has that corner of the unit's top as its own corner and reaches at
  // least 4 ε inwards, so it overlaps q by more than the tolerance whatever
  // its size: the box collides with q at any spacing of 0 or more.
  void cover(const Placement& q, const CargoItem* rowQ) {
    if (rowQ == nullptr || isCylinderRow(*rowQ) || !(gap >= 0)) return;
    const double e = kEpsilon, m = 2 * kEpsilon;
    const double qx1 = q.x + q.length, qy1 = q.y + q.width, qz1 = q.z + q.height;
    // The box starts at a and grows, or ends at b and shrinks towards it.
    const auto fromStart = [&](double a, double lo, double hi) { return lo <= a + e && hi > a + m; };
    const auto fromEnd = [&](double b, double lo, double hi) { return hi >= b - e && lo < b - m; };
    auto it = std::lower_bound(tops.begin(), tops.end(), q.z - e,
                               [](const std::pair<double, std::size_t>& t, double z) { return t.first < z; });
    for (; it != tops.end() && it->first <= q.z + e; ++it) {
      const std::size_t i = it->second;
      const Placement& u = units[i];
      const double top = it->first;
      if (!(q.z <= top + e && qz1 > top + m)) continue;
      const bool nearX = fromStart(u.x, q.x, qx1), farX = fromEnd(u.x + u.length, q.x, qx1);
      const bool nearY = fromStart(u.y, q.y, qy1), farY = fromEnd(u.y + u.width, q.y, qy1);
      coveredTops[i] |= static_cast<std::uint8_t>((nearX && nearY ? 1 : 0) | (farX && nearY ? 2 : 0) |
                                                  (nearX && farY ? 4 : 0) | (farX && farY ? 8 : 0));
    }
  }

  // The top points that q, the unit at `index`, and the units before it
  // leave no corridor from.
  void seal(const Placement& q, std::size_t index) {
    const CargoItem& rowQ = rowAt(index);
    for (std::size_t i = 0; i < index; ++i) {
      sealedTops[i] |= straight_feed::sealedTopCorners(units[i], q, rowQ, body);
      sealedTops[index] |= straight_feed::sealedTopCorners(q, units[i], rowAt(i), body);
      blockTops(i, units[i], q, rowQ);
      blockTops(index, q, units[i], rowAt(i));
    }
  }

  // sealedTops for a unit of size o: also the top corners whose entries
  // (deadTops) the size exceeds. Only for a size the sealing holds for; the
  // span lives until the next call.
  // With `openOnly` only the entries of openTops are reckoned (the others
  // hold nothing of use): for a candidate set that reads no other.
  std::span<const std::uint8_t> sealedFor(const OrientedSize& o, double lift, bool openOnly = false) {
    const double w = o.width, h = o.height + lift;
    const auto reckon = [&](std::size_t i) {
      // No entry of the unit is exceeded unless its least width and least
      // height are; a corner sealed already gains nothing.
      if (sealedForSize_[i] == 0xF || !(w > deadLeast_[i].width && h > deadLeast_[i].height)) return;
      for (unsigned k = 0; k < 4; ++k) {
        if ((sealedForSize_[i] & (1u << k)) != 0) continue;
        for (const DeadTop& d : deadTops[i][k]) {
          if (w > d.width && h > d.height) {
            sealedForSize_[i] |= static_cast<std::uint8_t>(1u << k);
            break;
          }
        }
      }
    };
    if (openOnly) {
      sealedForSize_.resize(sealedTops.size());
      for (const std::uint32_t i : openTops) {
        sealedForSize_[i] = sealedTops[i];
        reckon(i);
      }
    } else {
      sealedForSize_.assign(sealedTops.begin(), sealedTops.end());
      for (std::size_t i = 0; i < deadTops.size(); ++i) reckon(i);
    }
    return sealedForSize_;
  }

  const CargoItem& rowAt(std::size_t i) const { return rows[i] != nullptr ? *rows[i] : missingRow(); }

 private:
  static constexpr double kNoSize = std::numeric_limits<double>::infinity();

  // The entries of deadTops that q adds to u (the unit at i), if any. The
  // tests are those of the straight-feed test (a box q in the corridor, the
  // gap kept across), read at a corner of u's top: the corridor starts at
  // u's near x, or at its far x less the unit's length (no farther than u's
  // far x), and runs to the door end; it spans the unit's width from u's
  // near y, or up to u's far y; and it rises from u's top by the unit's
  // height and the lift. Each bound is taken a little on the safe side, so
  // that rounding never turns it against the tests it stands for.
  void blockTops(std::size_t i, const Placement& u, const Placement& q, const CargoItem& rowQ) {
    const double e = kEpsilon, s = gap, m = 1e-7;
    const double top = u.z + u.height;
    // The height test first: most pairs fail it, and every test here only returns.
    if (!(top < q.z + q.height - e - m)) return;
    if (isCylinderRow(rowQ) || !(s >= 0) || !text::isFinite(s) || !text::isFinite(body.length)) return;
    for (const double v : {u.x, u.y, u.z, u.length, u.width, u.height, q.x, q.y, q.z, q.length, q.width, q.height}) {
      if (!text::isFinite(v)) return;
    }
    if (!(u.length >= 0 && u.width >= 0)) return;
    const double qFarX = q.x + q.length + s - e, qFarY = q.y + q.width + s - e;
    if (!(q.x + e + m < body.length + s)) return;
    const double height = q.z + e - top + m;
    const bool nearX = qFarX > u.x + m, farX = qFarX > u.x + u.length + m;
    const bool nearY = u.y + m < qFarY, farY = q.y - s + e + m < u.y + u.width;
    const double nearWidth = q.y + e - s - u.y + m, farWidth = u.y + u.width - qFarY + m;
    const bool across[4] = {nearX && nearY, farX && nearY, nearX && farY, farX && farY};
    const double width[4] = {nearWidth, nearWidth, farWidth, farWidth};
    for (unsigned k = 0; k < 4; ++k) {
      if (!across[k]) continue;
      keepDead(deadTops[i][k], DeadTop{width[k], height});
      deadLeast_[i].width = std::min(deadLeast_[i].width, width[k]);
      deadLeast_[i].height = std::min(deadLeast_[i].height, height);
    }
  }

  static void keepDead(DeadCorner& kept, const DeadTop& d) {
    for (const DeadTop& k : kept) {
      if (k.width <= d.width && k.height <= d.height) return;  // beaten already
    }
    // Entries the new one beats make room; with none, the last gives way.
    std::size_t slot = kDeadTopsKept - 1;
    for (std::size_t k = 0; k < kDeadTopsKept; ++k) {
      if (d.width <= kept[k].width && d.height <= kept[k].height) {
        kept[k] = DeadTop{kNoSize, kNoSize};
        slot = std::min(slot, k);
      }
    }
    kept[slot] = d;
  }

  std::vector<std::uint8_t> sealedForSize_;
  // Per unit, the least width and the least height of any entry it was
  // given in deadTops (kept or since beaten: a bound below all it keeps).
  std::vector<DeadTop> deadLeast_;
};

}  // namespace qb::engine::packing_detail
