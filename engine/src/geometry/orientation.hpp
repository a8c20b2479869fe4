#pragma once
// Which ways a cargo row may be turned.
//
// An oriented size is a row's extent along the body axes X, Y, Z in one
// allowed orientation. Placements copy these numbers unchanged, so that
// `orientationAllowed` can compare them exactly. The centre of mass of a
// placed unit is `orientedMassCenter` (records/records.hpp).
#include <optional>
#include <string>
#include <vector>

#include "records/records.hpp"

namespace qb::engine {

struct OrientedSize {
  double length = 0, width = 0, height = 0;    // extent along X, Y, Z
  std::optional<Axis> cylinderAxis;            // cylinders: body axis of the cylinder's own axis
  std::optional<std::string> orientationCode;  // rows with a mass centre: "xyz:+++" and its kin
  friend bool operator==(const OrientedSize&, const OrientedSize&) = default;
};

// Rotation freedom: a roll takes its row's `rotation` (absent: all), any
// other cylinder stands (horizontal); a box takes its `rotation`, absent
// meaning horizontal when upright and all otherwise.
Rotation rotationRule(const CargoItem& row);

// The orientations a row may take, in their fixed order: the signed ones for
// a row with a mass centre; standing (then lying along X and along Y for a
// roll free to turn) for a cylinder; the distinct size permutations for a box
// (2 when horizontal, up to 6 otherwise).
std::vector<OrientedSize> allowedOrientations(const CargoItem& row);

// The proper rotations that map the row's axes onto the body axes: 24, or the
// 4 that keep the row's z up under the horizontal rule. Not de-duplicated.
std::vector<OrientedSize> signedOrientations(const CargoItem& row);

// Some allowed orientation has exactly the placement's sizes (bit for bit),
// for a cylinder the same axis (absent = Z) and for a row with a mass centre
// the same code text (absent = "xyz:+++").
bool orientationAllowed(const CargoItem& row, const Placement& placement);

// Gives the placement the sizes, axis and code of an orientation.
void applyOrientation(Placement& placement, const OrientedSize& size);

}  // namespace qb::engine
