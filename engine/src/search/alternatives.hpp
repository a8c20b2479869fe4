#pragma once
// The search folder: looking for a better plan or setting by running the
// packer many times. The layout alternatives (alternatives.hpp), fleet
// selection over the transport catalogue (fleet.hpp) and the axle optimiser
// (axles_optimizer.hpp), each within a budget of attempts and time and
// reporting its progress through the entry's progress sink, and the palletizer
// that stacks rows onto pallets with the ordinary packer (pallets.hpp).
//
// The layout alternatives search: re-packs a project with other pass orders,
// shuffled row orders and partial ruin-and-recreate within a budget of
// attempts and time, and offers up to three plans, each better than the
// starting one under one criterion (lower centre of gravity, more usable
// floor, easier straight feed). Repeatable: the same input gives the same
// candidates while the time budget does not bind.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/api.hpp"
#include "packing/grid_solver.hpp"
#include "text/json.hpp"
#include "text/messages.hpp"
#include "analysis/quality.hpp"
#include "records/records.hpp"

namespace qb::engine {

struct AlternativeCandidate {
  std::string id;                // "current" or "trial-" and the attempt index
  std::optional<Message> title;  // set on the offered candidates
  Plan plan;                     // with the project's fingerprint
  LayoutQuality quality;
  friend bool operator==(const AlternativeCandidate&, const AlternativeCandidate&) = default;
};

struct LayoutAlternatives {
  std::string fingerprint;                       // of the project
  std::vector<AlternativeCandidate> candidates;  // 0 to 3, in criterion order
  std::int64_t attempts = 0;                     // attempts started
  double duration = 0;                           // ms by the options' clock
  LayoutQuality baseline;                        // of the plan the search started from
  friend bool operator==(const LayoutAlternatives&, const LayoutAlternatives&) = default;
};

struct AlternativesOptions {
  // Absent or NaN: the default. Attempts: 18, clamped to 1..40 and rounded
  // down; time: 12,000 ms, clamped to 50..60,000.
  std::optional<double> maxAttempts;
  std::optional<double> maxTimeMs;
  Progress progress;     // given the number of each attempt as it starts
  MonotonicClock clock;  // ms; none: the time budget never binds and duration is 0
};

inline constexpr std::int64_t kDefaultAlternativeAttempts = 18;
inline constexpr double kDefaultAlternativeTimeMs = 12000;

std::int64_t alternativeAttemptBudget(std::optional<double> maxAttempts);
double alternativeTimeBudget(std::optional<double> maxTimeMs);

// The search's random source: a linear congruential generator over 32-bit
// states, starting at 713; each draw is the new state / 2³².
class AlternativesRandom {
 public:
  double next() noexcept {
    state_ = state_ * 1664525u + 1013904223u;
    return static_cast<double>(state_) / 4294967296.0;
  }

 private:
  std::uint32_t state_ = 713;
};

// Criterion 0 lower centre, 1 more floor, 2 easier straight feed. Negative
// when a is better than b, 0 when equal (within 1e-7 element by element).
int compareQuality(const LayoutQuality& a, const LayoutQuality& b, int criterion);

// The layout of a plan as text: its placements sorted by unit id (code-unit
// order), each as [unitId, container, x, y, z, length, width, height,
// cylinderAxis, orientationCode]. Equal texts are the same layout.
std::string layoutSignature(const Plan& plan);

// Starts from `current` when it verifies for the project, else from
// packProject (whose PackingRefused ends the search). Never alters its inputs.
LayoutAlternatives searchAlternatives(const Project& project, const Plan* current,
                                      const AlternativesOptions& options = {});

// {fingerprint, candidates: [{id, title: {key}, plan, quality}], attempts,
// duration, baseline}.
json::Value toJson(const LayoutAlternatives& alternatives);

// "alternatives.search" {"project", "current"?, "options"?: {"maxAttempts"?,
// "maxTimeMs"?}} → the alternatives, progress per attempt; a refused base
// plan is the error answer with its messages joined by line breaks. A
// `current` that does not read as a plan counts as absent.
std::string alternativesSearchOperation(std::string_view request_json, const Progress& progress);

}  // namespace qb::engine
