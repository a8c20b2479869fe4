// The checks of pallet records and pallet rows: items, steps, supports, top
// loads and derived mass of an assembly, and a row's fields against its pallet.
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "geometry/geometry.hpp"
#include "geometry/orientation.hpp"
#include "search/pallets.hpp"
#include "records/json.hpp"
#include "analysis/validation.hpp"
#include "analysis/validation_detail.hpp"

namespace qb::engine {

using namespace validation_detail;

namespace {

// A pallet arrives either as a bare record or under the "pallet" member of a row, and both routes
// pass through validPallet, which reads the JSON and then asks palletRecordConsistent. Stored mass
// and mass centre are recomputed from the record and compared, not taken over. Only a consistent
// record is held against its row's own fields, and sourceUnitsValid compares units across rows
// once each pallet row has passed.
constexpr std::int64_t kMaxUnits = kPlanningLimits.maxProjectUnits;
constexpr double kPalletTolerance = 1e-6;

// A NaN difference makes the comparison false, so it counts as a mismatch.
bool within(double a, double b, double tolerance) {
  const double d = a - b;
  return (d < 0 ? -d : d) <= tolerance;
}

// Items that overlap in height keep the deck's gap between them; items above
// one another none.
bool overlapInHeight(const Placement& a, const Placement& b) {
  return a.z < b.z + b.height - kEpsilon && b.z < a.z + a.height - kEpsilon;
}

bool itemsAgree(const PalletRecord& record) {
  const PalletSpec& spec = record.spec;
  const auto& items = record.items;
  // Needs a non-empty list. A missing order reads as 0, so an item without one agrees with an item
  // set to 0.
  const std::int64_t group = items.front().cargo.unloadOrder.value_or(0);
  std::set<std::string_view> unitIds;
  std::map<std::string_view, const CargoItem*> cargoById;
  for (const PalletItem& item : items) {
    const CargoItem& cargo = item.cargo;
    const Placement& p = item.placement;
    if (cargo.unloadOrder.value_or(0) != group) return false;
    if (cargo.id != item.sourceCargoId || p.cargoId != cargo.id || p.instance != item.sourceInstance) return false;
    if (p.unitId != unitIdOf(cargo.id, item.sourceInstance) || !unitIds.insert(p.unitId).second) return false;
    if (text::isBlank(cargo.name) || !orientationAllowed(cargo, p)) return false;
    if (cargo.massCenter) {
      const Point3& c = *cargo.massCenter;
      if (!(c.x >= 0 && c.x <= cargo.length && c.y >= 0 && c.y <= cargo.width && c.z >= 0 && c.z <= cargo.height)) {
        return false;
      }
    }
    // A 120 by 80 item may state an area of at most 9600, and only where its rotation rule is
    // horizontal.
    if (cargo.bearingArea &&
        !(*cargo.bearingArea <= cargo.length * cargo.width && rotationRule(cargo) == Rotation::Horizontal)) {
      return false;
    }
    // emplace keeps the first cargo seen under an id; each later item with that id must equal it,
    // so itemsStandFirm can look rows up by id without caring which copy it gets.
    const auto [known, fresh] = cargoById.emplace(cargo.id, &cargo);
    if (!fresh && !(*known->second == cargo)) return false;
    // Heights count from the deck: with maxHeight 180 and deckHeight 15, an item's top may reach
    // 165.
    if (!(p.x >= -kEpsilon && p.y >= -kEpsilon && p.z >= -kEpsilon && p.x + p.length <= spec.length + kEpsilon &&
          p.y + p.width <= spec.width + kEpsilon && p.z + p.height <= spec.maxHeight - spec.deckHeight + kEpsilon)) {
      return false;
    }
  }
  return true;
}

// Sorted steps have to read 1 to n: 2, 3, 1 passes, while 1, 1, 3 fails at the second place, where
// 2 is expected.
bool stepsAreSequence(const PalletRecord& record) {
  std::vector<std::int64_t> steps;
  steps.reserve(record.items.size());
  for (const PalletItem& item : record.items) steps.push_back(item.placement.step);
  std::sort(steps.begin(), steps.end());
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (steps[i] != static_cast<std::int64_t>(i) + 1) return false;
  }
  return true;
}

// Supports, collisions and top loads of the items on the deck.
bool itemsStandFirm(const PalletRecord& record) {
  const std::size_t n = record.items.size();
  std::vector<CargoItem> cargos;
  std::vector<Placement> units;
  cargos.reserve(n);
  units.reserve(n);
  for (const PalletItem& item : record.items) {
    cargos.push_back(item.cargo);
    units.push_back(item.placement);
  }
  const RowsById rows(cargos);
  const auto rowOf = [&](std::size_t i) -> const CargoItem& { return record.items[i].cargo; };

  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j) {
      const double spacing = overlapInHeight(units[i], units[j]) ? record.spec.gap : 0.0;
      if (unitsCollide(units[i], rowOf(i), units[j], rowOf(j), spacing)) return false;
    }
  }

  // The others of item i, in list order: all but i.
  std::vector<Placement> others(units.begin() + 1, units.end());
  std::vector<std::vector<std::size_t>> restingOn(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Each turn puts back the item before i and thereby drops i: with four items, the list 1 2 3
    // becomes 0 2 3 at i = 1. One assignment per turn replaces a rebuild.
    if (i > 0) others[i - 1] = units[i - 1];
    const Supporters below = supportingUnits(units[i], rowOf(i), others, rows);
    if (below.empty() && !(units[i].z < kEpsilon)) return false;  // neither on the deck nor held up
    // The list lacks item i, so positions from i on are one short: at i = 1, position 1 is item 2.
    for (const std::size_t s : below) restingOn[s < i ? s : s + 1].push_back(i);
  }

  // Each item is also held up by items loaded before it.
  std::vector<std::size_t> byStep(n);
  for (std::size_t i = 0; i < n; ++i) byStep[i] = i;
  std::stable_sort(byStep.begin(), byStep.end(),
                   [&](std::size_t a, std::size_t b) { return units[a].step < units[b].step; });
  std::vector<Placement> earlier;
  earlier.reserve(n);
  for (const std::size_t i : byStep) {
    // Testing before the push leaves only lower steps in the list, so an item whose support is
    // loaded after it fails even if the finished pallet would hold it.
    if (!isSupported(units[i], rowOf(i), earlier, rows)) return false;
    earlier.push_back(units[i]);
  }

  std::vector<const CargoItem*> rowOfItem;
  rowOfItem.reserve(n);
  for (const PalletItem& item : record.items) rowOfItem.push_back(&item.cargo);
  return topLoadsWithinLimits(restingOn, rowOfItem);
}

bool massAgrees(const PalletRecord& record) {
  const PalletMass derived = palletMass(record);
  // The limit applies to the known weight, so it is tested even when the derived total is absent.
  if (!(derived.knownWeight <= record.spec.maxGrossWeight + kEpsilon)) return false;
  if (!within(record.knownWeight, derived.knownWeight, kPalletTolerance)) return false;
  if (record.weight.has_value() != derived.weight.has_value()) return false;
  if (record.weight && !within(*record.weight, *derived.weight, kPalletTolerance)) return false;
  if (record.massCenter.has_value() != derived.massCenter.has_value()) return false;
  if (record.massCenter) {
    const Point3& a = *record.massCenter;
    const Point3& b = *derived.massCenter;
    if (!within(a.x, b.x, kPalletTolerance) || !within(a.y, b.y, kPalletTolerance) ||
        !within(a.z, b.z, kPalletTolerance)) {
      return false;
    }
  }
  return true;
}

std::optional<PalletRecord> validPallet(const Value& record) {
  ReadResult<PalletRecord> read = readPalletRecord(record);
  if (!read || !palletRecordConsistent(read.value())) return std::nullopt;
  return std::move(read).value();
}

// The pallet row's own fields against its valid pallet record.
bool rowMatchesPallet(const Value& row, const PalletRecord& pallet) {
  if (!isTextEqual(memberOf(row, "shape"), "box")) return false;
  const auto quantity = finiteNumber(memberOf(row, "quantity"));
  if (!quantity || *quantity != 1) return false;
  if (!isTrue(memberOf(row, "upright")) || !isTextEqual(memberOf(row, "rotation"), "horizontal") ||
      !isTrue(memberOf(row, "floorOnly")) || !isFalse(memberOf(row, "stackable"))) {
    return false;
  }
  const auto topLoad = finiteNumber(memberOf(row, "maxTopLoad"));
  if (!topLoad || *topLoad != 0) return false;
  const PalletSpec& spec = pallet.spec;
  // An absent area passes; a stated one is bounded by the pallet's footprint.
  if (const Value* area = memberOf(row, "bearingArea")) {
    if (!numberAboveUpTo(area, 0, spec.length * spec.width)) return false;
  }
  const auto length = finiteNumber(memberOf(row, "length"));
  const auto width = finiteNumber(memberOf(row, "width"));
  const auto height = finiteNumber(memberOf(row, "height"));
  if (!length || !width || !height || !within(*length, spec.length, kPalletTolerance) ||
      !within(*width, spec.width, kPalletTolerance) || !within(*height, palletHeight(pallet), kPalletTolerance)) {
    return false;
  }
  const PalletMass derived = palletMass(pallet);
  // The member must exist in both cases: a number when the total is known, an explicit null when
  // it is not.
  const Value* weight = memberOf(row, "weight");
  if (weight == nullptr) return false;
  if (derived.weight) {
    const auto w = finiteNumber(weight);
    if (!w || !within(*w, *derived.weight, kPalletTolerance)) return false;
  } else if (!weight->isNull()) {
    return false;
  }
  // Unlike the weight, an undetermined centre must be left out altogether; a null member is
  // refused.
  const Value* center = memberOf(row, "massCenter");
  if (derived.massCenter) {
    if (center == nullptr) return false;
    const auto x = finiteNumber(memberOf(*center, "x"));
    const auto y = finiteNumber(memberOf(*center, "y"));
    const auto z = finiteNumber(memberOf(*center, "z"));
    if (!x || !y || !z || !within(*x, derived.massCenter->x, kPalletTolerance) ||
        !within(*y, derived.massCenter->y, kPalletTolerance) || !within(*z, derived.massCenter->z, kPalletTolerance)) {
      return false;
    }
  } else if (center != nullptr) {
    return false;
  }
  const Value* group = memberOf(row, "unloadOrder");
  // The list cannot be empty here because validPallet has refused that, and itemsAgree has made
  // the first item's group that of all items.
  const double itemGroup = static_cast<double>(pallet.items.front().cargo.unloadOrder.value_or(0));
  const auto rowGroup = group != nullptr ? finiteNumber(group) : std::optional<double>(0);
  return rowGroup && *rowGroup == itemGroup;
}

}  // namespace

namespace validation_detail {

// The result is empty for a row without a pallet as well as for a bad one, so callers that must
// tell them apart ask hasPallet first.
std::optional<PalletRecord> validPalletOfRow(const Value& row) {
  const Value* pallet = memberOf(row, "pallet");
  if (pallet == nullptr) return std::nullopt;
  std::optional<PalletRecord> record = validPallet(*pallet);
  if (!record || !rowMatchesPallet(row, *record)) return std::nullopt;
  return record;
}

bool hasPallet(const Value& row) { return memberOf(row, "pallet") != nullptr; }

// The pallets list runs parallel to rows and holds a record just for pallet rows. Loose units and
// pallet items share one key set: a loose row with id a and quantity 3 claims units 1 to 3, so a
// pallet item taken from a, instance 2, clashes in either row order.
bool sourceUnitsDistinct(const Array& rows, const std::vector<std::optional<PalletRecord>>& pallets) {
  std::set<std::int64_t> numbers;
  std::set<std::string> keys;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Value& row = rows[i];
    // Checked before anything else in the row, since the dereference, the cast and the loop length
    // below rely on a whole number within bounds.
    if (!integerIn(memberOf(row, "quantity"), 1, static_cast<double>(kMaxUnits))) return false;
    if (pallets[i]) {
      if (!numbers.insert(pallets[i]->number).second) return false;
      for (const PalletItem& item : pallets[i]->items) {
        if (!keys.insert(unitIdOf(item.sourceCargoId, item.sourceInstance)).second) return false;
        // The cap counts the items inside pallets, not the pallets.
        if (keys.size() > static_cast<std::size_t>(kMaxUnits)) return false;
      }
    } else {
      std::string id;
      appendJsString(id, memberOf(row, "id"), 0);
      const auto quantity = static_cast<std::int64_t>(*finiteNumber(memberOf(row, "quantity")));
      for (std::int64_t k = 1; k <= quantity; ++k) {
        if (!keys.insert(unitIdOf(id, k)).second) return false;
        if (keys.size() > static_cast<std::size_t>(kMaxUnits)) return false;
      }
    }
  }
  return true;
}

}  // namespace validation_detail

bool palletRecordConsistent(const PalletRecord& record) {
  // This comes first because later steps take front() and begin() + 1 of the list. itemsAgree
  // precedes itemsStandFirm, so equal ids already mean equal cargo there.
  if (record.items.empty()) return false;
  return itemsAgree(record) && stepsAreSequence(record) && itemsStandFirm(record) && massAgrees(record);
}

bool validatePalletRecord(const json::Value& record) { return validPallet(record).has_value(); }

bool palletRowValid(const json::Value& row) {
  if (!row.isObject()) return false;
  // A row without a pallet passes here whatever its other fields hold.
  return !hasPallet(row) || validPalletOfRow(row).has_value();
}

bool sourceUnitsValid(const json::Value& rows) {
  const Array* list = rows.array();
  if (list == nullptr) return false;
  // Parsed records are kept for the comparison across rows; slots left empty mark loose rows. An
  // empty list passes.
  std::vector<std::optional<PalletRecord>> pallets(list->size());
  for (std::size_t i = 0; i < list->size(); ++i) {
    const Value& row = (*list)[i];
    if (!row.isObject()) return false;
    if (!hasPallet(row)) continue;
    pallets[i] = validPalletOfRow(row);
    if (!pallets[i]) return false;
  }
  return sourceUnitsDistinct(*list, pallets);
}

}  // namespace qb::engine
