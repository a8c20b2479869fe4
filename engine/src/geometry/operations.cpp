// JSON entries to the geometry and the fingerprint, for the interface and the
// parity check.
#include "operation_request.hpp"
#include "geometry/operations.hpp"

#include <stdexcept>
#include <vector>

#include "records/fingerprint.hpp"
#include "geometry/geometry.hpp"
#include "text/json.hpp"
#include "records/json.hpp"

namespace qb::engine {

using operation_request::parseRequest;
using operation_request::member;
using operation_request::take;
using operation_request::placementsOf;
namespace {

using json::Array;
using json::Object;
using json::Value;

// Strict reading: a value of another type is refused rather than converted, and `what` names the
// offending key in the message.
bool flag(const Value& value, std::string_view what) {
  const bool* b = value.boolean();
  if (b == nullptr) throw std::runtime_error(std::string(what) + " must be a boolean");
  return *b;
}

// The same strictness for numbers: boolean or text input ends in an exception, never in a default
// of 0. Range checks, where an operation needs them, are left to the caller.
double number(const Value& value, std::string_view what) {
  const double* d = value.number();
  if (d == nullptr) throw std::runtime_error(std::string(what) + " must be a number");
  return *d;
}

// The kernel counts a unit without a row as a plain box, but the unit an operation asks about must
// have its row, so this throws instead. The reference points into the cargo that `rows` was built
// from, so the project must stay alive while it is used.
const CargoItem& rowFor(const RowsById& rows, std::string_view cargoId) {
  const CargoItem* row = rows.find(cargoId);
  if (row == nullptr) throw std::runtime_error("no cargo row " + std::string(cargoId));
  return *row;
}

// Reads the size a caller proposes. The three lengths are required; the axis and the orientation
// code are optional and stay unset when absent.
OrientedSize orientedSizeOf(const Value& value) {
  if (!value.isObject()) throw std::runtime_error("size must be an object");
  // Checking the keys first turns a misspelt optional key, such as "cylinderaxis", into an error;
  // otherwise it would pass as an absent axis and change the result silently.
  for (const auto m : value.asObject()) {
    if (m.key != "length" && m.key != "width" && m.key != "height" && m.key != "cylinderAxis" &&
        m.key != "orientationCode") {
      throw std::runtime_error("size has an undeclared key");
    }
  }
  OrientedSize o;
  o.length = number(member(value, "length"), "size.length");
  o.width = number(member(value, "width"), "size.width");
  o.height = number(member(value, "height"), "size.height");
  if (const Value* axis = value.find("cylinderAxis")) {
    // A value that is not text and a text that names no axis both become nullopt, so the one check
    // below refuses both.
    const auto parsed = axis->isString() ? fromText<Axis>(axis->asString()) : std::nullopt;
    if (!parsed) throw std::runtime_error("size.cylinderAxis must be x, y or z");
    o.cylinderAxis = *parsed;
  }
  if (const Value* code = value.find("orientationCode")) {
    if (!code->isString()) throw std::runtime_error("size.orientationCode must be text");
    o.orientationCode = code->asString();
  }
  return o;
}

Value toValue(const OrientedSize& o) {
  Object out;
  out.set("length", o.length);
  out.set("width", o.width);
  out.set("height", o.height);
  // Unset optionals are left out rather than written as null, which matches orientedSizeOf, where
  // absence means unset.
  if (o.cylinderAxis) out.set("cylinderAxis", toText(*o.cylinderAxis));
  if (o.orientationCode) out.set("orientationCode", *o.orientationCode);
  return out;
}

Value toValue(const std::vector<OrientedSize>& sizes) {
  Array out;
  out.reserve(sizes.size());
  for (const OrientedSize& o : sizes) out.push_back(toValue(o));
  return out;
}

// A template because the cradle positions come as a vector and the ring positions as a fixed array
// of 12; the order of the points is kept.
template <class Points>
Value pointsValue(const Points& points) {
  Array out;
  for (const Point3& p : points) out.push_back(toJson(p));
  return out;
}

// Every operation returns through here, so all answers share one text form and can be compared as
// strings.
std::string answer(const Value& value) { return canonicalJson(value); }

}  // namespace

// The rule and both orientation lists depend on the row alone, so a request without a placement
// still gets a full answer about the row.
std::string geometryOrientationsOperation(std::string_view request_json) {
  const Value request = parseRequest(request_json);
  const CargoItem row = take(readCargoItem(member(request, "row")), "row");
  Object out;
  out.set("rule", toText(rotationRule(row)));
  out.set("allowed", toValue(allowedOrientations(row)));
  out.set("signed", toValue(signedOrientations(row)));
  // These two keys appear only when a placement was sent; a reader of the answer must not expect
  // them otherwise.
  if (const Value* given = request.find("placement")) {
    const Placement placement = take(readPlacement(*given), "placement");
    out.set("placementAllowed", orientationAllowed(row, placement));
    out.set("massCenter", toJson(orientedMassCenter(row, placement)));
  }
  return answer(out);
}

// Needs no project: both rows travel with the request, and the spacing is given directly instead
// of being taken from a body's gap. Without one it is 0, the kernel's own default.
std::string geometryCollideOperation(std::string_view request_json) {
  const Value request = parseRequest(request_json);
  const Placement a = take(readPlacement(member(request, "a")), "a");
  const Placement b = take(readPlacement(member(request, "b")), "b");
  const CargoItem rowA = take(readCargoItem(member(request, "rowA")), "rowA");
  const CargoItem rowB = take(readCargoItem(member(request, "rowB")), "rowB");
  const Value* spacing = request.find("spacing");
  Object out;
  out.set("collide", unitsCollide(a, rowA, b, rowB, spacing != nullptr ? number(*spacing, "spacing") : 0.0));
  return answer(out);
}

// The project serves only as the source of the rows; the units searched are those in the request,
// and their order decides which supporter is found first.
std::string geometrySupportsOperation(std::string_view request_json) {
  const Value request = parseRequest(request_json);
  const Project project = take(readProject(member(request, "project")), "project");
  const Placement unit = take(readPlacement(member(request, "unit")), "unit");
  const std::vector<Placement> units = placementsOf(member(request, "units"), "units");
  const RowsById rows(project.cargo);
  const CargoItem& row = rowFor(rows, unit.cargoId);
  Array ids;
  // The supporters are indices into `units`, meaningless to the caller, so they are turned into
  // unit ids here, in the order found: none, one, or the two rolls of a cradle.
  for (const std::size_t i : supportingUnits(unit, row, units, rows)) ids.emplace_back(units[i].unitId);
  Object out;
  // Asked separately because an empty supporter list is ambiguous: a unit at z = 0 is supported
  // yet has no supporters, while a floating one has none either and is not.
  out.set("supported", isSupported(unit, row, units, rows));
  out.set("supporters", std::move(ids));
  return answer(out);
}

// `units` should be the vehicle's units and not just the pair, since the supporters of the upper
// roll are sought among them. Both a and b must have a row in the project.
std::string geometryCradleContactOperation(std::string_view request_json) {
  const Value request = parseRequest(request_json);
  const Project project = take(readProject(member(request, "project")), "project");
  const Placement a = take(readPlacement(member(request, "a")), "a");
  const Placement b = take(readPlacement(member(request, "b")), "b");
  const std::vector<Placement> units = placementsOf(member(request, "units"), "units");
  const RowsById rows(project.cargo);
  Object out;
  out.set("contact", rollCradleContact(a, rowFor(rows, a.cargoId), b, rowFor(rows, b.cargoId), units, rows));
  return answer(out);
}

std::string geometryCradlePositionsOperation(std::string_view request_json) {
  const Value request = parseRequest(request_json);
  const Project project = take(readProject(member(request, "project")), "project");
  const Value& cargoId = member(request, "cargoId");
  // The type is checked before the id is read as text for the row lookup further down.
  if (!cargoId.isString()) throw std::runtime_error("cargoId must be text");
  const OrientedSize size = orientedSizeOf(member(request, "size"));
  const std::vector<Placement> units = placementsOf(member(request, "units"), "units");
  const RowsById rows(project.cargo);
  Object out;
  out.set("positions", pointsValue(rollCradlePositions(size, rowFor(rows, cargoId.asString()), units, rows)));
  return answer(out);
}

// Pure geometry from the two sizes and the gap, so no rows are involved. For a unit of length 60,
// a size of length 40 and a gap of 2, the centres lie (60 + 40) / 2 + 2 = 52 apart.
std::string geometryRingPositionsOperation(std::string_view request_json) {
  const Value request = parseRequest(request_json);
  const Placement unit = take(readPlacement(member(request, "unit")), "unit");
  const OrientedSize size = orientedSizeOf(member(request, "size"));
  Object out;
  out.set("positions", pointsValue(ringPositions(unit, size, number(member(request, "gap"), "gap"))));
  return answer(out);
}

// Gives the combined placement test together with three of its parts, so a refusal can be
// explained. Collision has no key of its own: when "fits" is false and the other three are true, a
// collision is what remains.
std::string geometryFitsAtOperation(std::string_view request_json) {
  const Value request = parseRequest(request_json);
  const Project project = take(readProject(member(request, "project")), "project");
  const Placement placement = take(readPlacement(member(request, "placement")), "placement");
  const std::vector<Placement> units = placementsOf(member(request, "units"), "units");
  const RowsById rows(project.cargo);
  const CargoItem& row = rowFor(rows, placement.cargoId);
  // Must come before the cast below, which would wrap -1 to a huge unsigned index.
  if (placement.container < 0) throw std::runtime_error("placement.container must not be negative");
  const Equipment& body = containerAt(project, static_cast<std::size_t>(placement.container));
  Object out;
  out.set("fits", fitsAt(placement, row, body, units, rows, project));
  out.set("rules", placementRules(placement, row, units, rows));
  out.set("supported", isSupported(placement, row, units, rows));
  out.set("withinBody", withinBody(placement, body, project));
  return answer(out);
}

// Runs the check whatever the number of units, so small layouts can be tried too. An empty list
// answers true before the vehicle is even looked up.
std::string geometryLargeLayoutCheckOperation(std::string_view request_json) {
  const Value request = parseRequest(request_json);
  const Project project = take(readProject(member(request, "project")), "project");
  const std::vector<Placement> units = placementsOf(member(request, "units"), "units");
  const double vehicle = number(member(request, "vehicle"), "vehicle");
  // The index arrives as a floating-point number; refusing fractions, negatives and integers too
  // large to be exact makes the cast below lossless.
  if (!text::isSafeInteger(vehicle) || vehicle < 0) throw std::runtime_error("vehicle must be an index");
  const RowsById rows(project.cargo);
  Object out;
  out.set("ok", largeLayoutCheck(project, units, rows, static_cast<std::size_t>(vehicle),
                                 flag(member(request, "withSteps"), "withSteps")));
  return answer(out);
}

// Here the request itself is the project, without a wrapping key. The fingerprint's inputs are
// returned as text beside it, so that two differing fingerprints can be traced to the input that
// differs.
std::string geometryFingerprintOperation(std::string_view request_json) {
  const Project project = take(readProject(parseRequest(request_json)), "project");
  Object out;
  out.set("fingerprint", planFingerprint(project));
  out.set("text", canonicalJson(fingerprintInputs(project)));
  return answer(out);
}

std::string geometryCanonicalJsonOperation(std::string_view request_json) {
  Object out;
  // The canonical form goes out as a string inside the answer, so the caller has to parse the
  // answer first to get at the text itself.
  out.set("text", canonicalJson(parseRequest(request_json)));
  return answer(out);
}

std::string geometryFingerprintMatchesOperation(std::string_view request_json) {
  const Value request = parseRequest(request_json);
  const Project project = take(readProject(member(request, "project")), "project");
  Object out;
  // The stored value is handed over as raw JSON, with no type check here; judging it is left to
  // fingerprintMatches.
  out.set("matches", fingerprintMatches(project, member(request, "stored")));
  return answer(out);
}

}  // namespace qb::engine
