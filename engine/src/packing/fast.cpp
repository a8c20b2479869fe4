// The greedy pass as the packer runs it. It gives exactly the result of the
// pass written out plainly (greedyPassReference, kept with the tests), and
// only spends less work on candidates that cannot change the result:
// - the candidates of a row's size are kept up to date per vehicle while the
//   row's instances are placed, not rebuilt per instance;
// - the placed units of each vehicle sit in a coarse grid and by the height of
//   their tops, so that the placement test looks at the units near a
//   candidate only, passing over the cells whose units all end below the
//   candidate's bottom (or its corridor's); the unit that blocked the last
//   candidate is tried first;
//   units never move during a pass, so a point off the floor grid that
//   collides with one is dropped from the row's candidates for good;
// - a box row meets no floor grid at all once the largest free rectangles of
//   the floor are all smaller than its footprint (every floor point would
//   collide), nor the top points of a unit that a box standing on it covers;
//   fed straight in, a size's grid leaves out the floor before the free
//   floor that reaches the door, which no later unit frees again, and the
//   scan passes over the points of each grid row that lie with their
//   corridor in none of its free rectangles;
//   the candidate sets' storage passes from row to row;
// - fed straight in, the top points of a unit are left out for a size whose
//   corridor from each of them a unit in front of it stands in; a set with
//   no floor grid looks only at the units with a top point left open;
// - fed straight in, the unit found in a corridor from a point is tried first
//   there by every later unit, of whatever row, and a top point whose
//   corridor it blocks for the row's size is not even listed;
// - a run of floor grid points blocked by one box, or (the score growing with
//   x and y) beaten by the best already found, is passed over as a whole;
//   in floor-first mode the first candidate above the best level ends the
//   list, and in depth-first mode the first candidate whose x alone cannot
//   beat the best;
// - an instance that follows an unplaced instance of its row, with no unit
//   placed in between, meets the same state and is unplaced for the same
//   reason;
// - a pass that repeats a known one up to a row (RepeatedRow) takes the rows
//   before it from the known pass without searching them.
// The placement test's own parts (body fit, collisions, supports, rules,
// straight feed) are the geometry's functions, so every judgement is the
// same; packing_test checks the two passes against each other.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <set>
#include <utility>

#include "packing/loading_order.hpp"
#include "packing/packing.hpp"
#include "geometry/detail.hpp"
#include "packing/candidates.hpp"
#include "packing/pass.hpp"
#include "packing/vehicle.hpp"
#include "packing/straight_feed.hpp"

namespace qb::engine {
namespace {

using namespace geometry_detail;
using packing_detail::CandidateSet;
using packing_detail::candidateBefore;
using packing_detail::FreeFloor;
using packing_detail::kNone;
using packing_detail::Vehicle;

constexpr std::size_t kCandidatesPerCheckpoint = 256;

// A placed unit that collides with p (of `row`), or kNone.
std::size_t blockerOf(Vehicle& v, const Placement& p, const CargoItem& row, const RowsById& rows, double gap) {
  const std::span<const Placement> units(v.units);
  auto collides = [&](std::size_t i) { return collidesInLayout(p, row, units[i], v.rowAt(i), units, rows, gap); };
  if (v.lastBlocker < units.size() && collides(v.lastBlocker)) return v.lastBlocker;
  std::size_t found = kNone;
  auto test = [&](std::size_t i) {
    if (!collides(i)) return false;
    found = i;
    return true;
  };
  if (gap >= 0 && text::isFinite(gap)) {
    // A unit apart across by the gap collides with nothing; the margin keeps
    // the query a superset whatever the rounding. Nor does one whose top is
    // not above p's bottom (less ε): the collision test's first step, per cell.
    const double m = gap + 1;
    v.grid.any(p.x - m, p.x + p.length + m, p.y - m, p.y + p.width + m, test, p.z);
  } else {
    for (std::size_t i = 0; i < units.size() && found == kNone; ++i) test(i);
  }
  if (found != kNone) v.lastBlocker = found;
  return found;
}

// isSupported over the vehicle's units, looking only at the units whose top
// is near p's bottom.
bool supportedIn(const Vehicle& v, const Placement& p, const CargoItem& row, const RowsById& rows) {
  if (p.z < kEpsilon) return true;
  if (row.floorOnly) return false;
  const double margin = 2 * kEpsilon;
  auto it = std::lower_bound(v.tops.begin(), v.tops.end(), p.z - margin,
                             [](const std::pair<double, std::size_t>& e, double z) { return e.first < z; });
  for (; it != v.tops.end() && it->first <= p.z + margin; ++it) {
    const CargoItem* rowV = v.rows[it->second];
    if (rowV != nullptr && holdsAlone(p, row, v.units[it->second], *rowV)) return true;
  }
  if (isRollRow(row) && cylinderAxisOf(p) != Axis::Z) return !cradleIn(p, row, UnitList{v.units}, rows).empty();
  return false;
}

// The unit at i stands in the corridor `swept`.
bool standsInCorridorOf(const Vehicle& v, const Placement& swept, std::size_t i) {
  // Most units near a corridor are apart from it: the collision test's own
  // first step, without the call.
  const Placement& q = v.units[i];
  const double gap = v.gap;
  if (apartInZ(swept, q) || apartInX(swept, q, gap) || apartInY(swept, q, gap)) return false;
  return straight_feed::standsInCorridor(swept, q, v.rowAt(i), gap);
}

// straightFeedClear over the vehicle's units, looking only at the units in
// the grid cells of the corridor, the likeliest first: the unit last found
// in a corridor from the same point, then the one in the last blocked
// corridor (the unit just in front of a candidate most often blocks it).
bool feedClearIn(Vehicle& v, const Placement& p, const Equipment& body, double lift, const Clearances& cl) {
  if (!straight_feed::passesOpening(p, body, lift, cl.door, cl.ceiling)) return false;
  const Placement swept = straight_feed::sweptBox(p, body, lift);
  const Vehicle::PointBits at = Vehicle::bitsOf(p.x, p.y, p.z);
  std::uint32_t* const known = v.feedBlockers.find(at);
  if (known != nullptr && standsInCorridorOf(v, swept, *known)) return false;
  auto blocks = [&](std::size_t i) {
    if (!standsInCorridorOf(v, swept, i)) return false;
    v.lastFeedBlocker = i;
    if (known != nullptr) {
      *known = static_cast<std::uint32_t>(i);
    } else {
      v.feedBlockers.insert(at, static_cast<std::uint32_t>(i));
    }
    return true;
  };
  const double gap = body.gap;
  if (v.lastFeedBlocker < v.units.size() && blocks(v.lastFeedBlocker)) return false;
  if (!(gap >= 0) || !text::isFinite(gap) || !text::isFinite(body.length)) {
    for (std::size_t i = 0; i < v.units.size(); ++i) {
      if (blocks(i)) return false;
    }
    return true;
  }
  // As in blockerOf: a margin that keeps the query a superset whatever the
  // rounding. A unit whose top is not above the corridor's floor (less ε)
  // stands apart from it: the test's first step, taken per cell.
  const double m = gap + 1;
  return !v.grid.any(p.x - m, body.length + m, p.y - m, p.y + p.width + m, blocks, swept.z);
}

// A top point whose corridor, for a unit of size `o`, is known blocked: by
// the door opening, or by the unit last found in a corridor from that point.
// No unit is ever chosen there (every choice passes the feed test, and a
// unit in a corridor stays there while the pass only adds units), so the
// candidate set need not list it.
class KnownBlockedTops {
 public:
  KnownBlockedTops(Vehicle& vehicle, const OrientedSize& o, const Equipment& body, double lift, const Clearances& cl)
      : vehicle_(vehicle), body_(body), lift_(lift), cl_(cl) {
    applyOrientation(unit_, o);
  }
  static bool neverChosen(const void* context, const Point3& c) {
    const auto& self = *static_cast<const KnownBlockedTops*>(context);
    Placement& p = self.unit_;
    p.x = c.x;
    p.y = c.y;
    p.z = c.z;
    if (!straight_feed::passesOpening(p, self.body_, self.lift_, self.cl_.door, self.cl_.ceiling)) return true;
    const std::uint32_t* const known = self.vehicle_.feedBlockers.find(Vehicle::bitsOf(c.x, c.y, c.z));
    return known != nullptr && standsInCorridorOf(self.vehicle_, straight_feed::sweptBox(p, self.body_, self.lift_), *known);
  }

 private:
  Vehicle& vehicle_;
  const Equipment& body_;
  double lift_;
  const Clearances& cl_;
  mutable Placement unit_;  // the unit at the point asked about
};

struct Best {
  double level = std::numeric_limits<double>::infinity();
  double score = std::numeric_limits<double>::infinity();
  std::size_t vehicle = kNone, orientation = kNone;
  Point3 point{};
};

struct ScanInput {
  const Project& project;
  const Equipment& body;
  const CargoItem& row;
  std::size_t oi, v;
  const RowsById& rows;
  Vehicle& vehicle;
  CandidateSet& set;
  Placement& p;  // the unit, sized and in its vehicle; the candidate's corner is set here
  bool floorFirst, straight, compact, rowIsBox;
  bool floorTaken;  // every floor grid point collides with a unit on the floor
  double floorFrom;  // no floor grid point at a smaller x passes the straight feed
  // Fed straight in, the free floor rectangles that reach the door and hold
  // the unit (FreeFloor::doorReaching); nullptr when the bound does not answer.
  const std::vector<FreeFloor::Rect>* doorFloor;
  double k, fill, lift;
  Clearances cl;
  const Checkpoint& checkpoint;
  const packing_detail::TopHint* hint;  // for the top points the set takes in during the scan
};

// The candidates of one size in one vehicle, in their order, against the
// best so far. Kept out of line and free of objects to destroy, so that its
// loop carries no unwinding paths.
[[gnu::noinline]] void scanCandidates(const ScanInput& in, Best& best, std::size_t& candidatesSeen,
                                      std::vector<std::size_t>& dead) {
  const Project& project = in.project;
  const Equipment& body = in.body;
  const CargoItem& row = in.row;
  const RowsById& rows = in.rows;
  Vehicle& vehicle = in.vehicle;
  CandidateSet& set = in.set;
  Placement& p = in.p;
  const bool floorFirst = in.floorFirst, straight = in.straight, compact = in.compact, rowIsBox = in.rowIsBox;
  const double k = in.k, fill = in.fill, lift = in.lift, gap = body.gap;
  const Clearances& cl = in.cl;
  const Checkpoint& checkpoint = in.checkpoint;
  const std::size_t v = in.v, oi = in.oi;
  constexpr double kInf = std::numeric_limits<double>::infinity();
  auto scoreOf = [&](double x, double y, double z) {
    return packing_detail::candidateScore(compact, v, fill, k, body.length, x, y, z);
  };
  // Units stay where they are placed, so a collision stays; only
  // between rolls can it depend on what is placed later (whether
  // they rest in a cradle).
  const bool blockedForGood = !isRollRow(row);
  enum class Outcome { Tested, BeatenByScore, AboveBestLevel, Blocked, FeedBlocked };
  std::size_t blocker = kNone;
  // Off the floor in straight loading the corridor is the likelier refusal,
  // and the cheaper one to find: it is tested first there.
  auto evaluate = [&](const Point3& c, bool feedFirst) {
    if (checkpoint && ++candidatesSeen % kCandidatesPerCheckpoint == 0) checkpoint();
    const double level = floorFirst ? std::max(0.0, c.z) : 0;
    if (level > best.level + kEpsilon) return Outcome::AboveBestLevel;
    const double score = scoreOf(c.x, c.y, c.z);
    if (std::abs(level - best.level) <= kEpsilon && score >= best.score) return Outcome::BeatenByScore;
    p.x = c.x;
    p.y = c.y;
    p.z = c.z;
    if (!withinBody(p, body, project)) return Outcome::Tested;
    if (feedFirst && !feedClearIn(vehicle, p, body, lift, cl)) return Outcome::FeedBlocked;
    blocker = blockerOf(vehicle, p, row, rows, gap);
    if (blocker != kNone) return Outcome::Blocked;
    if (!supportedIn(vehicle, p, row, rows) || !placementRules(p, row, vehicle.units, rows)) {
      return Outcome::Tested;
    }
    // A corridor once blocked stays blocked while the pass only adds units.
    if (straight && !feedFirst && !feedClearIn(vehicle, p, body, lift, cl)) return Outcome::FeedBlocked;
    best.level = level;
    best.score = score;
    best.vehicle = v;
    best.orientation = oi;
    best.point = c;
    return Outcome::Tested;
  };

  const std::vector<Point3>& extras = set.extras();
  const std::vector<double>& xs = set.xs();
  const std::vector<double>& ys = set.ys();
  const std::size_t floorCount = in.floorTaken ? 0 : set.floorCount();
  const std::size_t ny = ys.size();
  const std::vector<std::size_t>& repeated = set.repeatedFloorPoints();
  auto floorPoint = [&](std::size_t at) { return Point3{xs[at / ny], ys[at % ny], 0}; };
  // Lowest z and y of the list, for the depth-first bound on the score.
  double zMin = floorCount > 0 ? 0.0 : kInf, yMin = floorCount > 0 ? ys.front() : kInf;
  if (!floorFirst) {
    for (const Point3& c : extras) {
      zMin = std::min(zMin, c.z);
      yMin = std::min(yMin, c.y);
    }
  }
  // Depth first, the list is sorted by x: once the score of x with
  // the lowest z and y is no better, nothing after it is.
  auto nothingLaterWins = [&](const Point3& c) {
    return !floorFirst && std::abs(0 - best.level) <= kEpsilon && scoreOf(c.x, yMin, zMin) >= best.score;
  };
  const auto floorRows = std::lower_bound(xs.begin(), xs.end(), in.floorFrom - 1e-6);
  std::size_t e = 0, f = std::min(floorCount, static_cast<std::size_t>(floorRows - xs.begin()) * ny), r = 0;
  std::size_t boundOf = kNone, bound = floorCount;
  // The first floor point that does not come before the next extra.
  auto floorBound = [&]() {
    if (e >= extras.size()) return floorCount;
    if (boundOf != e) {
      std::size_t lo = f, hi = floorCount;
      while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (candidateBefore(floorPoint(mid), extras[e], floorFirst)) {
          lo = mid + 1;
        } else {
          hi = mid;
        }
      }
      bound = lo;
      boundOf = e;
    }
    return bound;
  };
  while (true) {
    // Held-back top points come after every floor point: the test against
    // extras[e] gives the same answer as against the full list.
    if (f < floorCount && (e >= extras.size() || candidateBefore(floorPoint(f), extras[e], floorFirst))) {
      while (r < repeated.size() && repeated[r] < f) ++r;
      if (r < repeated.size() && repeated[r] == f) {
        ++f;
        continue;
      }
      if (in.doorFloor != nullptr) {
        // Points whose corridor lies in no free rectangle that reaches the
        // door are passed over, up to the next that may.
        const double y = ys[f % ny];
        const double next = FreeFloor::nextReach(*in.doorFloor, xs[f / ny], y, p.width);
        if (next > y) {
          const auto from = ys.begin() + static_cast<std::ptrdiff_t>(f % ny + 1);
          f = (f / ny) * ny + static_cast<std::size_t>(std::lower_bound(from, ys.end(), next) - ys.begin());
          continue;
        }
      }
      const Point3 c = floorPoint(f);
      const Outcome outcome = evaluate(c, false);
      if (outcome == Outcome::AboveBestLevel && floorFirst) break;
      if (outcome == Outcome::BeatenByScore) {
        if (nothingLaterWins(c)) break;
        // The score grows with y along the row and with x across rows:
        // the rest of the row, and from a row's first point on the
        // rest of the grid, scores no better, up to the next extra
        // (which may change the best).
        const std::size_t end = f % ny == 0 ? floorCount : (f / ny + 1) * ny;
        f = std::max(f + 1, std::min(end, floorBound()));
        continue;
      }
      if (outcome == Outcome::Blocked && rowIsBox && !isCylinderRow(vehicle.rowAt(blocker))) {
        // Between boxes the collision ends at one y along the row;
        // the points up to it collide with the same box.
        const Placement& q = vehicle.units[blocker];
        std::size_t lo = f % ny + 1, hi = ny;
        while (lo < hi) {
          const std::size_t mid = lo + (hi - lo) / 2;
          p.y = ys[mid];
          if (collidesInLayout(p, row, q, vehicle.rowAt(blocker), vehicle.units, rows, gap)) {
            lo = mid + 1;
          } else {
            hi = mid;
          }
        }
        f = (f / ny) * ny + lo;
        continue;
      }
      ++f;
      continue;
    }
    if (!set.nextReady(e, in.hint)) break;
    boundOf = kNone;  // extras[e] may be a point just taken in
    const Point3 c = extras[e];
    const Outcome outcome = evaluate(c, straight && c.z > kEpsilon);
    if (outcome == Outcome::AboveBestLevel && floorFirst) break;
    if (outcome == Outcome::BeatenByScore && nothingLaterWins(c)) break;
    if ((outcome == Outcome::Blocked && blockedForGood) || outcome == Outcome::FeedBlocked) dead.push_back(e);
    ++e;
  }
  set.forgetExtras(dead);
  dead.clear();
}

}  // namespace

namespace packing_detail {

std::optional<PassResult> greedyPassWithCutoff(const Project& project, int pass,
                                               const std::vector<std::string>* rowOrder,
                                               const Checkpoint& checkpoint, const PassCutoff& cutoff) {
  const RepeatedRow* const repeated = cutoff.repeated;
  const auto [count, cl, floorFirst, straight, compact, distribution, lift] = packing_detail::passSettingsOf(project);
  const RowsById rows(project.cargo);

  std::vector<Vehicle> vehicles;
  vehicles.reserve(count);
  for (std::size_t v = 0; v < count; ++v) vehicles.emplace_back(containerAt(project, v), straight);
  std::set<std::string> pinned;
  if (project.fixedPlacements) {
    for (const Placement& p : *project.fixedPlacements) {
      if (p.container < 0 || static_cast<std::size_t>(p.container) >= count) continue;
      Vehicle& v = vehicles[static_cast<std::size_t>(p.container)];
      if (const CargoItem* r = rows.find(p.cargoId)) {
        v.mass += knownMass(*r);
        v.volume += unitVolume(*r);
      }
      v.add(p, rows);
      pinned.insert(p.unitId);
    }
  }

  PassResult result;
  std::size_t candidatesSeen = 0;
  std::size_t placedSoFar = 0;  // changes whenever any vehicle changes
  const CandidateSettings settings{floorFirst, cl.wall, cl.door, straight};
  std::vector<CandidateSet> sets;
  // The two reasons of an unplaced unit, rendered once for the pass.
  std::string noLocation, noFit;
  auto reasonText = [&](MessageId id) -> const std::string& {
    std::string& text = id == MessageId::PackNoLocationFound ? noLocation : noFit;
    if (text.empty()) text = renderSource(Message{id, {}});
    return text;
  };
  std::size_t rowIndex = 0;
  for (const CargoItem& row : passOrder(project, pass, rowOrder)) {
    if (repeated != nullptr && rowIndex++ < repeated->replayedRows) {
      // A row the known pass met in the same layout: its units go where
      // they went there, without the search that put them there.
      for (std::int64_t instance = 1; instance <= row.quantity; ++instance) {
        if (checkpoint) checkpoint();
        if (pinned.count(unitIdOf(row.id, instance)) != 0) continue;
        if (const Placement* known = repeated->knownPlacement(row.id, instance)) {
          Placement placed = *known;
          placed.step = 0;
          Vehicle& vehicle = vehicles[static_cast<std::size_t>(placed.container)];
          vehicle.add(std::move(placed), rows);
          vehicle.mass += knownMass(row);
          vehicle.volume += unitVolume(row);
          ++placedSoFar;
        } else {
          result.unplaced.push_back(repeated->knownUnplaced(row.id, instance));
          if (result.unplaced.size() > cutoff.maxUnplaced) return std::nullopt;
        }
      }
      continue;
    }
    const std::vector<OrientedSize> orientations = packing_detail::passOrientations(row, pass);
    const std::size_t perVehicle = orientations.size();
    // A row's sets start afresh; their storage serves the next row.
    if (sets.size() < count * perVehicle) sets.resize(count * perVehicle);
    for (CandidateSet& set : sets) set.discard();
    const double mass = knownMass(row), volume = unitVolume(row);
    std::vector<std::size_t> dead;  // extras found blocked in this scan
    std::vector<FreeFloor::Rect> doorFloor;
    const bool rowIsBox = !isCylinderRow(row);
    std::size_t failedAt = kNone;  // placedSoFar when an instance of this row was last unplaced
    MessageId failedReason = MessageId::PackNoLocationFound;
    const bool watched = repeated != nullptr && row.id == repeated->rowId;
    bool sameSoFar = watched;  // every instance of the watched row went where the known pass put it
    for (std::int64_t instance = 1; instance <= row.quantity; ++instance) {
      if (checkpoint) checkpoint();
      const std::string unitId = unitIdOf(row.id, instance);
      if (pinned.count(unitId) != 0) {
        sameSoFar = false;  // a pinned unit of the row stood in the layout from the start
        continue;
      }
      if (failedAt == placedSoFar) {
        result.unplaced.push_back({row.id, instance, reasonText(failedReason)});
        if (sameSoFar) sameSoFar = repeated->unplacedAlike(instance);
        if (result.unplaced.size() > cutoff.maxUnplaced) return std::nullopt;
        continue;
      }
      Best best;
      bool sizeFits = false;
      Placement p;
      p.unitId = unitId;
      p.cargoId = row.id;
      p.instance = instance;
      p.step = 0;
      for (std::size_t v = 0; v < count; ++v) {
        const Equipment& body = containerAt(project, v);
        auto sizeOk = [&](const OrientedSize& o) { return packing_detail::passesSizeTests(o, body); };
        // The size reason is judged over every vehicle, payload apart.
        for (const OrientedSize& o : orientations) sizeFits = sizeFits || sizeOk(o);
        Vehicle& vehicle = vehicles[v];
        if (vehicle.mass + mass > body.payload + kEpsilon) continue;
        const double fill = packing_detail::fillWith(distribution, vehicle.volume, vehicle.mass, volume, mass, body);
        p.container = static_cast<std::int64_t>(v);
        for (std::size_t oi = 0; oi < orientations.size(); ++oi) {
          const OrientedSize& o = orientations[oi];
          if (!sizeOk(o)) continue;
          CandidateSet& set = sets[v * perVehicle + oi];
          // Cradles between rolls come before the units' own points and
          // change with every pair: such a set is rebuilt each time.
          const bool cradles = isRollRow(row) && !row.floorOnly && o.cylinderAxis.value_or(Axis::Z) != Axis::Z;
          if (checkpoint) checkpoint();
          // A box with no free floor of its footprint collides at every floor
          // point, and stays so while the pass only adds units.
          const bool floorTaken = rowIsBox && !vehicle.floor.mayHold(o);
          constexpr double kNoBound = -std::numeric_limits<double>::infinity();
          constexpr double kInf = std::numeric_limits<double>::infinity();
          const bool reachAnswers = straight && vehicle.floor.doorReaching(o, lift, body.length, doorFloor);
          const double floorFrom = straight ? FreeFloor::reachFrom(reachAnswers, doorFloor) : kNoBound;
          if (!set.started() || cradles) {
            // Floor points the bound rules out stay ruled out while the pass
            // only adds units: the grid leaves them out from the start.
            set.reset(o, row, body, settings, !floorTaken && floorFrom < kInf, floorFrom,
                      FreeFloor::reachAcross(reachAnswers, doorFloor, o.width));
            if (cradles) set.addLeading(rollCradlePositions(o, row, vehicle.units, rows));
          }
          // The sealing holds for units of some size (straight_feed.hpp).
          const bool sealed = straight && o.length > 4 * kEpsilon && o.width > 4 * kEpsilon && o.height + lift > 2 * kEpsilon;
          const KnownBlockedTops blockedTops(vehicle, o, body, lift, cl);
          const packing_detail::TopHint hint{&KnownBlockedTops::neverChosen, &blockedTops};
          set.absorb(vehicle.units, vehicle.rows, checkpoint, vehicle.coveredTops,
                     sealed ? vehicle.sealedFor(o, lift, set.topsOnly()) : std::span<const std::uint8_t>(),
                     straight ? &hint : nullptr, &vehicle.openTops);
          applyOrientation(p, o);

          scanCandidates(
              ScanInput{project, body, row, oi, v, rows, vehicle, set, p, floorFirst, straight, compact, rowIsBox,
                        floorTaken, floorFrom, reachAnswers ? &doorFloor : nullptr, packing_detail::heightWeight(pass),
                        fill, lift, cl, checkpoint, straight ? &hint : nullptr},
              best, candidatesSeen, dead);
        }
        if (compact && best.vehicle != kNone && (!floorFirst || best.point.z < kEpsilon)) break;
      }
      if (best.vehicle != kNone) {
        Placement placed;
        placed.unitId = unitId;
        placed.cargoId = row.id;
        placed.instance = instance;
        placed.container = static_cast<std::int64_t>(best.vehicle);
        placed.x = best.point.x;
        placed.y = best.point.y;
        placed.z = best.point.z;
        placed.step = 0;
        applyOrientation(placed, orientations[best.orientation]);
        if (sameSoFar) sameSoFar = repeated->placedAlike(placed);
        Vehicle& vehicle = vehicles[best.vehicle];
        vehicle.add(std::move(placed), rows);
        vehicle.mass += mass;
        vehicle.volume += volume;
        ++placedSoFar;
        failedAt = kNone;
      } else {
        failedReason = sizeFits ? MessageId::PackNoLocationFound : MessageId::PackDoesNotFitDimensions;
        failedAt = placedSoFar;
        result.unplaced.push_back({row.id, instance, reasonText(failedReason)});
        if (sameSoFar) sameSoFar = repeated->unplacedAlike(instance);
        if (result.unplaced.size() > cutoff.maxUnplaced) return std::nullopt;
      }
    }
    // From here on the pass meets what the known pass met, so it ends as that did.
    if (sameSoFar) return std::nullopt;
  }
  packing_detail::stepAndCollect(vehicles, rows, project, checkpoint, result.placements);
  return result;
}

}  // namespace packing_detail

PassResult greedyPass(const Project& project, int pass, const std::vector<std::string>* rowOrder,
                      const Checkpoint& checkpoint) {
  return *packing_detail::greedyPassWithCutoff(project, pass, rowOrder, checkpoint, {});
}

}  // namespace qb::engine
