// The axle optimiser: stack shifts and swaps along X, each kept only when the
// plan stays valid and nothing but the axle score changes for the worse.
#include "operation_request.hpp"
#include "search/axles_optimizer.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>
#include <utility>

#include "records/fingerprint.hpp"
#include "geometry/geometry.hpp"
#include "packing/loading_order.hpp"
#include "records/json.hpp"
#include "text/text.hpp"
#include "analysis/validation.hpp"
#include "analysis/verifier.hpp"
#include "geometry/detail.hpp"

namespace qb::engine {

using operation_request::parseObjectRequest;
namespace {

// One slack serves three scales: lengths along X, loads in kilograms and the height of the centre
// of mass.
constexpr double kTolerance = 0.001;
constexpr double kDefaultAttempts = 360;
constexpr double kDefaultTimeMs = 6000;
constexpr int kRounds = 2;
constexpr int kEvenShifts = 16;  // 17 shifts from lowest to highest

// Six decimals. Shifted positions go through this so repeated moves do not pile up floating-point
// residue, and shifts that differ only beyond the sixth decimal share one key.
double roundMicro(double x) { return text::jsRound(x * 1000000) / 1000000; }

// The value is floored and clamped before the cast, so a huge request cannot overflow the integer.
// 0.5 floors to 0 and becomes 1, 7.9 becomes 7, 2500 becomes 1000.
std::int64_t attemptBudget(const std::optional<double>& asked) {
  if (!asked || !text::isFinite(*asked)) return static_cast<std::int64_t>(kDefaultAttempts);
  return static_cast<std::int64_t>(std::clamp(text::floorExact(*asked), 1.0, 1000.0));
}

// An infinite request gets the default 6000, not the upper bound; a finite one is clamped, so 10
// becomes 50.
double timeBudget(const std::optional<double>& asked) {
  if (!asked || !text::isFinite(*asked)) return kDefaultTimeMs;
  return std::clamp(*asked, 50.0, 15000.0);
}

// The part of a layout's quality that a move must not worsen.
struct QualityFigures {
  std::int64_t blocked = 0, pressure = 0, tipping = 0;
  std::optional<double> centerHeight;
};

QualityFigures figuresOf(const LayoutQuality& q) {
  QualityFigures f;
  f.blocked = q.loadingBlocked;
  // Issues are counted one by one, so two tipping issues weigh more than one; other codes do not
  // affect the verdict.
  for (const QualityIssue& issue : q.issues) {
    if (issue.code == "pressure") ++f.pressure;
    if (issue.code == "tipping") ++f.tipping;
  }
  f.centerHeight = q.centerHeight;
  return f;
}

// Counts are compared exactly, the centre height with slack: against a reference of 1.2, a height
// of 1.2005 passes and 1.202 fails. When either height is unknown, the height is not judged.
bool noWorse(const QualityFigures& q, const QualityFigures& reference) {
  if (q.blocked > reference.blocked || q.pressure > reference.pressure || q.tipping > reference.tipping) return false;
  if (q.centerHeight && reference.centerHeight && *q.centerHeight > *reference.centerHeight + kTolerance) return false;
  return true;
}

// The pointer leads into r.rows, so it must not be used once that vector is replaced.
const AxleLoadRow* rowWithKey(const AxleLoadResult& r, std::string_view key) {
  for (const AxleLoadRow& row : r.rows) {
    if (row.key == key) return &row;
  }
  return nullptr;
}

// No new uplift and no new overload against the plan the run started from.
bool rowsNoWorse(const std::vector<AxleLoadResult>& results, const std::vector<AxleLoadResult>& baseline) {
  for (std::size_t v = 0; v < results.size(); ++v) {
    for (const AxleLoadRow& row : results[v].rows) {
      const AxleLoadRow* base = rowWithKey(baseline[v], row.key);
      // A row can be judged only when its load is known both now and at the start.
      if (!row.loadKg || base == nullptr || !base->loadKg) continue;
      const double load = *row.loadKg;
      const double was = *base->loadKg;
      // Uplift already present may stay or shrink: from -50, a load of -40 passes and -60 fails.
      // From a start of 100, a load of -5 fails as new uplift.
      if (load < -kTolerance && load < std::min(0.0, was) - kTolerance) return false;
      // The ceiling is the limit or the starting load, whichever is higher. With a limit of 8000
      // and a start of 8200, 8100 passes and 8300 fails.
      if (row.limitKg && load > std::max(*row.limitKg, was) + kTolerance) return false;
    }
  }
  return true;
}

// A stack: plan indices of its units in plan order, and whether one is pinned.
struct Stack {
  // Not empty: stacksOf creates a stack only when it has a unit to put in it, and extentOf relies
  // on front().
  std::vector<std::size_t> units;
  // One pinned unit holds the whole stack in place, because a stack moves only as a unit.
  bool pinned = false;
};

struct Extent {
  double start = 0, end = 0;
};

// Greedy search from the given plan. working_, best_ and bestResults_ describe the same last
// accepted plan and change together, while baseline_ and reference_ stay those of the starting
// plan. Project and options are held by reference and must outlive the object.
class Optimizer {
 public:
  Optimizer(const Project& project, const Plan& current, const AxleOptimizeOptions& options,
            std::vector<AxleLoadResult> baseline, AxleScore baselineScore, double started)
      : project_(project),
        options_(options),
        rows_(project.cargo),
        working_(current),
        baseline_(std::move(baseline)),
        best_(baselineScore),
        bestResults_(baseline_),
        maxAttempts_(attemptBudget(options.maxAttempts)),
        maxTimeMs_(timeBudget(options.maxTimeMs)),
        started_(started) {
    // Measured with the same yardstick that later judges the moves, so the two sets of figures are
    // comparable.
    reference_ = figuresOf(quality(current));
    if (project.fixedPlacements) {
      for (const Placement& pin : *project.fixedPlacements) pinnedIds_.push_back(pin.unitId);
      // pinned() does a binary search, which needs this order.
      std::sort(pinnedIds_.begin(), pinnedIds_.end());
    }
    rowOf_.reserve(working_.placements.size());
    // Row pointers are looked up once per plan index. That stays correct because moves change only
    // x and step, never the order or number of placements.
    for (const Placement& p : working_.placements) rowOf_.push_back(rows_.find(p.cargoId));
  }

  void run() {
    const std::size_t vehicles = static_cast<std::size_t>(vehicleCount(project_));
    // The second round rebuilds the stacks from the positions the first one left, so a shift
    // refused earlier can succeed once its neighbours have moved.
    for (int round = 0; round < kRounds && budgetAllows(); ++round) {
      for (std::size_t v = 0; v < vehicles && budgetAllows(); ++v) {
        // balanceVehicle dereferences the axle model without a test, so vehicles lacking one must
        // be passed over here.
        if (!containerAt(project_, v).axles || !axleScore(bestResults_[v])) continue;
        balanceVehicle(v);
      }
    }
  }

  std::int64_t attempts() const { return attempts_; }
  double elapsed() const { return options_.clock ? options_.clock() - started_ : 0; }
  const AxleScore& best() const { return best_; }
  const Plan& working() const { return working_; }
  const std::vector<AxleLoadResult>& bestResults() const { return bestResults_; }

 private:
  // Time is looked at between moves, so a move already under way may finish past the limit.
  // Without a clock elapsed() is 0 and only the attempts count.
  bool budgetAllows() const { return attempts_ < maxAttempts_ && elapsed() < maxTimeMs_; }

  LayoutQuality quality(const Plan& plan) const {
    return options_.quality ? options_.quality(project_, plan) : layoutQuality(project_, plan);
  }

  bool pinned(const std::string& unitId) const {
    return std::binary_search(pinnedIds_.begin(), pinnedIds_.end(), unitId);
  }

  // Units with no cargo row or no weight add nothing; a total of 0 makes balanceVehicle leave out
  // the calculated shift.
  double massOf(const Stack& s) const {
    double m = 0;
    for (const std::size_t i : s.units) m += rowOf_[i] != nullptr ? rowOf_[i]->weight.value_or(0) : 0;
    return m;
  }

  // Read from working_ at each call, so the result includes moves already kept.
  Extent extentOf(const Stack& s) const {
    Extent e{working_.placements[s.units.front()].x,
             working_.placements[s.units.front()].x + working_.placements[s.units.front()].length};
    for (const std::size_t i : s.units) {
      const Placement& p = working_.placements[i];
      e.start = std::min(e.start, p.x);
      e.end = std::max(e.end, p.x + p.length);
    }
    return e;
  }

  // Units joined with their supporters; classes in plan order, ordered by
  // the id of their first unit.
  std::vector<Stack> stacksOf(std::size_t vehicle) const {
    // Three parallel lists over this vehicle's units: plan index, placement and cargo row.
    // Supporter numbers refer to positions in these lists, and index leads back to the plan.
    std::vector<std::size_t> index;
    std::vector<Placement> units;
    std::vector<const CargoItem*> rowOf;
    for (std::size_t i = 0; i < working_.placements.size(); ++i) {
      if (working_.placements[i].container != static_cast<std::int64_t>(vehicle)) continue;
      index.push_back(i);
      units.push_back(working_.placements[i]);
      rowOf.push_back(rowOf_[i] != nullptr ? rowOf_[i] : &geometry_detail::missingRow());
    }
    const std::size_t n = units.size();
    std::vector<std::size_t> parent(n);
    std::iota(parent.begin(), parent.end(), std::size_t{0});
    // Union-find lookup that shortens the chain as it walks, keeping later lookups short.
    const auto find = [&](std::size_t a) {
      while (parent[a] != a) a = parent[a] = parent[parent[a]];
      return a;
    };
    const std::vector<Supporters> supporters =
        geometry_detail::supportersOfAll(geometry_detail::UnitList{units}, rowOf, rows_);
    for (std::size_t i = 0; i < n; ++i) {
      for (const std::size_t s : supporters[i]) {
        const std::size_t a = find(i), b = find(s);
        // The smaller position becomes the root. If unit 3 rests on units 0 and 1, first 3 joins
        // 0, then 1 joins 0, and the three form one stack.
        if (a != b) parent[std::max(a, b)] = std::min(a, b);
      }
    }
    std::vector<Stack> stacks;
    // The value n means that the root has no stack yet, since valid stack numbers are below n.
    std::vector<std::size_t> stackOfRoot(n, n);
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t root = find(i);
      if (stackOfRoot[root] == n) {
        stackOfRoot[root] = stacks.size();
        stacks.emplace_back();
      }
      Stack& s = stacks[stackOfRoot[root]];
      s.units.push_back(index[i]);
      s.pinned = s.pinned || pinned(units[i].unitId);
    }
    std::stable_sort(stacks.begin(), stacks.end(), [&](const Stack& a, const Stack& b) {
      return text::lessUtf16(working_.placements[a.units.front()].unitId, working_.placements[b.units.front()].unitId);
    });
    return stacks;
  }

  // Stack membership is settled once for this pass, while extents are read afresh. For each
  // unpinned stack the shifts come first, then swaps with later stacks. A kept shift does not end
  // the loop: later ones must beat the new best.
  void balanceVehicle(std::size_t v) {
    std::vector<Stack> stacks = stacksOf(v);
    const Equipment& body = containerAt(project_, v);
    const AxleModel& model = *body.axles;
    const double wall = clearancesOf(project_).wall;
    for (std::size_t k = 0; k < stacks.size() && budgetAllows(); ++k) {
      const Stack& stack = stacks[k];
      if (stack.pinned) continue;
      const Extent e = extentOf(stack);
      // The range that keeps the stack between the walls. In a body 13.6 long with wall clearance
      // 0.05, a stack from 2.0 to 3.2 may shift from -1.95 to 10.35.
      const double lowest = wall - e.start;
      const double highest = body.length - wall - e.end;
      std::vector<double> shifts;
      const double m = massOf(stack);
      // This reference and the front row are used only before the first move, because a kept move
      // replaces bestResults_ and leaves both dangling.
      const AxleLoadResult& now = bestResults_[v];
      const AxleLoadRow* front = rowWithKey(now, "front");
      if (m > 0 && model.frontLimit && model.rearLimit && front != nullptr && front->loadKg && now.grossMass) {
        // The front's share of the gross mass, in proportion to the two limits. With 18000 gross
        // and limits of 8000 and 16000, it is 6000.
        const double share = *now.grossMass * *model.frontLimit / (*model.frontLimit + *model.rearLimit);
        // Moving mass m by d transfers m * d / support distance between the supports, solved here
        // for d. With 7000 in front, a share of 6000, supports 6 apart and a stack of 1000, the
        // shift is 1000 * 6 / 1000 = 6.
        shifts.push_back((*front->loadKg - share) * (*model.rearSupportX - *model.frontSupportX) / m);
      }
      shifts.push_back(lowest);
      shifts.push_back(highest);
      // The first and last of these repeat lowest and highest; the tried list drops them.
      for (int i = 0; i <= kEvenShifts; ++i) shifts.push_back(lowest + (highest - lowest) * i / kEvenShifts);
      for (const Stack& other : stacks) {
        const Extent o = extentOf(other);
        // Places the stack one gap before or after another. If the other starts at 5.0, the gap is
        // 0.02 and this stack ends at 3.2, the shift is 1.78 and the new end 4.98.
        shifts.push_back(o.start - body.gap - e.end);
        shifts.push_back(o.end + body.gap - e.start);
      }
      // Positions the shifts are measured from.
      std::vector<double> origin;
      origin.reserve(stack.units.size());
      for (const std::size_t i : stack.units) origin.push_back(working_.placements[i].x);
      std::vector<double> tried;
      for (const double s : shifts) {
        if (!budgetAllows()) return;
        const double key = roundMicro(s);
        if (std::find(tried.begin(), tried.end(), key) != tried.end()) continue;
        // Leaves out shifts too small to matter and those that would cross a wall clearance,
        // before they cost an attempt.
        if (std::abs(s) < kTolerance || s < lowest - kTolerance || s > highest + kTolerance) continue;
        tried.push_back(key);
        std::vector<Shift> move;
        move.reserve(stack.units.size());
        for (std::size_t u = 0; u < stack.units.size(); ++u) {
          const std::size_t i = stack.units[u];
          // Shifts count from the original position, but the stack may have moved since. A unit
          // from 2.0 now at 3.0, asked for -0.5, must reach 1.5, so it moves by -1.5.
          move.push_back({i, origin[u] + s - working_.placements[i].x, 0});
        }
        tryMove(move);
      }
      // Starting after k offers each pair once per pass.
      for (std::size_t j = k + 1; j < stacks.size() && budgetAllows(); ++j) {
        if (stacks[j].pinned) continue;
        const Extent a = extentOf(stack);
        const Extent b = extentOf(stacks[j]);
        // Only stacks of equal length fit each other's place without disturbing the neighbours
        // along X.
        if (std::abs((a.end - a.start) - (b.end - b.start)) > kTolerance) continue;
        // With starts at 2.0 and 8.0, the first stack moves by 6 and the second by -6. Separate
        // groups let collides() test the two against each other.
        const double d = b.start - a.start;
        std::vector<Shift> move;
        for (const std::size_t i : stack.units) move.push_back({i, d, 0});
        for (const std::size_t i : stacks[j].units) move.push_back({i, -d, 1});
        tryMove(move);
      }
    }
  }

  struct Shift {
    std::size_t index;  // in the plan
    double by;
    int group;  // units of one group keep their relative places
  };

  // One move; true when kept.
  bool tryMove(const std::vector<Shift>& move) {
    if (!budgetAllows()) return false;
    // Counted before the move is judged, so refused moves use up the budget too.
    ++attempts_;
    if (options_.progress && (attempts_ == 1 || attempts_ % 20 == 0)) options_.progress(attempts_);
    return options_.fullRecompute ? tryMoveFully(move) : tryMoveIncrementally(move);
  }

  std::vector<std::size_t> touchedVehicles(const Plan& plan, const std::vector<Shift>& move) const {
    std::vector<std::size_t> out;
    for (const Shift& s : move) out.push_back(static_cast<std::size_t>(plan.placements[s.index].container));
    // Sorted and without duplicates: each vehicle is recalculated once, and the binary search in
    // tryMoveIncrementally depends on the order.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }

  // New steps of one vehicle, written into the plan in place: by straight
  // feed in straight loading, else supports first. The verifier still judges
  // the moved plan.
  bool reorder(Plan& plan, std::size_t vehicle) const {
    std::vector<Placement> units;
    // The views point at ids inside the plan, which stay valid because only steps are written
    // below.
    std::vector<std::pair<std::string_view, std::size_t>> byId;
    for (std::size_t i = 0; i < plan.placements.size(); ++i) {
      if (plan.placements[i].container != static_cast<std::int64_t>(vehicle)) continue;
      units.push_back(plan.placements[i]);
      byId.emplace_back(plan.placements[i].unitId, i);
    }
    // A set result means no order was found; the plan has not been touched by then.
    if (buildLoadingOrder(units, rows_, project_, vehicle)) return false;
    std::sort(byId.begin(), byId.end());
    for (const Placement& p : units) {
      // Steps are matched by id, so the order in which units come back does not matter. A miss is
      // not checked for: the ids must still be those collected above.
      const auto it = std::lower_bound(byId.begin(), byId.end(), std::string_view(p.unitId),
                                       [](const auto& e, std::string_view id) { return e.first < id; });
      plan.placements[it->second].step = p.step;
    }
    return true;
  }

  bool acceptable(const std::optional<AxleScore>& score, const std::vector<AxleLoadResult>& results) const {
    // The score must beat the last accepted plan, but single rows are held to the starting plan,
    // so a row may give back part of an earlier gain.
    return score && axleScoreBetter(*score, best_) && rowsNoWorse(results, baseline_);
  }

  // A moved unit overlapping a unit that moved otherwise: the verifier's
  // placement test refuses it whatever the spacing, so the order and the
  // verification need not be tried.
  bool collides(const std::vector<Shift>& move) const {
    // The test compares each moved unit with the whole plan, so above this size it is skipped and
    // the verifier decides alone.
    if (working_.placements.size() > static_cast<std::size_t>(kPlanningLimits.maxGeneralSolverUnits)) return false;
    // Units that stay put keep -1. Positions are read from working_, so the shifts must be written
    // there before this runs.
    std::vector<int> groupOf(working_.placements.size(), -1);
    for (const Shift& s : move) groupOf[s.index] = s.group;
    for (const Shift& s : move) {
      const Placement& a = working_.placements[s.index];
      const CargoItem& rowA = rowOf_[s.index] != nullptr ? *rowOf_[s.index] : geometry_detail::missingRow();
      for (std::size_t i = 0; i < working_.placements.size(); ++i) {
        const Placement& b = working_.placements[i];
        if (groupOf[i] == s.group || b.container != a.container) continue;
        if (groupOf[i] >= 0 && i < s.index) continue;  // pair already seen from the other side
        const CargoItem& rowB = rowOf_[i] != nullptr ? *rowOf_[i] : geometry_detail::missingRow();
        // Spacing 0 reports real overlap only; clearances are left to the verifier.
        if (unitsCollide(a, rowA, b, rowB, 0)) return true;
      }
    }
    return false;
  }

  // Changes working_ in place and undoes it on refusal, which avoids copying the plan for each
  // move. The axle score and the overlap test run first, so many moves end before the loading
  // order, verification and quality are worked out.
  bool tryMoveIncrementally(const std::vector<Shift>& move) {
    const std::vector<std::size_t> touched = touchedVehicles(working_, move);
    // What the move changes, to put back on refusal.
    struct Saved {
      std::size_t index;
      double x;
      std::int64_t step;
    };
    std::vector<Saved> saved;
    for (std::size_t i = 0; i < working_.placements.size(); ++i) {
      const Placement& p = working_.placements[i];
      // All units of a touched vehicle are saved, not just the moved ones, because reorder()
      // rewrites the steps of the whole vehicle.
      if (std::binary_search(touched.begin(), touched.end(), static_cast<std::size_t>(p.container))) {
        saved.push_back({i, p.x, p.step});
      }
    }
    const auto restore = [&] {
      for (const Saved& s : saved) {
        working_.placements[s.index].x = s.x;
        working_.placements[s.index].step = s.step;
      }
      // Returning false lets each refusal below undo and leave in one statement.
      return false;
    };
    for (const Shift& s : move) {
      Placement& p = working_.placements[s.index];
      p.x = roundMicro(p.x + s.by);
    }
    std::vector<AxleLoadResult> results = bestResults_;
    // Other vehicles keep their known results, since a shift cannot alter their load.
    for (const std::size_t v : touched) results[v] = axleLoadsOfCurrentPlan(project_, working_, v, rows_);
    const std::optional<AxleScore> score = axlePlanScore(results);
    if (!acceptable(score, results)) return restore();
    if (collides(move)) return restore();
    for (const std::size_t v : touched) {
      if (!reorder(working_, v)) return restore();
    }
    if (!verifyPlan(project_, working_)) return restore();
    if (!noWorse(figuresOf(quality(working_)), reference_)) return restore();
    // working_ already holds the accepted plan, so only its score and loads remain to be updated.
    best_ = *score;
    bestResults_ = std::move(results);
    return true;
  }

  // Works on a copy, so a refusal needs no undoing. The order and the verification come before the
  // score here, and there is no separate overlap test because verifyPlan covers it.
  bool tryMoveFully(const std::vector<Shift>& move) {
    Plan plan = working_;
    for (const Shift& s : move) {
      Placement& p = plan.placements[s.index];
      p.x = roundMicro(p.x + s.by);
    }
    for (const std::size_t v : touchedVehicles(plan, move)) {
      if (!reorder(plan, v)) return false;
    }
    if (!verifyPlan(project_, plan)) return false;
    std::vector<AxleLoadResult> results;
    for (std::size_t v = 0; v < baseline_.size(); ++v) results.push_back(axleLoads(project_, &plan, static_cast<double>(v)));
    const std::optional<AxleScore> score = axlePlanScore(results);
    if (!acceptable(score, results)) return false;
    if (!noWorse(figuresOf(quality(plan)), reference_)) return false;
    working_ = std::move(plan);
    best_ = *score;
    bestResults_ = std::move(results);
    return true;
  }

  const Project& project_;
  const AxleOptimizeOptions& options_;
  RowsById rows_;
  // A copy of its own, so the caller's plan is never altered.
  Plan working_;
  // Must stay declared before bestResults_, which the constructor initialises from it.
  std::vector<AxleLoadResult> baseline_;
  AxleScore best_;
  std::vector<AxleLoadResult> bestResults_;
  std::int64_t maxAttempts_;
  double maxTimeMs_;
  double started_;
  std::int64_t attempts_ = 0;
  QualityFigures reference_;
  std::vector<std::string> pinnedIds_;
  std::vector<const CargoItem*> rowOf_;  // per plan index
};

}  // namespace

AxleOptimization optimizeAxles(const Project& project, const Plan* current, const AxleOptimizeOptions& options) {
  // Taken before validation and the baseline loads, so both count towards the duration and the
  // time budget.
  const double started = options.clock ? options.clock() : 0;
  AxleOptimization result;
  result.fingerprint = planFingerprint(project);
  const std::size_t vehicles = static_cast<std::size_t>(std::max<std::int64_t>(0, vehicleCount(project)));
  const bool valid = validateProject(project).empty();
  // The plan is verified only when it exists and the project itself is valid.
  const bool verified = valid && current != nullptr && verifyPlan(project, *current);
  if (verified && !options.fullRecompute) {
    // Validated and current: every model is valid, so the per-vehicle
    // checks of axleLoads need not run again for each vehicle.
    const RowsById rows(project.cargo);
    for (std::size_t v = 0; v < vehicles; ++v) result.baseline.push_back(axleLoadsOfCurrentPlan(project, *current, v, rows));
  } else {
    // Loads are filled in even when the plan is missing or outdated, so a refusal still carries
    // one result per vehicle.
    for (std::size_t v = 0; v < vehicles; ++v) result.baseline.push_back(axleLoads(project, current, static_cast<double>(v)));
  }
  if (!verified) {
    result.reason = Message{MessageId::PlanNotCurrent, {}};
    return result;
  }
  const std::optional<AxleScore> baselineScore = axlePlanScore(result.baseline);
  if (!baselineScore) {
    result.reason = Message{MessageId::AxleOptimizerNeedsModel, {}};
    return result;
  }
  // The baseline is passed as a copy, because the answer keeps its own.
  Optimizer optimizer(project, *current, options, result.baseline, *baselineScore, started);
  optimizer.run();
  result.attempts = optimizer.attempts();
  // If no move was kept, best() is still the starting score and the answer gives a reason in place
  // of a candidate.
  if (axleScoreBetter(optimizer.best(), *baselineScore)) {
    result.candidates.push_back(AxleCandidate{"axle-balanced", MessageId::AxleOptimizerCandidateTitle,
                                              optimizer.working(), optimizer.bestResults()});
  } else {
    result.reason = Message{MessageId::AxleOptimizerNoImprovement, {}};
  }
  result.duration = options.clock ? options.clock() - started : 0;
  // Gives the final total, which may repeat the last number reported, for example after exactly 40
  // moves. Refusals above return without any report.
  if (options.progress) options.progress(result.attempts);
  return result;
}

json::Value toJson(const AxleOptimization& o) {
  json::Object out;
  out.set("fingerprint", o.fingerprint);
  json::Array baseline;
  for (const AxleLoadResult& r : o.baseline) baseline.push_back(toJson(r));
  out.set("baseline", std::move(baseline));
  json::Array candidates;
  for (const AxleCandidate& c : o.candidates) {
    json::Object item;
    item.set("id", c.id);
    item.set("title", toJson(Message{c.title, {}}));
    item.set("plan", toJson(c.plan));
    json::Array axles;
    for (const AxleLoadResult& r : c.axles) axles.push_back(toJson(r));
    item.set("axles", std::move(axles));
    candidates.push_back(std::move(item));
  }
  out.set("candidates", std::move(candidates));
  out.set("attempts", o.attempts);
  out.set("duration", o.duration);
  // The member is present in either case, as null when a candidate was found.
  out.set("reason", o.reason ? toJson(*o.reason) : json::Value(nullptr));
  return out;
}

namespace {

// An absent member leaves the default in force; one that is present but not a number is an error.
std::optional<double> numberMember(const json::Value& options, std::string_view key) {
  const json::Value* v = options.find(key);
  if (v == nullptr) return std::nullopt;
  const double* d = v->number();
  if (d == nullptr) throw std::runtime_error("options." + std::string(key) + " must be a number");
  return *d;
}

}  // namespace

std::string axlesOptimizeOperation(std::string_view request_json, const Progress& progress) {
  const json::Value request = parseObjectRequest(request_json);
  const json::Value* projectValue = request.find("project");
  // A missing project is an error, whereas one that is present but unreadable gets a normal answer
  // with a reason.
  if (projectValue == nullptr) throw std::runtime_error("request member missing: project");
  AxleOptimizeOptions options;
  if (const json::Value* o = request.find("options")) {
    if (!o->isObject()) throw std::runtime_error("options must be an object");
    options.maxAttempts = numberMember(*o, "maxAttempts");
    options.maxTimeMs = numberMember(*o, "maxTimeMs");
  }
  options.progress = progress;
  options.clock = steadyClock();
  const json::Value* currentValue = request.find("current");
  ReadResult<Project> project = readProject(*projectValue);
  if (!project) {
    // Not a project record: nothing to optimise; the loads say why per vehicle.
    AxleOptimization refused;
    refused.reason = Message{MessageId::PlanNotCurrent, {}};
    const json::Value* equipment = projectValue->find("equipment");
    const json::Value* count = equipment != nullptr ? equipment->find("count") : nullptr;
    // The record failed to read, so its count is checked here before the cast and the loop. A
    // count of 2.5 or 11 leaves the baseline empty.
    if (count != nullptr && count->number() != nullptr && text::isSafeInteger(*count->number()) &&
        *count->number() >= 1 && *count->number() <= 10) {
      for (int v = 0; v < static_cast<int>(*count->number()); ++v) {
        // Passes the raw JSON values, as there is no project record to work from.
        refused.baseline.push_back(axleLoads(*projectValue, currentValue, v));
      }
    }
    return canonicalJson(toJson(refused));
  }
  std::optional<Plan> current;
  if (currentValue != nullptr && !currentValue->isNull()) {
    // An unreadable plan is treated as absent, so optimizeAxles answers that the plan is not
    // current.
    if (ReadResult<Plan> read = readPlan(*currentValue)) current = std::move(read).value();
  }
  return canonicalJson(toJson(optimizeAxles(project.value(), current ? &*current : nullptr, options)));
}

}  // namespace qb::engine
