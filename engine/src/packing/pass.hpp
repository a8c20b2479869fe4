#pragma once
// What the greedy pass reads from the project, the orientations it tries and
// what a candidate position is worth to it, lowest first: one reckoning for
// the packer and for its plain form, so that the two can only differ in how
// they walk the candidates. Not part of the engine's API.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "geometry/geometry.hpp"
#include "packing/loading_order.hpp"
#include "geometry/orientation.hpp"
#include "packing/packing.hpp"
#include "records/records.hpp"

namespace qb::engine::packing_detail {

struct PassSettings {
  std::size_t vehicles = 0;
  Clearances clearances;
  bool floorFirst = true, straight = false, compact = true;
  Distribution distribution = Distribution::Volume;
  double lift = 0;
};

inline PassSettings passSettingsOf(const Project& project) {
  PassSettings s;
  s.vehicles = static_cast<std::size_t>(std::max<std::int64_t>(0, vehicleCount(project)));
  s.clearances = clearancesOf(project);
  s.floorFirst = floorFirstOf(project);
  s.straight = loadingModeOf(project) == LoadingMode::Straight;
  s.compact = project.strategy == Strategy::Compact;
  s.distribution = distributionOf(project);
  s.lift = project.handlingLift.value_or(0);
  return s;
}

// The row's allowed orientations in the order the pass tries them: a roll's
// lying along X (pass 1) or along Y (other passes but 0) first.
inline std::vector<OrientedSize> passOrientations(const CargoItem& row, int pass) {
  std::vector<OrientedSize> orientations = allowedOrientations(row);
  if (isRollRow(row) && pass != 0) {
    const Axis lying = pass == 1 ? Axis::X : Axis::Y;
    std::stable_partition(orientations.begin(), orientations.end(),
                          [&](const OrientedSize& o) { return o.cylinderAxis == lying; });
  }
  return orientations;
}

// The three size tests of an orientation against a body: its length, and its
// width and height through the door as well.
inline bool passesSizeTests(const OrientedSize& o, const Equipment& body) {
  return !(o.length > body.length + kEpsilon || o.width > std::min(body.width, body.doorWidth) + kEpsilon ||
           o.height > std::min(body.height, body.doorHeight) + kEpsilon);
}

// How full the vehicle would be with one more unit of the row: by volume, by
// mass or both, as the distribution asks.
inline double fillWith(Distribution distribution, double volumeSum, double massSum, double rowVolume, double rowMass,
                       const Equipment& body) {
  const double fv = (volumeSum + rowVolume) / (body.length * body.width * body.height / 1'000'000);
  const double fm = (massSum + rowMass) / body.payload;
  return distribution == Distribution::Weight ? fm : distribution == Distribution::Combined ? (fv + fm) / 2 : fv;
}

// The weight of a centimetre of height under "compact": pass 2 stacks
// before it goes deeper.
inline double heightWeight(int pass) { return pass == 2 ? 0.2 : 2.0; }

// The greedy pass reads its number only through the row order, each row's
// orientations in their order and the weight of height: two numbers that
// agree in all three give the same pass.
inline bool passesAlike(const Project& project, int a, int b) {
  if (heightWeight(a) != heightWeight(b)) return false;
  const std::vector<CargoItem> first = passOrder(project, a, nullptr), second = passOrder(project, b, nullptr);
  if (first.size() != second.size()) return false;
  for (std::size_t i = 0; i < first.size(); ++i) {
    if (first[i].id != second[i].id || passOrientations(first[i], a) != passOrientations(first[i], b)) return false;
  }
  return true;
}

// "compact" fills the vehicles in order, each from the closed end, low
// before high, then from the Y = 0 wall; "balanced" takes the vehicle that
// is least full with the unit first, then the position the same way.
inline double candidateScore(bool compact, std::size_t vehicle, double fill, double heightWeight, double bodyLength,
                             double x, double y, double z) {
  return compact ? static_cast<double>(vehicle) * 10'000'000 + x * 100 + z * heightWeight + y * 0.1
                 : fill * 1'000'000'000 + x * 100 / bodyLength + z * 2 + y * 0.05;
}

// The end of a pass: each vehicle's units (`units` of each element) get
// their steps, then join `out` vehicle by vehicle. A loading order that
// cannot be built refuses the pass.
template <class Vehicle>
void stepAndCollect(std::vector<Vehicle>& vehicles, const RowsById& rows, const Project& project,
                    const Checkpoint& checkpoint, std::vector<Placement>& out) {
  for (std::size_t v = 0; v < vehicles.size(); ++v) {
    if (auto failure = buildLoadingOrder(vehicles[v].units, rows, project, v, checkpoint)) {
      throw PackingRefused({*failure});
    }
    for (Placement& p : vehicles[v].units) out.push_back(std::move(p));
  }
}

// One row of a pass that another pass of the same number already ran: the
// construction's copy differs from the project in that row alone, in ways
// that only change the order in which its orientations are tried. Up to the
// row the two passes meet the same layout; when each of its units goes
// where the known pass put it (or stays out as there), they meet the same
// layout after it too, and end alike.
// The first `replayedRows` rows of the pass order are rows the known pass
// met in the same order and with the same data, before the watched one:
// the pass is deterministic, so their units go where the known pass put
// them (or stay out as there), and the pass takes them from it unsearched.
class RepeatedRow {
 public:
  RepeatedRow(std::string rowId, const PassResult& known, std::size_t replayedRows = 0)
      : rowId(std::move(rowId)), replayedRows(replayedRows) {
    for (const Placement& p : known.placements) {
      if (p.cargoId == this->rowId) placed_.emplace(p.instance, &p);
      if (replayedRows > 0) known_.emplace(std::pair{std::string_view(p.cargoId), p.instance}, &p);
    }
    for (const UnplacedUnit& u : known.unplaced) {
      if (u.cargoId == this->rowId) unplaced_.insert(u.instance);
      if (replayedRows > 0) knownUnplaced_.emplace(std::pair{std::string_view(u.cargoId), u.instance}, &u);
    }
  }
  const std::string rowId;
  const std::size_t replayedRows;
  // p as the pass places it, before its step is known.
  bool placedAlike(const Placement& p) const {
    const auto it = placed_.find(p.instance);
    if (it == placed_.end()) return false;
    Placement known = *it->second;
    known.step = p.step;
    return known == p;
  }
  bool unplacedAlike(std::int64_t instance) const { return unplaced_.count(instance) != 0; }
  // Where the known pass put a unit (its step aside), or nullptr when it left it over.
  const Placement* knownPlacement(std::string_view cargoId, std::int64_t instance) const {
    const auto it = known_.find(std::pair{cargoId, instance});
    return it == known_.end() ? nullptr : it->second;
  }
  // The known pass's entry for a unit it left over; every unit it did not
  // place has one.
  const UnplacedUnit& knownUnplaced(std::string_view cargoId, std::int64_t instance) const {
    return *knownUnplaced_.at(std::pair{cargoId, instance});
  }

 private:
  using UnitKey = std::pair<std::string_view, std::int64_t>;
  std::map<std::int64_t, const Placement*> placed_;
  std::set<std::int64_t> unplaced_;
  std::map<UnitKey, const Placement*> known_;
  std::map<UnitKey, const UnplacedUnit*> knownUnplaced_;
};

// When a construction's pass can stop before its end: it cannot beat the
// kept plan once it repeats a known pass or leaves too many units over.
struct PassCutoff {
  const RepeatedRow* repeated = nullptr;
  std::size_t maxUnplaced = std::numeric_limits<std::size_t>::max();
};

// greedyPass, or nothing as soon as the pass meets its cutoff.
std::optional<PassResult> greedyPassWithCutoff(const Project& project, int pass,
                                               const std::vector<std::string>* rowOrder,
                                               const Checkpoint& checkpoint, const PassCutoff& cutoff);

}  // namespace qb::engine::packing_detail
