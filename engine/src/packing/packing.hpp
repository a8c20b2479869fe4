#pragma once
// The packing folder: making a plan. The general packer with its passes and
// run (packing.hpp, packing.cpp), the greedy pass it runs (fast.cpp) over the
// reckoning it shares with its plain form (pass.hpp), the candidate positions
// (candidate_points.cpp, kept up to date in candidates.hpp), what the pass
// keeps per vehicle (vehicle.hpp), the completion of a run that left units
// over (completion.hpp), the closed-form grid solver for one row of identical
// boxes (grid_solver.hpp), and the loading order of a vehicle with its
// straight-feed test (loading_order.hpp, in parts for the packer in
// straight_feed.hpp).
//
// The general packer: a greedy extreme-point packer over all vehicles and
// allowed orientations, its passes and the candidate generator.
#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "geometry/geometry.hpp"
#include "packing/grid_solver.hpp"
#include "text/messages.hpp"
#include "geometry/orientation.hpp"
#include "records/records.hpp"

namespace qb::engine {

// Called while a run works; a throw from it ends the run (cancellation).
using Checkpoint = std::function<void()>;

struct CandidateSettings {
  bool floorFirst = true;
  double wallClearance = 0;
  double doorClearance = 0;
  bool straight = false;  // straight loading: the door edges are candidates too
};

// Corner positions worth trying for a unit of `row` in orientation `size`
// among the placed units of one vehicle: cradles between lying rolls, tops
// of stackable units, rings round standing cylinders, then the floor grid of
// the walls' and the units' edges. Inside the body, free of repeats (at
// 0.001 cm), sorted by level first in floor-first mode and by depth first
// otherwise. Ties between candidates are decided by this order.
std::vector<Point3> candidatePoints(const OrientedSize& size, const CargoItem& row, const Equipment& body,
                                    std::span<const Placement> units, const RowsById& rows,
                                    const CandidateSettings& settings, const Checkpoint& checkpoint = {});

// ---- the packer -----------------------------------------------------------------

// A refused run: the messages, whose source texts (rendered ones in English)
// joined by line breaks are what().
class PackingRefused : public std::runtime_error {
 public:
  explicit PackingRefused(std::vector<Message> messages);
  const std::vector<Message>& messages() const noexcept { return messages_; }

 private:
  std::vector<Message> messages_;
};

struct PassResult {
  std::vector<Placement> placements;  // vehicle by vehicle, each in step order
  std::vector<UnplacedUnit> unplaced;  // in the order they were met
  friend bool operator==(const PassResult&, const PassResult&) = default;
};

// The cargo rows in the order pass `pass` (0..5) takes them: unloading group
// first (rows that leave first are loaded last), then the list order, the
// given row order or the pass's key. Stable.
std::vector<CargoItem> passOrder(const Project& project, int pass, const std::vector<std::string>* rowOrder);

// One greedy pass: every unit to its best candidate over the vehicles and
// orientations, then the loading order of each vehicle. Throws
// PackingRefused when a loading order cannot be built.
PassResult greedyPass(const Project& project, int pass, const std::vector<std::string>* rowOrder,
                      const Checkpoint& checkpoint = {});

// Moves equal units and shifts each vehicle's load towards the body centre
// (x and y) where every unit still fits; then new steps, the list order kept.
void balancePass(const Project& project, std::vector<Placement>& placements);

struct PackOptions {
  Checkpoint checkpoint;  // a throw from it ends the run
  MonotonicClock clock;   // for `duration`; none gives 0
  // Constructions the completion has tried so far (it runs only when the
  // passes leave units over).
  std::function<void(std::int64_t)> progress;
  bool completion = true;  // false: the passes alone, for comparisons
};

// One pass with no retries; above 500 units only a verified grid plan.
Plan packSinglePass(const Project& project, int pass, const std::vector<std::string>* rowOrder,
                    const PackOptions& options = {});

// The plan of a project: a verified grid plan for a large uniform row, else
// pass 0 and, while units are left over, the other passes, keeping the best;
// units still left over then send the completion through other
// constructions of the project, within a budget of work.
// Throws PackingRefused on an invalid project and above 500 units without a
// grid plan.
Plan packProject(const Project& project, const PackOptions& options = {});

// "pack.project" {"project", "completion"?} → {"plan"} or {"messages": [...]};
// `progress` hears the completion's constructions as they are tried;
// "completion": false asks for the passes alone (the benchmarks' baseline).
std::string packProjectOperation(std::string_view request_json,
                                 const std::function<void(std::int64_t)>& progress = {});

}  // namespace qb::engine
