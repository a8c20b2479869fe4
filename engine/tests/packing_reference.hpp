#pragma once
// The greedy pass written out plainly: every candidate of candidatePoints
// through fitsAt. Slow; kept beside the tests as the measure the packer's
// own pass is checked against, and out of the engine itself.
#include <string>
#include <vector>

#include "packing/packing.hpp"

namespace qb::engine::testing {

PassResult greedyPassReference(const Project& project, int pass, const std::vector<std::string>* rowOrder,
                               const Checkpoint& checkpoint = {});

}  // namespace qb::engine::testing
