// Strict reading of projects, plans, fleet settings and catalogue references from JSON values.
#include "records/reading.hpp"

namespace qb::engine {
namespace reading {

// A finite amount from 0 to 10,000,000,000 with at most two decimals.
std::optional<double> readAmount(Reader& r, const Value& v) {
  // Builds the number reader and calls it at once. When it fails, its type or range issue already
  // stands, so the next line leaves without adding another.
  const auto amount = number(between(0, 10000000000.0))(r, v);
  if (!amount) return std::nullopt;
  // Comes after the range check, so an amount gets one issue at most. As an example, 12.34 has two
  // decimals and passes, while 12.345 is refused.
  if (!text::isCentAmount(*amount, kFleetComparisonLimits.maxRateCents)) {
    r.add(IssueCode::Range, "expected an amount with at most two decimals");
    return std::nullopt;
  }
  return amount;
}

constexpr std::string_view kFleetKeys[] = {"presetIds", "maxVehicles", "objective", "rates", "currency", "rateDate"};

std::optional<FleetComparison> readFleetComparisonIn(Reader& r, const Value& v) {
  const std::size_t mark = r.mark();
  Fields f(r, v, kFleetKeys);
  FleetComparison c;
  constexpr FleetComparisonLimits kLimits = kFleetComparisonLimits;
  // At least one preset id is required, so an empty list is a Length issue.
  f.req("presetIds", c.presetIds, arrayOf(textOf(kFleetKey), 1, static_cast<std::size_t>(kLimits.maxPresetIds)));
  // req stores the list just when each entry passed, so the index used here is the JSON index: for
  // a, b, a the issue is filed under presetIds[2]. The lambda names its return type so that it
  // yields a view into the stored string.
  refuseRepeats(r, "presetIds", c.presetIds, "", [](const std::string& s) -> std::string_view { return s; },
                "repeated preset id");
  f.req("maxVehicles", c.maxVehicles, integer(1, static_cast<double>(kLimits.maxVehicles)));
  f.req("objective", c.objective, choice<FleetObjective>);
  // The keys obey the same text rules as the preset ids. There is no lower count, so an empty map
  // passes.
  f.req("rates", c.rates, mapOf(kFleetKey, readAmount, static_cast<std::size_t>(kLimits.maxRates)));
  f.req("currency", c.currency, textOf({3, 3, kCurrency}));
  f.req("rateDate", c.rateDate, textOf({10, 10, kCalendarDate}));
  return finish(r, mark, std::move(c));
}

constexpr std::string_view kCatalogReferenceKeys[] = {"organizationId", "entryId", "version"};

std::optional<CatalogReference> readCatalogReference(Reader& r, const Value& v) {
  const std::size_t mark = r.mark();
  Fields f(r, v, kCatalogReferenceKeys);
  CatalogReference c;
  f.req("organizationId", c.organizationId, textOf(kUuidText));
  f.req("entryId", c.entryId, textOf(kUuidText));
  // An ordinary number from 1 upwards, unlike the version of a pallet or balance profile, which
  // must be exactly 1.
  f.req("version", c.version, integer(1, text::kMaxSafeInteger));
  return finish(r, mark, std::move(c));
}

// Needs no mark or finish of its own, because the map reader already returns nullopt when a key or
// an entry was refused.
std::optional<CatalogReferences> readCatalogReferencesIn(Reader& r, const Value& v) {
  return mapOf(kIdentifier, readCatalogReference, static_cast<std::size_t>(kPlanningLimits.maxCargoRows))(r, v);
}

constexpr std::string_view kProjectKeys[] = {
    "unitIdentifiers", "securing",      "id",           "name",         "reference",
    "origin",          "destination",   "updatedAt",    "fleetComparison", "unitSystem",
    "documentLanguage", "documentSecondaryLanguage", "cargo", "catalogReferences", "equipment",
    "strategy",        "fixedPlacements", "containers", "distribution", "balanceCenter",
    "floorFirst",      "orderMode",     "planningNotes", "clearances",  "loadingMode",
    "handlingLift",    "stabilityAcceleration"};

// Members are looked up by name, so their order in the JSON has no effect. The order of the calls
// below does: it sets the order in which issues are listed.
std::optional<Project> readProjectIn(Reader& r, const Value& v) {
  const std::size_t mark = r.mark();
  Fields f(r, v, kProjectKeys);
  Project p;
  // arrayOf counts in std::size_t, so the limit is converted once for the placements here.
  const auto units = static_cast<std::size_t>(kPlanningLimits.maxProjectUnits);
  f.opt("unitIdentifiers", p.unitIdentifiers, readUnitIdentifiersIn);
  f.opt("securing", p.securing, readSecuringDataIn);
  f.req("id", p.id, textOf(kIdentifier));
  f.req("name", p.name, textOf(kLongText));
  f.req("reference", p.reference, textOf(kLongText));
  f.req("origin", p.origin, textOf(kLongText));
  f.req("destination", p.destination, textOf(kLongText));
  f.req("updatedAt", p.updatedAt, textOf({0, 64, kDateTime}));
  f.opt("fleetComparison", p.fleetComparison, readFleetComparisonIn);
  f.opt("unitSystem", p.unitSystem, choice<UnitSystem>);
  f.opt("documentLanguage", p.documentLanguage, choice<Locale>);
  f.opt("documentSecondaryLanguage", p.documentSecondaryLanguage, choice<Locale>);
  // A project without cargo rows passes, since the lower count is 0; the key itself must still be
  // there.
  f.req("cargo", p.cargo, arrayOf(readCargoIn, 0, static_cast<std::size_t>(kPlanningLimits.maxCargoRows)));
  f.opt("catalogReferences", p.catalogReferences, readCatalogReferencesIn);
  f.req("equipment", p.equipment, readEquipmentIn);
  f.req("strategy", p.strategy, choice<Strategy>);
  // Uses the reader for placements in a body, so cylinderAxis is allowed and the container may be
  // other than 0.
  f.opt("fixedPlacements", p.fixedPlacements, arrayOf(readPlacementIn, 0, units));
  // Each entry is read by the same rules as equipment above; the list may be empty and holds at
  // most 10.
  f.opt("containers", p.containers, arrayOf(readEquipmentIn, 0, 10));
  f.opt("distribution", p.distribution, choice<Distribution>);
  f.opt("balanceCenter", p.balanceCenter, boolean);
  f.opt("floorFirst", p.floorFirst, boolean);
  f.opt("orderMode", p.orderMode, choice<OrderMode>);
  // Two limits apply: at most 20 notes, and 500 UTF-16 units in each.
  f.opt("planningNotes", p.planningNotes, arrayOf(textOf({0, 500, kPlain}), 0, 20));
  f.opt("clearances", p.clearances, readClearancesIn);
  f.opt("loadingMode", p.loadingMode, choice<LoadingMode>);
  f.opt("handlingLift", p.handlingLift, number());
  f.opt("stabilityAcceleration", p.stabilityAcceleration, number());
  // One issue at any depth refuses the whole project. Its path leads to the spot, for example
  // cargo[3].pallet.items[0].cargo.shape.
  return finish(r, mark, std::move(p));
}

constexpr std::string_view kUnplacedKeys[] = {"cargoId", "instance", "reason"};

std::optional<UnplacedUnit> readUnplaced(Reader& r, const Value& v) {
  const std::size_t mark = r.mark();
  Fields f(r, v, kUnplacedKeys);
  UnplacedUnit u;
  f.req("cargoId", u.cargoId, textOf(kIdentifier));
  f.req("instance", u.instance, integer());
  // Free text rather than a choice from a fixed list, so wording not known here is accepted.
  f.req("reason", u.reason, textOf(kLongText));
  return finish(r, mark, std::move(u));
}

constexpr std::string_view kPlanKeys[] = {"placements", "unplaced", "fingerprint", "duration", "floorFirst"};

std::optional<Plan> readPlanIn(Reader& r, const Value& v) {
  const std::size_t mark = r.mark();
  Fields f(r, v, kPlanKeys);
  Plan p;
  const auto units = static_cast<std::size_t>(kPlanningLimits.maxProjectUnits);
  // The limit holds for placements and unplaced separately; their sum is not checked.
  f.req("placements", p.placements, arrayOf(readPlacementIn, 0, units));
  f.req("unplaced", p.unplaced, arrayOf(readUnplaced, 0, units));
  // With a lower limit of 0, a text of up to 52428800 bytes passes on its byte size alone. Its
  // units are counted when it has more bytes than that.
  f.req("fingerprint", p.fingerprint, textOf({0, 52428800, kPlain}));
  // Zero is accepted, a negative duration is a Range issue.
  f.req("duration", p.duration, number(atLeast(0)));
  f.opt("floorFirst", p.floorFirst, boolean);
  return finish(r, mark, std::move(p));
}

}  // namespace reading

using reading::run;

// These give back either the finished record or the full list of issues, not a partly filled
// record.
ReadResult<Project> readProject(const json::Value& v) { return run<Project>(reading::readProjectIn, v); }
ReadResult<Plan> readPlan(const json::Value& v) { return run<Plan>(reading::readPlanIn, v); }
ReadResult<FleetComparison> readFleetComparison(const json::Value& v) {
  return run<FleetComparison>(reading::readFleetComparisonIn, v);
}
ReadResult<CatalogReferences> readCatalogReferences(const json::Value& v) {
  return run<CatalogReferences>(reading::readCatalogReferencesIn, v);
}

}  // namespace qb::engine
