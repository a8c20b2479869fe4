// Planning records to JSON values, members in their stored order.
#include "records/json.hpp"

namespace qb::engine {
namespace {

using json::Array;
using json::Object;
using json::Value;

// An empty optional becomes an explicit null, so the key still appears in the object. Members that
// must vanish when absent are guarded by an if at the call instead.
template <class T>
Value nullable(const std::optional<T>& v) {
  return v ? Value(*v) : Value(nullptr);
}

// Works for an enum that has a toText overload; an optional enum must be tested and dereferenced
// by the caller first.
template <class E>
Value enumText(E e) {
  return Value(toText(e));
}

// A point is an object rather than a plain value, so the template above cannot build it; this goes
// through toJson.
Value nullablePoint(const Nullable<Point3>& p) { return p ? toJson(*p) : Value(nullptr); }

// Picks the toJson overload of the element type and keeps the order of the vector. An empty vector
// gives an empty array, not null, so a caller that wants the key left out must test for that
// itself.
template <class T>
Value arrayOf(const std::vector<T>& items) {
  Array out;
  out.reserve(items.size());
  for (const T& item : items) out.push_back(toJson(item));
  return out;
}

Value texts(const std::vector<std::string>& items) {
  Array out;
  out.reserve(items.size());
  for (const std::string& s : items) out.emplace_back(s);
  return out;
}

// The members set here and those written by appendCanonicalPlacement must stay the same set: a
// member added here is needed there too, at its place in the sorted key order.
Value placementJson(const Placement& p) {
  Object o;
  // Thirteen is the eleven members set unconditionally plus the two optional ones, so the object
  // need not grow while it is filled. Raise it when a member is added.
  o.reserve(13);  // a plan holds up to thousands of these
  o.set("unitId", p.unitId);
  o.set("cargoId", p.cargoId);
  o.set("instance", p.instance);
  o.set("container", p.container);
  o.set("x", p.x);
  o.set("y", p.y);
  o.set("z", p.z);
  o.set("length", p.length);
  o.set("width", p.width);
  o.set("height", p.height);
  o.set("step", p.step);
  // An axis or orientation code that is not set leaves its key out altogether; null is not written
  // for either.
  if (p.cylinderAxis) o.set("cylinderAxis", enumText(*p.cylinderAxis));
  if (p.orientationCode) o.set("orientationCode", *p.orientationCode);
  return o;
}

// The cargo goes through toJson for cargo rows, which writes a row's own pallet through toJson for
// pallet records and so comes back here. The depth of the recursion is that of the nested data;
// nothing here bounds it.
Value palletItemJson(const PalletItem& item) {
  Object o;
  o.set("sourceCargoId", item.sourceCargoId);
  o.set("sourceInstance", item.sourceInstance);
  o.set("cargo", toJson(item.cargo));
  o.set("placement", placementJson(item.placement));
  return o;
}

// Unknown figures are written as null, so all eight keys are present even for a tractor of which
// nothing is known.
Value tractorJson(const TractorModel& t) {
  Object o;
  o.set("wheelbase", nullable(t.wheelbase));
  o.set("kingpinFromFrontAxle", nullable(t.kingpinFromFrontAxle));
  o.set("frontUnladen", nullable(t.frontUnladen));
  o.set("rearUnladen", nullable(t.rearUnladen));
  o.set("frontLimit", nullable(t.frontLimit));
  o.set("rearLimit", nullable(t.rearLimit));
  o.set("grossLimit", nullable(t.grossLimit));
  o.set("combinationLimit", nullable(t.combinationLimit));
  return o;
}

// The value goes out exactly as stored; it is not brought into canonical form here.
Value bindingJson(const UnitBinding& b) {
  Object o;
  o.set("unitId", b.unitId);
  o.set("kind", enumText(b.kind));
  o.set("value", b.value);
  return o;
}

Value securingCaseJson(const SecuringCase& c) {
  Object o;
  o.set("id", c.id);
  o.set("name", c.name);
  o.set("unitId", c.unitId);
  // A case without a binding gets the key with null, unlike the optional members of a project or a
  // cargo row, whose keys are left out.
  if (c.binding) {
    Object b;
    b.set("epoch", c.binding->epoch);
    b.set("physicalDigest", c.binding->physicalDigest);
    o.set("binding", std::move(b));
  } else {
    o.set("binding", nullptr);
  }
  // The enum has to be turned into its text first, so the choice between text and null is spelled
  // out here instead of using nullable.
  o.set("profile", c.profile ? enumText(*c.profile) : Value(nullptr));
  o.set("vehicleReference", c.vehicleReference);
  // Each group below is filled completely before it is moved into the case; a member set on the
  // local object after the move would not reach the output.
  Object friction;
  friction.set("value", nullable(c.friction.value));
  friction.set("source", c.friction.source);
  o.set("friction", std::move(friction));
  Object restraint;
  restraint.set("lcDaN", nullable(c.restraint.lcDaN));
  restraint.set("stfDaN", nullable(c.restraint.stfDaN));
  restraint.set("measuredLeftDaN", nullable(c.restraint.measuredLeftDaN));
  restraint.set("measuredRightDaN", nullable(c.restraint.measuredRightDaN));
  restraint.set("angleDegrees", nullable(c.restraint.angleDegrees));
  restraint.set("labelReference", c.restraint.labelReference);
  restraint.set("measurementReference", c.restraint.measurementReference);
  o.set("restraint", std::move(restraint));
  Object anchors;
  anchors.set("capacityDaN", nullable(c.anchors.capacityDaN));
  anchors.set("count", nullable(c.anchors.count));
  anchors.set("reference", c.anchors.reference);
  o.set("anchors", std::move(anchors));
  Object minimum;
  minimum.set("straps", nullable(c.minimum.straps));
  minimum.set("reference", c.minimum.reference);
  o.set("minimum", std::move(minimum));
  // The confirmations are written unconditionally, so one that was not given shows as its stored
  // value and not as a missing key.
  Object confirmations;
  confirmations.set("roadMode", c.confirmations.roadMode);
  confirmations.set("rigidBody", c.confirmations.rigidBody);
  confirmations.set("fullBaseContact", c.confirmations.fullBaseContact);
  confirmations.set("packagingAndEdges", c.confirmations.packagingAndEdges);
  confirmations.set("independentAnchors", c.confirmations.independentAnchors);
  confirmations.set("symmetricPaths", c.confirmations.symmetricPaths);
  confirmations.set("forwardToClosedEnd", c.confirmations.forwardToClosedEnd);
  o.set("confirmations", std::move(confirmations));
  return o;
}

Value unplacedJson(const UnplacedUnit& u) {
  Object o;
  o.set("cargoId", u.cargoId);
  o.set("instance", u.instance);
  o.set("reason", u.reason);
  return o;
}

}  // namespace

Value toJson(const Point3& p) {
  Object o;
  o.set("x", p.x);
  o.set("y", p.y);
  o.set("z", p.z);
  return o;
}

Value toJson(const Clearances& c) {
  Object o;
  o.set("wall", c.wall);
  o.set("ceiling", c.ceiling);
  o.set("door", c.door);
  return o;
}

// Gives the local writer the overloaded name, which arrayOf needs for the placements of a plan and
// the fixed placements of a project.
Value toJson(const Placement& p) { return placementJson(p); }

Value toJson(const PalletSpec& s) {
  Object o;
  o.set("preset", enumText(s.preset));
  o.set("length", s.length);
  o.set("width", s.width);
  o.set("deckHeight", s.deckHeight);
  o.set("tareWeight", nullable(s.tareWeight));
  o.set("maxHeight", s.maxHeight);
  o.set("maxGrossWeight", s.maxGrossWeight);
  o.set("gap", s.gap);
  return o;
}

// The version is a constant of the written form, not a field of the record. The known weight is
// always written, while the total weight and the centre of mass become null when they are not
// known.
Value toJson(const PalletRecord& p) {
  Object o;
  o.set("version", 1);
  o.set("number", p.number);
  o.set("spec", toJson(p.spec));
  Array items;
  items.reserve(p.items.size());
  for (const PalletItem& item : p.items) items.push_back(palletItemJson(item));
  o.set("items", std::move(items));
  o.set("knownWeight", p.knownWeight);
  o.set("weight", nullable(p.weight));
  o.set("massCenter", nullablePoint(p.massCenter));
  return o;
}

Value toJson(const CargoItem& c) {
  Object o;
  o.set("id", c.id);
  o.set("name", c.name);
  o.set("length", c.length);
  o.set("width", c.width);
  o.set("height", c.height);
  o.set("quantity", c.quantity);
  o.set("weight", nullable(c.weight));
  o.set("shape", enumText(c.shape));
  o.set("color", c.color);
  o.set("upright", c.upright);
  o.set("stackable", c.stackable);
  o.set("floorOnly", c.floorOnly);
  o.set("note", c.note);
  // There are three states to keep apart: an unset outer optional leaves the key out, a set one
  // holding nothing writes null, and a set one holding a number writes that number. Testing only
  // the inner value would merge the first two.
  if (c.maxTopLoad) o.set("maxTopLoad", nullable(*c.maxTopLoad));
  if (c.unloadOrder) o.set("unloadOrder", *c.unloadOrder);
  if (c.rotation) o.set("rotation", enumText(*c.rotation));
  if (c.cylinderKind) o.set("cylinderKind", enumText(*c.cylinderKind));
  // Here an absent centre of mass leaves the key out, while a pallet record writes null for the
  // same key.
  if (c.massCenter) o.set("massCenter", toJson(*c.massCenter));
  if (c.bearingArea) o.set("bearingArea", *c.bearingArea);
  if (c.pallet) o.set("pallet", toJson(*c.pallet));
  return o;
}

Value toJson(const AxleModel& a) {
  Object o;
  o.set("kind", enumText(a.kind));
  o.set("frontSupportX", nullable(a.frontSupportX));
  o.set("rearSupportX", nullable(a.rearSupportX));
  o.set("tareCenterX", nullable(a.tareCenterX));
  o.set("tareWeight", nullable(a.tareWeight));
  o.set("frontLimit", nullable(a.frontLimit));
  o.set("rearLimit", nullable(a.rearLimit));
  o.set("grossLimit", nullable(a.grossLimit));
  // Only the tractor is left out when absent; the unknown supports, weights and limits above stay
  // as null.
  if (a.tractor) o.set("tractor", tractorJson(*a.tractor));
  return o;
}

Value toJson(const ContainerBalanceProfile& p) {
  Object o;
  o.set("version", 1);
  o.set("tareWeight", nullable(p.tareWeight));
  Object center;
  center.set("x", nullable(p.tareCenter.x));
  center.set("y", nullable(p.tareCenter.y));
  center.set("z", nullable(p.tareCenter.z));
  o.set("tareCenter", std::move(center));
  o.set("profile", enumText(p.profile));
  // The reference and limits belong to the custom profile only. If the record still holds them
  // under another profile, they are dropped here and do not survive a write and a read.
  if (p.profile == BalanceProfileKind::Custom) {
    o.set("reference", p.reference);
    Object limits;
    limits.set("longitudinalOffsetPercent", nullable(p.limits.longitudinalOffsetPercent));
    limits.set("transverseOffsetPercent", nullable(p.limits.transverseOffsetPercent));
    limits.set("verticalCenterPercent", nullable(p.limits.verticalCenterPercent));
    limits.set("halfMassPercent", nullable(p.limits.halfMassPercent));
    o.set("limits", std::move(limits));
  }
  return o;
}

Value toJson(const Equipment& e) {
  Object o;
  o.set("preset", e.preset);
  o.set("name", e.name);
  o.set("length", e.length);
  o.set("width", e.width);
  o.set("height", e.height);
  o.set("doorWidth", e.doorWidth);
  o.set("doorHeight", e.doorHeight);
  o.set("payload", e.payload);
  o.set("count", e.count);
  o.set("gap", e.gap);
  if (e.floorPressureLimit) o.set("floorPressureLimit", *e.floorPressureLimit);
  if (e.axles) o.set("axles", toJson(*e.axles));
  if (e.containerBalance) o.set("containerBalance", toJson(*e.containerBalance));
  return o;
}

// Bindings keep their stored order and are neither checked nor freed of duplicates here. No
// bindings give an empty array under the same version.
Value toJson(const UnitIdentifiers& u) {
  Object o;
  o.set("version", 1);
  Array bindings;
  bindings.reserve(u.bindings.size());
  for (const UnitBinding& b : u.bindings) bindings.push_back(bindingJson(b));
  o.set("bindings", std::move(bindings));
  return o;
}

// The epoch written here belongs to the whole securing data; each case may carry another one in
// its own binding.
Value toJson(const SecuringData& s) {
  Object o;
  o.set("version", 1);
  o.set("epoch", s.epoch);
  Array cases;
  cases.reserve(s.cases.size());
  for (const SecuringCase& c : s.cases) cases.push_back(securingCaseJson(c));
  o.set("cases", std::move(cases));
  return o;
}

Value toJson(const FleetComparison& f) {
  Object o;
  o.set("presetIds", texts(f.presetIds));
  o.set("maxVehicles", f.maxVehicles);
  o.set("objective", enumText(f.objective));
  Object rates;
  // The keys are data, not fixed names, and follow the iteration order of the rates.
  for (const auto& [key, amount] : f.rates) rates.set(key, amount);
  o.set("rates", std::move(rates));
  o.set("currency", f.currency);
  o.set("rateDate", f.rateDate);
  return o;
}

// The result is an object keyed by cargo row id, not an array, so each reference is found by the
// id of its row.
Value toJson(const CatalogReferences& references) {
  Object o;
  for (const auto& [rowId, ref] : references) {
    Object r;
    r.set("organizationId", ref.organizationId);
    r.set("entryId", ref.entryId);
    r.set("version", ref.version);
    o.set(rowId, std::move(r));
  }
  return o;
}

// The order of the calls is the member order of the value, including the two optional blocks ahead
// of the id, so moving a line changes the stored text. The tests on optional members ask whether a
// value is set, not whether it is true: a floorFirst set to false is written as false, and an
// unset one has no key.
Value toJson(const Project& p) {
  Object o;
  if (p.unitIdentifiers) o.set("unitIdentifiers", toJson(*p.unitIdentifiers));
  if (p.securing) o.set("securing", toJson(*p.securing));
  o.set("id", p.id);
  o.set("name", p.name);
  o.set("reference", p.reference);
  o.set("origin", p.origin);
  o.set("destination", p.destination);
  o.set("updatedAt", p.updatedAt);
  if (p.fleetComparison) o.set("fleetComparison", toJson(*p.fleetComparison));
  if (p.unitSystem) o.set("unitSystem", enumText(*p.unitSystem));
  if (p.documentLanguage) o.set("documentLanguage", enumText(*p.documentLanguage));
  if (p.documentSecondaryLanguage) o.set("documentSecondaryLanguage", enumText(*p.documentSecondaryLanguage));
  o.set("cargo", arrayOf(p.cargo));
  if (p.catalogReferences) o.set("catalogReferences", toJson(*p.catalogReferences));
  o.set("equipment", toJson(p.equipment));
  o.set("strategy", enumText(p.strategy));
  if (p.fixedPlacements) o.set("fixedPlacements", arrayOf(*p.fixedPlacements));
  if (p.containers) o.set("containers", arrayOf(*p.containers));
  if (p.distribution) o.set("distribution", enumText(*p.distribution));
  if (p.balanceCenter) o.set("balanceCenter", *p.balanceCenter);
  if (p.floorFirst) o.set("floorFirst", *p.floorFirst);
  if (p.orderMode) o.set("orderMode", enumText(*p.orderMode));
  if (p.planningNotes) o.set("planningNotes", texts(*p.planningNotes));
  if (p.clearances) o.set("clearances", toJson(*p.clearances));
  if (p.loadingMode) o.set("loadingMode", enumText(*p.loadingMode));
  if (p.handlingLift) o.set("handlingLift", *p.handlingLift);
  if (p.stabilityAcceleration) o.set("stabilityAcceleration", *p.stabilityAcceleration);
  return o;
}

// A member added here must also be added to the canonical writer for plans below, which does not
// use this function.
Value toJson(const Plan& p) {
  Object o;
  o.set("placements", arrayOf(p.placements));
  Array unplaced;
  unplaced.reserve(p.unplaced.size());
  for (const UnplacedUnit& u : p.unplaced) unplaced.push_back(unplacedJson(u));
  o.set("unplaced", std::move(unplaced));
  o.set("fingerprint", p.fingerprint);
  o.set("duration", p.duration);
  if (p.floorFirst) o.set("floorFirst", *p.floorFirst);
  return o;
}

Value toJson(const PlanningLimits& l) {
  Object o;
  o.set("maxProjectUnits", l.maxProjectUnits);
  o.set("maxCargoRows", l.maxCargoRows);
  o.set("maxGeneralSolverUnits", l.maxGeneralSolverUnits);
  o.set("homogeneousMinQuantity", l.homogeneousMinQuantity);
  return o;
}

}  // namespace qb::engine

namespace qb::engine {
namespace {

// Each member with its key and the comma before it, in the canonical (code
// unit) key order; the tests hold the text to canonicalJson of toJson.
void appendCanonicalPlacement(json::TextSink& out, const Placement& p) {
  // The cargo id is written unconditionally and sorts first, so every later piece can open with
  // its own comma, whichever optional members are skipped.
  out += "{\"cargoId\":";
  json::appendQuoted(out, p.cargoId);
  out += ",\"container\":";
  // The number writer takes a double, so integers are converted; whole numbers up to 2^53 pass
  // through exactly.
  json::appendJsonNumber(out, static_cast<double>(p.container));
  // This key sorts between container and height, so the test must stay at this point. With no axis
  // the text runs straight from the container to the height.
  if (p.cylinderAxis) {
    out += ",\"cylinderAxis\":";
    json::appendQuoted(out, toText(*p.cylinderAxis));
  }
  out += ",\"height\":";
  json::appendJsonNumber(out, p.height);
  out += ",\"instance\":";
  json::appendJsonNumber(out, static_cast<double>(p.instance));
  out += ",\"length\":";
  json::appendJsonNumber(out, p.length);
  // Sorted between length and step; an unset code leaves no trace, not even a comma.
  if (p.orientationCode) {
    out += ",\"orientationCode\":";
    json::appendQuoted(out, *p.orientationCode);
  }
  out += ",\"step\":";
  json::appendJsonNumber(out, static_cast<double>(p.step));
  out += ",\"unitId\":";
  json::appendQuoted(out, p.unitId);
  out += ",\"width\":";
  json::appendJsonNumber(out, p.width);
  out += ",\"x\":";
  json::appendJsonNumber(out, p.x);
  out += ",\"y\":";
  json::appendJsonNumber(out, p.y);
  out += ",\"z\":";
  json::appendJsonNumber(out, p.z);
  out.push_back('}');
}

}  // namespace

// Appends to whatever the sink already holds and does not clear it, which lets the plan writer
// embed the array. No placements give "[]".
void appendCanonicalJson(json::TextSink& out, std::span<const Placement> placements) {
  out.push_back('[');
  for (std::size_t i = 0; i < placements.size(); ++i) {
    if (i > 0) out.push_back(',');
    appendCanonicalPlacement(out, placements[i]);
  }
  out.push_back(']');
}

// Writes the text directly, without building a value tree first. The keys run duration,
// fingerprint, floorFirst, placements, unplaced, which is their sorted order and not the order in
// toJson. The size estimate is generous: 1,000 placements, 10 unplaced units and a fingerprint of
// 64 characters reserve 200,000 + 1,500 + 64 + 64 = 201,628 bytes.
void appendCanonicalJson(json::TextSink& out, const Plan& plan) {
  // A placement takes about 150 bytes; room beyond the text is never touched.
  out.reserve(200 * plan.placements.size() + 150 * plan.unplaced.size() + plan.fingerprint.size() + 64);
  out += "{\"duration\":";
  json::appendJsonNumber(out, plan.duration);
  out += ",\"fingerprint\":";
  json::appendQuoted(out, plan.fingerprint);
  // The outer test asks whether the setting is known, the inner one which value it has; false is
  // written, unknown is left out.
  if (plan.floorFirst) out += *plan.floorFirst ? ",\"floorFirst\":true" : ",\"floorFirst\":false";
  out += ",\"placements\":";
  appendCanonicalJson(out, plan.placements);
  out += ",\"unplaced\":[";
  for (std::size_t i = 0; i < plan.unplaced.size(); ++i) {
    const UnplacedUnit& u = plan.unplaced[i];
    // The separating comma is part of the opening text of every entry after the first, so two
    // units give "{…},{…}" and none give an empty array. The keys cargoId, instance and reason are
    // already in sorted order.
    out += i > 0 ? ",{\"cargoId\":" : "{\"cargoId\":";
    json::appendQuoted(out, u.cargoId);
    out += ",\"instance\":";
    json::appendJsonNumber(out, static_cast<double>(u.instance));
    out += ",\"reason\":";
    json::appendQuoted(out, u.reason);
    out.push_back('}');
  }
  out += "]}";
}

}  // namespace qb::engine
