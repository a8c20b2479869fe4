#pragma once
// Engine operations over the geometry and the fingerprint (see api.hpp).
// Each takes its request as JSON text and answers JSON text; a request that
// cannot be read throws, and the entry turns that into a failure answer.
// Units of a vehicle are sent as a placement list; rows come from the
// request's project (or, for "geometry.collide", with the units).
#include <string>
#include <string_view>

namespace qb::engine {

// {"row", "placement"?} → {"rule", "allowed", "signed", and with a placement
// "placementAllowed" and "massCenter"}.
std::string geometryOrientationsOperation(std::string_view request_json);
// {"a", "rowA", "b", "rowB", "spacing"?} → {"collide"}.
std::string geometryCollideOperation(std::string_view request_json);
// {"project", "unit", "units"} → {"supported", "supporters": unit ids}.
std::string geometrySupportsOperation(std::string_view request_json);
// {"project", "a", "b", "units"} → {"contact"}.
std::string geometryCradleContactOperation(std::string_view request_json);
// {"project", "cargoId", "size", "units"} → {"positions"}.
std::string geometryCradlePositionsOperation(std::string_view request_json);
// {"unit", "size", "gap"} → {"positions"}.
std::string geometryRingPositionsOperation(std::string_view request_json);
// {"project", "placement", "units"} → {"fits", "rules", "supported", "withinBody"};
// the body is that of the placement's vehicle.
std::string geometryFitsAtOperation(std::string_view request_json);
// {"project", "units", "vehicle", "withSteps"} → {"ok"}.
std::string geometryLargeLayoutCheckOperation(std::string_view request_json);
// A project → {"fingerprint", "text"}: both the canonical text of its planning
// inputs.
std::string geometryFingerprintOperation(std::string_view request_json);
// Any JSON value → {"text"}: its canonical text.
std::string geometryCanonicalJsonOperation(std::string_view request_json);
// {"project", "stored"} → {"matches"}.
std::string geometryFingerprintMatchesOperation(std::string_view request_json);

}  // namespace qb::engine
