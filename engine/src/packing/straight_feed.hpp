#pragma once
// The straight-feed test (loading_order.hpp) in its parts, for the packer,
// which finds the loaded units near a corridor through its own index instead
// of looking at all of them. Not part of the engine's API.
#include <cstdint>

#include "records/records.hpp"

namespace qb::engine::straight_feed {

// The unit lies within the door opening across, and its top plus the lift
// passes under the opening and the roof (less their clearances).
bool passesOpening(const Placement& unit, const Equipment& body, double lift, double doorClearance,
                   double ceilingClearance);

// The unit's corridor to the door: from its own floor up to its top plus the
// lift, from its place to the door end.
Placement sweptBox(const Placement& unit, const Equipment& body, double lift);

// A loaded unit stands in the corridor, the body's gap kept across.
bool standsInCorridor(const Placement& swept, const Placement& loaded, const CargoItem& loadedRow, double gap);

// The corners of u's top from which q, once loaded, leaves no corridor to
// the door for any unit standing there that is more than 4 ε long and wide
// and whose height plus the lift is more than 2 ε: bit 0 the corner at u's
// own x and y, bit 1 the one at its far x, bit 2 at its far y, bit 3 at
// both (a unit at a far corner ends there). A corridor once blocked stays
// blocked while units are only added, so such corners need no trying.
std::uint8_t sealedTopCorners(const Placement& u, const Placement& q, const CargoItem& rowQ, const Equipment& body);

}  // namespace qb::engine::straight_feed
