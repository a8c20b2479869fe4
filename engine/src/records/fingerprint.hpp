#pragma once
// The plan fingerprint: the canonical text of a project's planning inputs.
// A plan carries it, so that a stored or received plan is tied to exactly the
// inputs it was computed from; anything inside the cargo rows and the bodies
// (names, colours, notes, pallets, axle models included) makes a plan stale,
// while names of the project, route, languages, securing cases, unit codes
// and catalogue references do not.
#include <string>
#include <string_view>

#include "text/json.hpp"
#include "records/records.hpp"

namespace qb::engine {

// [cargo, equipment, strategy], then the pinned units when there is one, then
// the ordering and balance settings when any is set, then those with the
// clearances, loading mode, lift, acceleration and notes when any of the
// latter is set. Absent members are left out.
json::Array fingerprintInputs(const Project& project);

// JSON text without white space, members sorted by key in UTF-16 code unit
// order, numbers and strings as ECMAScript's JSON writer gives them (a number
// that is not finite as null, as JSON.stringify writes it).
std::string canonicalJson(const json::Value& value);

// canonicalJson(fingerprintInputs(project)).
std::string planFingerprint(const Project& project);

// The stored text is the project's fingerprint, directly or once parsed and
// written canonically again (other key order or spacing); a text that does
// not parse does not match. A stored value that is not text never matches.
bool fingerprintMatches(const Project& project, std::string_view stored);
bool fingerprintMatches(const Project& project, const json::Value& stored);

}  // namespace qb::engine
