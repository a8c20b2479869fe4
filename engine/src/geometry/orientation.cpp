#include "geometry/orientation.hpp"

#include <array>
#include <string_view>

namespace qb::engine {
namespace {

// Permutations in their fixed order, with their parity.
struct Permutation {
  std::string_view letters;
  bool even;
};
constexpr std::array<Permutation, 6> kPermutations{{
    {"xyz", true},
    {"yxz", false},
    {"xzy", false},
    {"zxy", true},
    {"yzx", true},
    {"zyx", false},
}};
constexpr std::array<std::string_view, 8> kSigns{"+++", "++-", "+-+", "+--", "-++", "-+-", "--+", "---"};

double rowSizeOn(const CargoItem& row, char letter) {
  return letter == 'x' ? row.length : (letter == 'y' ? row.width : row.height);
}

bool productPositive(std::string_view signs) {
  int minus = 0;
  for (const char c : signs) minus += c == '-' ? 1 : 0;
  return minus % 2 == 0;
}

bool sameNumbers(const OrientedSize& a, const OrientedSize& b) {
  return a.length == b.length && a.width == b.width && a.height == b.height;
}

}  // namespace

Rotation rotationRule(const CargoItem& row) {
  if (row.shape == Shape::Cylinder) {
    return row.cylinderKind == CylinderKind::Roll ? row.rotation.value_or(Rotation::All) : Rotation::Horizontal;
  }
  if (row.rotation) return *row.rotation;
  return row.upright ? Rotation::Horizontal : Rotation::All;
}

std::vector<OrientedSize> signedOrientations(const CargoItem& row) {
  const bool horizontal = rotationRule(row) == Rotation::Horizontal;
  const bool cylinder = row.shape == Shape::Cylinder;
  std::vector<OrientedSize> out;
  out.reserve(horizontal ? 4 : 24);
  for (const Permutation& perm : kPermutations) {
    if (horizontal && perm.letters[2] != 'z') continue;
    for (const std::string_view signs : kSigns) {
      if (productPositive(signs) != perm.even) continue;  // proper rotations only
      if (horizontal && signs[2] != '+') continue;
      OrientedSize o;
      o.length = rowSizeOn(row, perm.letters[0]);
      o.width = rowSizeOn(row, perm.letters[1]);
      o.height = rowSizeOn(row, perm.letters[2]);
      if (cylinder) {
        const std::size_t k = perm.letters.find('z');
        o.cylinderAxis = k == 0 ? Axis::X : (k == 1 ? Axis::Y : Axis::Z);
      }
      std::string code(perm.letters);
      code.push_back(':');
      code.append(signs);
      o.orientationCode = std::move(code);
      out.push_back(std::move(o));
    }
  }
  return out;
}

std::vector<OrientedSize> allowedOrientations(const CargoItem& row) {
  if (row.massCenter) return signedOrientations(row);
  const Rotation rule = rotationRule(row);
  std::vector<OrientedSize> out;
  if (row.shape == Shape::Cylinder) {
    const double d = row.length;
    const double h = row.height;
    out.push_back({d, d, h, Axis::Z, std::nullopt});
    if (row.cylinderKind == CylinderKind::Roll && rule == Rotation::All) {
      out.push_back({h, d, d, Axis::X, std::nullopt});
      out.push_back({d, h, d, Axis::Y, std::nullopt});
    }
    return out;
  }
  const double l = row.length;
  const double w = row.width;
  const double h = row.height;
  std::array<OrientedSize, 6> all{{{l, w, h, {}, {}},
                                   {w, l, h, {}, {}},
                                   {l, h, w, {}, {}},
                                   {h, l, w, {}, {}},
                                   {w, h, l, {}, {}},
                                   {h, w, l, {}, {}}}};
  const std::size_t n = rule == Rotation::Horizontal ? 2 : 6;
  for (std::size_t i = 0; i < n; ++i) {
    bool seen = false;
    for (const OrientedSize& earlier : out) seen = seen || sameNumbers(earlier, all[i]);
    if (!seen) out.push_back(all[i]);
  }
  return out;
}

bool orientationAllowed(const CargoItem& row, const Placement& placement) {
  const bool cylinder = row.shape == Shape::Cylinder;
  const bool coded = row.massCenter.has_value();
  for (const OrientedSize& o : allowedOrientations(row)) {
    if (o.length != placement.length || o.width != placement.width || o.height != placement.height) continue;
    if (cylinder && o.cylinderAxis.value_or(Axis::Z) != cylinderAxisOf(placement)) continue;
    if (coded && std::string_view(*o.orientationCode) != orientationCodeOf(placement)) continue;
    return true;
  }
  return false;
}

void applyOrientation(Placement& placement, const OrientedSize& size) {
  placement.length = size.length;
  placement.width = size.width;
  placement.height = size.height;
  placement.cylinderAxis = size.cylinderAxis;
  placement.orientationCode = size.orientationCode;
}

}  // namespace qb::engine
