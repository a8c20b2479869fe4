#pragma once
// The axle optimiser: looks for a plan with more even axle loads by shifting
// support-linked stacks of units along the body's length and by swapping
// stacks of equal length. A move is kept only when the plan still verifies,
// still has a straight-feed order in every touched vehicle, scores better on
// the axles and makes nothing else worse (no new uplift or overload against
// the plan given, no more blocked, pressure or tipping units, no higher
// centre of mass). Bounded by a move budget and a time budget; the same
// input gives the same result when the moves finish within the time.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/api.hpp"
#include "analysis/axles.hpp"
#include "packing/grid_solver.hpp"
#include "text/json.hpp"
#include "text/messages.hpp"
#include "analysis/quality.hpp"
#include "records/records.hpp"

namespace qb::engine {

struct AxleCandidate {
  std::string id;  // "axle-balanced"
  MessageId title = MessageId::AxleOptimizerCandidateTitle;
  Plan plan;
  std::vector<AxleLoadResult> axles;  // one per vehicle, for `plan`
  friend bool operator==(const AxleCandidate&, const AxleCandidate&) = default;
};

struct AxleOptimization {
  std::string fingerprint;                // planFingerprint of the project
  std::vector<AxleLoadResult> baseline;   // one per vehicle, for the plan given
  std::vector<AxleCandidate> candidates;  // empty or one
  std::int64_t attempts = 0;              // moves tried
  double duration = 0;                    // ms
  std::optional<Message> reason;          // when there is no candidate
  friend bool operator==(const AxleOptimization&, const AxleOptimization&) = default;
};

struct AxleOptimizeOptions {
  std::optional<double> maxAttempts;  // default 360; rounded down, 1..1000
  std::optional<double> maxTimeMs;    // default 6,000; 50..15,000
  Progress progress;                  // moves tried: on the first, every 20th and once at the end
  MonotonicClock clock;               // none: the time budget never runs out, duration 0
  // The yardstick of "nothing else worse"; none: layoutQuality.
  std::function<LayoutQuality(const Project&, const Plan&)> quality;
  // Recompute every figure of every vehicle for each move instead of
  // reusing what an untouched vehicle cannot change: the reference the
  // incremental run is checked against.
  bool fullRecompute = false;
};

// `current` nullptr: no plan (refused as not current).
AxleOptimization optimizeAxles(const Project& project, const Plan* current, const AxleOptimizeOptions& options = {});

json::Value toJson(const AxleOptimization& optimization);

// "axles.optimize" {"project", "current"?, "options"?: {"maxAttempts"?,
// "maxTimeMs"?}} → the optimisation, with the steady clock; reports moves
// through `progress`. A project value that does not read as a project (an
// invalid axle model, for one) gives no fingerprint (""), the loads of each
// vehicle as "axles.loads" gives them, and "Calculate an up-to-date plan
// first.".
std::string axlesOptimizeOperation(std::string_view request_json, const Progress& progress);

}  // namespace qb::engine
