/*
 * Computes volumes, heights, masses and mass centres from cargo rows, placements and pallets, and
 * checks the planning limits. The longest path runs from palletMass through orientedMassCenter to
 * parseOrientation: the orientation code carries a row's own mass centre into the placement's
 * frame, and the pallet averages those points by weight. Nothing is kept between calls, and the
 * records passed in are not changed.
 */
#include "records/records.hpp"

#include <algorithm>
#include <stdexcept>

#include "text/json.hpp"
#include "records/json.hpp"

namespace qb::engine {
namespace {

constexpr double kPi = 3.141592653589793;

// Row size along one of its own axes ('x' length, 'y' width, 'z' height).
double rowSize(const CargoItem& row, char axis) {
  return axis == 'x' ? row.length : (axis == 'y' ? row.width : row.height);
}
double pointOn(const Point3& p, char axis) { return axis == 'x' ? p.x : (axis == 'y' ? p.y : p.z); }

// letters[k] is the row axis that lies along placement axis k; a '-' in signs[k] means that axis
// runs backwards, so offsets count from its far face.
struct Orientation {
  std::array<char, 3> letters{'x', 'y', 'z'};
  std::array<char, 3> signs{'+', '+', '+'};
};

// "xyz:+++" and its kin; a code without signs takes "-++" for the odd
// permutations and "+++" for the even ones. Anything else reads as the
// identity, which is what a placement without a code means.
Orientation parseOrientation(std::string_view code) {
  Orientation o;
  if (code.size() != 3 && code.size() != 7) return o;
  std::array<char, 3> letters{code[0], code[1], code[2]};
  // Sorting a copy tests for a permutation, so "xxz" is refused while letters keeps its order.
  std::array<char, 3> sorted = letters;
  std::sort(sorted.begin(), sorted.end());
  if (sorted != std::array<char, 3>{'x', 'y', 'z'}) return o;
  std::array<char, 3> signs{'+', '+', '+'};
  if (code.size() == 7) {
    if (code[3] != ':') return o;
    for (std::size_t k = 0; k < 3; ++k) {
      if (code[4 + k] != '+' && code[4 + k] != '-') return o;
      signs[k] = code[4 + k];
    }
  } else {
    const std::string_view perm = code;
    // Swapping two axes alone would mirror the unit; one reversed axis makes it a true rotation.
    // Codes with explicit signs are taken as written.
    if (perm == "yxz" || perm == "xzy" || perm == "zyx") signs[0] = '-';
  }
  o.letters = letters;
  o.signs = signs;
  return o;
}

}  // namespace

std::optional<Message> checkPlanningLimits(const PlanningLimits& limits) {
  if (planningLimitsConsistent(limits)) return std::nullopt;
  return Message{MessageId::InvalidPlanningLimits, {}};
}

const Equipment& containerAt(const Project& project, std::size_t vehicle) {
  // Refers into the project, so the result must not outlive it or a change to its containers.
  if (project.containers && vehicle < project.containers->size()) return (*project.containers)[vehicle];
  return project.equipment;
}

std::string unitIdOf(std::string_view rowId, std::int64_t instance) {
  std::string id(rowId);
  id.push_back(':');
  id += std::to_string(instance);
  return id;
}

double unitVolume(const CargoItem& row) {
  if (row.shape == Shape::Cylinder) {
    const double r = row.length / 2;
    // Length is the diameter and cm³ become m³: diameter 60 and height 100 give about 0.283.
    return kPi * (r * r) * row.height / 1000000;
  }
  return row.length * row.width * row.height / 1000000;
}

double knownMass(const CargoItem& row) {
  if (row.weight) return *row.weight;
  if (row.pallet) return row.pallet->knownWeight;
  return 0;
}

Point3 orientedMassCenter(const CargoItem& row, const Placement& placement) {
  if (!row.massCenter) {
    return {placement.x + placement.length / 2, placement.y + placement.width / 2,
            placement.z + placement.height / 2};
  }
  const Orientation o = parseOrientation(orientationCodeOf(placement));
  std::array<double, 3> offset{};
  for (std::size_t k = 0; k < 3; ++k) {
    const double along = pointOn(*row.massCenter, o.letters[k]);
    // With code "yxz", a row width of 80 and a mass centre at y = 30, the first offset is 80 - 30
    // = 50.
    offset[k] = o.signs[k] == '+' ? along : rowSize(row, o.letters[k]) - along;
  }
  return {placement.x + offset[0], placement.y + offset[1], placement.z + offset[2]};
}

PalletMass palletMass(const PalletRecord& pallet) {
  const PalletSpec& spec = pallet.spec;
  PalletMass mass;
  bool allKnown = spec.tareWeight.has_value();
  mass.knownWeight = spec.tareWeight.value_or(0);
  for (const PalletItem& item : pallet.items) {
    mass.knownWeight += item.cargo.weight.value_or(0);
    allKnown = allKnown && item.cargo.weight.has_value();
  }
  // Leaves weight and massCenter empty, and guards the dereferences of tare and item weights
  // below.
  if (!allKnown) return mass;
  mass.weight = mass.knownWeight;
  const Point3 deckCenter{spec.length / 2, spec.width / 2, spec.deckHeight / 2};
  // With a total of 0 the division at the end would give NaN, so the deck's middle stands in.
  if (mass.knownWeight == 0) {
    mass.massCenter = deckCenter;
    return mass;
  }
  const double tare = *spec.tareWeight;
  Point3 moment{tare * deckCenter.x, tare * deckCenter.y, tare * deckCenter.z};
  for (const PalletItem& item : pallet.items) {
    const double w = *item.cargo.weight;
    const Point3 c = orientedMassCenter(item.cargo, item.placement);
    moment.x += w * c.x;
    moment.y += w * c.y;
    // Item heights start at the top of the deck, pallet heights at the ground. A 20 kg tare
    // centred at 7 on a 14 cm deck and 80 kg centred at 50 give (140 + 80 * 64) / 100 = 52.6.
    moment.z += w * (c.z + spec.deckHeight);
  }
  mass.massCenter = Point3{moment.x / mass.knownWeight, moment.y / mass.knownWeight, moment.z / mass.knownWeight};
  return mass;
}

double palletHeight(const PalletRecord& pallet) {
  double top = 0;
  // Starting from 0, a pallet without items is as high as its deck.
  for (const PalletItem& item : pallet.items) top = std::max(top, item.placement.z + item.placement.height);
  return pallet.spec.deckHeight + top;
}

bool isFloorFirstPlanStale(const Project& project, const Plan& plan) {
  // An absent plan flag differs from true, so it counts as stale just like false.
  return floorFirstOf(project) && plan.floorFirst != true;
}

// The request is ignored, so the reply does not depend on it. Inconsistent limits surface as an
// exception, not as JSON.
std::string planningLimitsOperation(std::string_view) {
  if (const auto failure = checkPlanningLimits(kPlanningLimits)) throw std::runtime_error(renderSource(*failure));
  std::string out;
  json::writeTo(out, toJson(kPlanningLimits), json::Layout::Compact);
  return out;
}

}  // namespace qb::engine
