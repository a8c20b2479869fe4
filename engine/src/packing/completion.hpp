#pragma once
// The packer's completion: when its passes leave units over, other
// constructions of the same project (turned footprints, lanes along the side
// walls, columns of equal boxes), each packed by the greedy pass and kept
// only when the plan verifier accepts it and it places more. Not part of the
// engine's API.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "packing/packing.hpp"

namespace qb::engine::packing_detail {

struct CompletionSettings {
  std::vector<int> passes;                              // the passes each construction is packed with
  const std::vector<std::string>* rowOrder = nullptr;   // as the passes were given it
  Checkpoint checkpoint;                                // a throw from it ends the run
  std::function<void(std::int64_t)> progress;           // constructions tried so far
  MonotonicClock clock;                                 // safety stop only; none: never
  // Work budget: constructions packed. 0: by the project's size.
  std::size_t maxAttempts = 0;
  // What greedyPass(project, pass, rowOrder) gave, by pass, for the passes
  // that ran and were not refused; a construction found to repeat one of
  // them is known not to win before its pass ends.
  const std::map<int, PassResult>* knownPasses = nullptr;
  // Off: every construction's pass runs to its end, the result the cutoffs
  // are checked against. `cutShort` counts the passes that stopped early.
  bool cutoffs = true;
  std::int64_t* cutShort = nullptr;
};

// The budget of constructions for a project of `units` units: the work of
// a few hundred thousand unit placements, so that the largest projects stay
// within their time.
std::size_t completionBudget(std::int64_t units);

// The kept result, or a construction that places more units (or as many
// with a larger placed volume), passes verifyPlan and, in floor-first mode,
// leaves no stacked unit that could stand on the floor. Deterministic: the
// constructions and their order depend on the project alone.
PassResult completePacking(const Project& project, PassResult kept, const CompletionSettings& settings);

// In floor-first mode: no unit above the floor could stand anywhere on the
// floor of its layout (any vehicle, any allowed orientation), judged at the
// packer's own candidate positions.
bool floorFirstHolds(const Project& project, const std::vector<Placement>& placements);

}  // namespace qb::engine::packing_detail
