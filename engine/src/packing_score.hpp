#pragma once
// What a candidate position is worth to the greedy pass, lowest first: one
// reckoning for the packer and for its plain form, so that the two can only
// differ in how they walk the candidates. Not part of the engine's API.
#include <algorithm>
#include <cstddef>

#include "engine/geometry.hpp"
#include "engine/orientation.hpp"
#include "engine/records.hpp"

namespace qb::engine::packing_detail {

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
  return distribution == Distribution::Weight     ? fm
         : distribution == Distribution::Combined ? (fv + fm) / 2
                                                  : fv;
}

// The weight of a centimetre of height under "compact": pass 2 stacks
// before it goes deeper.
inline double heightWeight(int pass) { return pass == 2 ? 0.2 : 2.0; }

// "compact" fills the vehicles in order, each from the closed end, low
// before high, then from the Y = 0 wall; "balanced" takes the vehicle that
// is least full with the unit first, then the position the same way.
inline double candidateScore(bool compact, std::size_t vehicle, double fill, double heightWeight, double bodyLength,
                             double x, double y, double z) {
  return compact ? static_cast<double>(vehicle) * 10'000'000 + x * 100 + z * heightWeight + y * 0.1
                 : fill * 1'000'000'000 + x * 100 / bodyLength + z * 2 + y * 0.05;
}

}  // namespace qb::engine::packing_detail
