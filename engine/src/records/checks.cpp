/*
 * Answers requests about single records as canonical JSON text. Each yes-or-no operation parses
 * the request into an object, takes one member and ends in validAnswer. Most go through
 * checkMember, which receives the check as a template argument, and reads turns a strict record
 * reader into such a check. The last two operations report numbers instead of a verdict: the
 * limits, and the measures of a whole project. Nothing is kept between calls.
 */
#include "records/checks.hpp"
#include "operation_request.hpp"

#include <cstddef>
#include <stdexcept>

#include "records/fingerprint.hpp"
#include "geometry/orientation.hpp"
#include "records/json.hpp"
#include "text/text.hpp"
#include "records/unit_codes.hpp"
#include "analysis/validation.hpp"

namespace qb::engine {

using operation_request::member;
using operation_request::parseObjectRequest;

namespace {

// Every verdict leaves through here, so all the checks share one answer shape: {"valid":true} or
// {"valid":false}.
std::string validAnswer(bool valid) {
  json::Object out;
  out.set("valid", valid);
  return canonicalJson(out);
}

// An operation over the request's one member `key`.
template <bool (*Check)(const json::Value&)>
std::string checkMember(std::string_view request_json, std::string_view key) {
  const json::Value request = parseObjectRequest(request_json);
  return validAnswer(Check(member(request, key)));
}

// Adapts a reader to the bool signature checkMember expects. The record and the list of issues are
// both dropped, so a caller learns that a value is refused but not why.
template <class T, ReadResult<T> (*Read)(const json::Value&)>
bool reads(const json::Value& value) {
  return Read(value).ok();
}

}  // namespace

std::string recordsCargoListValidOperation(std::string_view request_json) {
  return checkMember<sourceUnitsValid>(request_json, "rows");
}

std::string recordsPalletRowValidOperation(std::string_view request_json) {
  return checkMember<palletRowValid>(request_json, "row");
}

std::string recordsPalletRecordValidOperation(std::string_view request_json) {
  return checkMember<validatePalletRecord>(request_json, "record");
}

std::string recordsCentAmountOperation(std::string_view request_json) {
  const json::Value request = parseObjectRequest(request_json);
  // The request may set its own ceiling; without one the fleet rate bound applies, the same figure
  // recordsLimitsOperation reports as maxRateCents.
  const double maximum = operation_request::numberOr(request, "maximum", kFleetComparisonLimits.maxRateCents);
  const double* value = member(request, "value").number();
  // number() gives null for a value of another type, so a text such as "12" answers false and the
  // null test must come before the dereference.
  return validAnswer(value != nullptr && text::isCentAmount(*value, maximum));
}

std::string recordsCalendarDateOperation(std::string_view request_json) {
  const json::Value request = parseObjectRequest(request_json);
  const std::string* text = member(request, "text").string();
  // As with the amount, a member that is not text answers false before any date rule is tried.
  return validAnswer(text != nullptr && text::isCalendarDate(*text));
}

std::string recordsSecuringDataValidOperation(std::string_view request_json) {
  return checkMember<reads<SecuringData, readSecuringData>>(request_json, "value");
}

std::string recordsSecuringCaseValidOperation(std::string_view request_json) {
  return checkMember<reads<SecuringCase, readSecuringCase>>(request_json, "value");
}

std::string recordsUnitIdentifiersValidOperation(std::string_view request_json) {
  return checkMember<unitIdentifiersValid>(request_json, "value");
}

std::string recordsFleetComparisonValidOperation(std::string_view request_json) {
  return checkMember<reads<FleetComparison, readFleetComparison>>(request_json, "value");
}

// The request is not even parsed: the answer is built from constants alone and is the same for any
// text.
std::string recordsLimitsOperation(std::string_view) {
  constexpr UnitIdentifierLimits codes = kUnitIdentifierLimits;
  json::Object unitIdentifiers;
  unitIdentifiers.set("maxBindings", static_cast<std::int64_t>(codes.maxBindings));
  unitIdentifiers.set("maxValueLength", static_cast<std::int64_t>(codes.maxValueLength));
  unitIdentifiers.set("maxScanLength", static_cast<std::int64_t>(codes.maxScanLength));
  unitIdentifiers.set("maxUnitIdLength", static_cast<std::int64_t>(codes.maxUnitIdLength));
  constexpr FleetComparisonLimits fleet = kFleetComparisonLimits;
  json::Object fleetComparison;
  fleetComparison.set("maxPresetIds", fleet.maxPresetIds);
  fleetComparison.set("maxVehicles", fleet.maxVehicles);
  fleetComparison.set("maxRates", fleet.maxRates);
  fleetComparison.set("maxRateCents", fleet.maxRateCents);
  fleetComparison.set("maxKeyLength", fleet.maxKeyLength);
  json::Object out;
  out.set("unitIdentifiers", std::move(unitIdentifiers));
  out.set("fleetComparison", std::move(fleetComparison));
  return canonicalJson(out);
}

std::string recordsMeasuresOperation(std::string_view request_json) {
  const json::Value request = parseObjectRequest(request_json);
  const Project project = operation_request::take(readProject(member(request, "project")), "project");
  json::Array bodies;
  double capacity = 0;
  // One entry per vehicle, in vehicle order, so identical vehicles appear repeatedly and each adds
  // its own volume to the capacity.
  for (std::int64_t i = 0; i < vehicleCount(project); ++i) {
    const Equipment& body = containerAt(project, static_cast<std::size_t>(i));
    capacity += body.length * body.width * body.height;
    bodies.push_back(toJson(body));
  }
  json::Array rows;
  for (const CargoItem& row : project.cargo) {
    json::Object item;
    // These are figures for the row as its helpers give them; nothing here multiplies by the
    // quantity.
    item.set("id", row.id);
    item.set("unitVolume", unitVolume(row));
    item.set("knownMass", knownMass(row));
    item.set("rotation", toText(rotationRule(row)));
    rows.push_back(std::move(item));
  }
  json::Object out;
  out.set("bodies", std::move(bodies));
  // The sum is in cubic centimetres and is converted once at the end: a single body of 1,200 by
  // 240 by 250 gives 72,000,000, reported as 72.
  out.set("capacity", capacity / 1000000);
  out.set("rows", std::move(rows));
  return canonicalJson(out);
}

}  // namespace qb::engine
