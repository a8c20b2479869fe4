#pragma once
// The packer's run over a given pass function, so that what the run does
// with a refused pass can be exercised. Not part of the engine's API.
#include <functional>

#include "packing/packing.hpp"

namespace qb::engine::packing_detail {

using PassRunner = std::function<PassResult(int pass, const Checkpoint& checkpoint)>;

// packProject with `runPass` in place of greedyPass. `knownRunner`: runPass
// is greedyPass of the project without a row order, so the completion may
// take its results as the passes' own.
Plan packProjectWith(const Project& project, const PackOptions& options, const PassRunner& runPass,
                     bool knownRunner = false);

}  // namespace qb::engine::packing_detail
