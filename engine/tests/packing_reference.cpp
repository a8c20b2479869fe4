/*
 * Loads cargo one unit at a time by trying every candidate point of every orientation in the
 * vehicles and keeping the best: lowest level first, then lowest score. Fixed placements go in
 * first and are not placed again; each unit then sees the vehicles as the units before it left
 * them, so the order of rows decides the result. Units without a place are reported with a reason,
 * and the loading steps are set at the end, once all units are in.
 */
#include "packing_reference.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <utility>

#include "packing/pass.hpp"
#include "geometry/geometry.hpp"
#include "packing/loading_order.hpp"
#include "geometry/orientation.hpp"

namespace qb::engine::testing {
namespace {

// The totals grow with each unit, so the payload and fill tests need not add up the load again.
struct PlainVehicle {
  std::vector<Placement> units;
  double mass = 0, volume = 0;
};

// The number of candidates examined between two checkpoint calls; the count runs on from unit to
// unit.
constexpr std::size_t kCandidatesPerCheckpoint = 256;

}  // namespace

PassResult greedyPassReference(const Project& project, int pass, const std::vector<std::string>* rowOrder,
                               const Checkpoint& checkpoint) {
  const auto [count, cl, floorFirst, straight, compact, distribution, lift] = packing_detail::passSettingsOf(project);
  const RowsById rows(project.cargo);
  constexpr double kInf = std::numeric_limits<double>::infinity();

  std::vector<PlainVehicle> vehicles(count);
  std::set<std::string> pinned;
  if (project.fixedPlacements) {
    for (const Placement& p : *project.fixedPlacements) {
      // A fixed placement for a vehicle that does not exist is passed over before it is pinned, so
      // its unit is placed like any other.
      if (p.container < 0 || static_cast<std::size_t>(p.container) >= count) continue;
      PlainVehicle& v = vehicles[static_cast<std::size_t>(p.container)];
      v.units.push_back(p);
      // A unit whose row is unknown still takes up space in the vehicle but adds no mass or
      // volume.
      if (const CargoItem* r = rows.find(p.cargoId)) {
        v.mass += knownMass(*r);
        v.volume += unitVolume(*r);
      }
      pinned.insert(p.unitId);
    }
  }

  PassResult result;
  std::size_t candidatesSeen = 0;
  const CandidateSettings settings{floorFirst, cl.wall, cl.door, straight};
  for (const CargoItem& row : passOrder(project, pass, rowOrder)) {
    const std::vector<OrientedSize> orientations = packing_detail::passOrientations(row, pass);
    const double mass = knownMass(row), volume = unitVolume(row);
    for (std::int64_t instance = 1; instance <= row.quantity; ++instance) {
      if (checkpoint) checkpoint();
      const std::string unitId = unitIdOf(row.id, instance);
      if (pinned.count(unitId) != 0) continue;
      // Starting from infinity lets the first candidate that fits win whatever its level and
      // score.
      double bestLevel = kInf, bestScore = kInf;
      std::optional<std::pair<std::size_t, Placement>> best;
      bool sizeFits = false;
      for (std::size_t v = 0; v < count; ++v) {
        const Equipment& body = containerAt(project, v);
        auto sizeOk = [&](const OrientedSize& o) { return packing_detail::passesSizeTests(o, body); };
        // The size reason is judged over every vehicle, payload apart.
        for (const OrientedSize& o : orientations) sizeFits = sizeFits || sizeOk(o);
        PlainVehicle& vehicle = vehicles[v];
        // Judged after the size test, so a unit that is only too heavy is reported as having no
        // location, not as too large.
        if (vehicle.mass + mass > body.payload + kEpsilon) continue;
        const double fill = packing_detail::fillWith(distribution, vehicle.volume, vehicle.mass, volume, mass, body);
        const double k = packing_detail::heightWeight(pass);
        for (const OrientedSize& o : orientations) {
          if (!sizeOk(o)) continue;
          for (const Point3& c : candidatePoints(o, row, body, vehicle.units, rows, settings, checkpoint)) {
            if (checkpoint && ++candidatesSeen % kCandidatesPerCheckpoint == 0) checkpoint();
            // With depth first every level is 0, so the score alone decides. With floor first a
            // lower place wins even with a worse score.
            const double level = floorFirst ? std::max(0.0, c.z) : 0;
            if (level > bestLevel + kEpsilon) continue;
            const double score = packing_detail::candidateScore(compact, v, fill, k, body.length, c.x, c.y, c.z);
            // On an equal score the earlier candidate stays, so the order of vehicles,
            // orientations and points settles ties. Both tests also spare the fit checks below for
            // candidates that cannot win.
            if (std::abs(level - bestLevel) <= kEpsilon && score >= bestScore) continue;
            Placement p;
            p.unitId = unitId;
            p.cargoId = row.id;
            p.instance = instance;
            p.container = static_cast<std::int64_t>(v);
            p.x = c.x;
            p.y = c.y;
            p.z = c.z;
            p.step = 0;
            applyOrientation(p, o);
            if (!fitsAt(p, row, body, vehicle.units, rows, project)) continue;
            if (straight && !straightFeedClear(p, row, body, vehicle.units, rows, lift, cl.door, cl.ceiling)) continue;
            // Updated only after the fit and feed checks pass; otherwise a blocked point would
            // shut out worse but usable ones.
            bestLevel = level;
            bestScore = score;
            best.emplace(v, std::move(p));
          }
        }
        // Compact takes the first vehicle that has a place. With floor first that place must be on
        // the floor: a spot at z = 50 in vehicle 0 still lets vehicle 1 offer one at z = 0.
        if (compact && best && (!floorFirst || best->second.z < kEpsilon)) break;
      }
      if (best) {
        PlainVehicle& vehicle = vehicles[best->first];
        vehicle.units.push_back(std::move(best->second));
        vehicle.mass += mass;
        vehicle.volume += volume;
      } else {
        const MessageId reason = sizeFits ? MessageId::PackNoLocationFound : MessageId::PackDoesNotFitDimensions;
        result.unplaced.push_back({row.id, instance, renderSource(Message{reason, {}})});
      }
    }
  }
  // Replaces the step 0 given to each unit above, which needs the complete load of each vehicle.
  packing_detail::stepAndCollect(vehicles, rows, project, checkpoint, result.placements);
  return result;
}

}  // namespace qb::engine::testing
