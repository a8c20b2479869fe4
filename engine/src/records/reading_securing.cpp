// Strict reading of unit identifiers and securing data from JSON values.
#include "records/reading.hpp"

namespace qb::engine {
namespace reading {

// These names match the req calls in readUnitBinding one for one. A new member needs both an entry
// here and its own req call; the other key lists below pair with their readers in the same way.
constexpr std::string_view kBindingKeys[] = {"unitId", "kind", "value"};

std::optional<UnitBinding> readUnitBinding(Reader& r, const Value& v) {
  // The mark is taken before Fields gets the reader, so the stretch from mark to finish covers
  // everything this object's members do to it. The other readers here keep the same order.
  const std::size_t mark = r.mark();
  Fields f(r, v, kBindingKeys);
  UnitBinding b;
  f.req("unitId", b.unitId, textOf({1, 420, kNotBlank | kNoControlFormatSeparator}));
  f.req("kind", b.kind, choice<CodeKind>);
  f.req("value", b.value, textOf({1, 256, kPlain}));
  return finish(r, mark, std::move(b));
}

constexpr std::string_view kUnitIdentifierKeys[] = {"version", "bindings"};

std::optional<UnitIdentifiers> readUnitIdentifiersIn(Reader& r, const Value& v) {
  const std::size_t mark = r.mark();
  Fields f(r, v, kUnitIdentifierKeys);
  UnitIdentifiers u;
  // UnitIdentifiers has no version member. The number is checked against 1 and then dropped, so
  // code that gets the record can take version 1 as given.
  std::int64_t ignored = 0;
  f.req("version", ignored, version(1));
  // An empty list is accepted. The upper bound is the project's unit limit, 2500, and the cast
  // cannot turn a negative into a huge size because planningLimitsConsistent demands values above
  // zero.
  f.req("bindings", u.bindings,
        arrayOf(readUnitBinding, 0, static_cast<std::size_t>(kPlanningLimits.maxProjectUnits)));
  // Runs after the array is read, because no single binding can see its neighbours. The key is
  // unitId alone: "a:1" with an sscc and "a:1" with a barcode count as a repeat. The explicit
  // std::string_view return type keeps the lambda from returning a std::string copy, a view of
  // which would dangle.
  refuseRepeats(r, "bindings", u.bindings, "unitId", [](const UnitBinding& b) -> std::string_view { return b.unitId; },
                "repeated unit identifier");
  return finish(r, mark, std::move(u));
}

constexpr std::string_view kSecuringBindingKeys[] = {"epoch", "physicalDigest"};
constexpr std::string_view kFrictionKeys[] = {"value", "source"};
constexpr std::string_view kRestraintKeys[] = {"lcDaN",           "stfDaN",         "measuredLeftDaN",
                                               "measuredRightDaN", "angleDegrees",   "labelReference",
                                               "measurementReference"};
constexpr std::string_view kAnchorKeys[] = {"capacityDaN", "count", "reference"};
constexpr std::string_view kMinimumKeys[] = {"straps", "reference"};
constexpr std::string_view kConfirmationKeys[] = {"roadMode",           "rigidBody",      "fullBaseContact",
                                                  "packagingAndEdges",  "independentAnchors", "symmetricPaths",
                                                  "forwardToClosedEnd"};
constexpr std::string_view kSecuringCaseKeys[] = {"id",        "name",     "unitId",  "binding",     "profile",
                                                  "vehicleReference", "friction", "restraint", "anchors", "minimum",
                                                  "confirmations"};

// Shared by the five daN members of the restraint and the anchors. Null stays apart from a force
// of 0. The return type is deduced, so this definition has to stay above its first use.
auto force() { return orNull(number(between(0, 1000000))); }

std::optional<SecuringBinding> readSecuringBinding(Reader& r, const Value& v) {
  const std::size_t mark = r.mark();
  Fields f(r, v, kSecuringBindingKeys);
  SecuringBinding b;
  f.req("epoch", b.epoch, textOf(kUuidText));
  f.req("physicalDigest", b.physicalDigest, textOf({64, 64, kLowerHex64}));
  return finish(r, mark, std::move(b));
}

std::optional<SecuringFriction> readFriction(Reader& r, const Value& v) {
  const std::size_t mark = r.mark();
  Fields f(r, v, kFrictionKeys);
  SecuringFriction s;
  // A number must lie between 0 and 1, so 0.3 passes while 30, as a percentage would be written,
  // is refused.
  f.req("value", s.value, orNull(number(between(0, 1))));
  f.req("source", s.source, textOf(securingText(500)));
  return finish(r, mark, std::move(s));
}

std::optional<SecuringRestraint> readRestraint(Reader& r, const Value& v) {
  const std::size_t mark = r.mark();
  Fields f(r, v, kRestraintKeys);
  SecuringRestraint s;
  f.req("lcDaN", s.lcDaN, force());
  f.req("stfDaN", s.stfDaN, force());
  f.req("measuredLeftDaN", s.measuredLeftDaN, force());
  f.req("measuredRightDaN", s.measuredRightDaN, force());
  f.req("angleDegrees", s.angleDegrees, orNull(number(between(0, 90))));
  f.req("labelReference", s.labelReference, textOf(securingText(500)));
  f.req("measurementReference", s.measurementReference, textOf(securingText(500)));
  return finish(r, mark, std::move(s));
}

std::optional<SecuringAnchors> readAnchors(Reader& r, const Value& v) {
  const std::size_t mark = r.mark();
  Fields f(r, v, kAnchorKeys);
  SecuringAnchors s;
  f.req("capacityDaN", s.capacityDaN, force());
  // Zero is a valid count here, unlike straps in readMinimum, which start at 1; null is accepted
  // in both.
  f.req("count", s.count, orNull(integer(0, 2000)));
  f.req("reference", s.reference, textOf(securingText(500)));
  return finish(r, mark, std::move(s));
}

std::optional<SecuringMinimum> readMinimum(Reader& r, const Value& v) {
  const std::size_t mark = r.mark();
  Fields f(r, v, kMinimumKeys);
  SecuringMinimum s;
  f.req("straps", s.straps, orNull(integer(1, 1000)));
  f.req("reference", s.reference, textOf(securingText(500)));
  return finish(r, mark, std::move(s));
}

std::optional<SecuringConfirmations> readConfirmations(Reader& r, const Value& v) {
  const std::size_t mark = r.mark();
  Fields f(r, v, kConfirmationKeys);
  SecuringConfirmations c;
  f.req("roadMode", c.roadMode, boolean);
  f.req("rigidBody", c.rigidBody, boolean);
  f.req("fullBaseContact", c.fullBaseContact, boolean);
  f.req("packagingAndEdges", c.packagingAndEdges, boolean);
  f.req("independentAnchors", c.independentAnchors, boolean);
  f.req("symmetricPaths", c.symmetricPaths, boolean);
  f.req("forwardToClosedEnd", c.forwardToClosedEnd, boolean);
  return finish(r, mark, std::move(c));
}

// Serves both as the element reader of readSecuringDataIn and as the root reader of
// readSecuringCase, so a change of rule here affects a stored list and a single case alike.
std::optional<SecuringCase> readSecuringCaseIn(Reader& r, const Value& v) {
  const std::size_t mark = r.mark();
  Fields f(r, v, kSecuringCaseKeys);
  SecuringCase c;
  f.req("id", c.id, textOf(kUuidText));
  f.req("name", c.name, textOf(securingText(120)));
  f.req("unitId", c.unitId, textOf({1, 420, kNoNulOrLoneSurrogate}));
  // binding and profile may be null as a whole. The five groups from friction to confirmations are
  // read without orNull, so their objects have to be present even when the numbers inside are
  // null.
  f.req("binding", c.binding, orNull(readSecuringBinding));
  f.req("profile", c.profile, orNull(choice<SecuringProfile>));
  f.req("vehicleReference", c.vehicleReference, textOf(securingText(500)));
  f.req("friction", c.friction, readFriction);
  f.req("restraint", c.restraint, readRestraint);
  f.req("anchors", c.anchors, readAnchors);
  f.req("minimum", c.minimum, readMinimum);
  f.req("confirmations", c.confirmations, readConfirmations);
  return finish(r, mark, std::move(c));
}

constexpr std::string_view kSecuringKeys[] = {"version", "epoch", "cases"};

std::optional<SecuringData> readSecuringDataIn(Reader& r, const Value& v) {
  const std::size_t mark = r.mark();
  Fields f(r, v, kSecuringKeys);
  SecuringData s;
  std::int64_t ignored = 0;
  f.req("version", ignored, version(1));
  // Checked for form alone; it is not compared here with the epoch inside the cases' bindings.
  f.req("epoch", s.epoch, textOf(kUuidText));
  f.req("cases", s.cases, arrayOf(readSecuringCaseIn, 0, 500));
  // Cases are told apart by id, so several cases may name the same unitId.
  refuseRepeats(r, "cases", s.cases, "id", [](const SecuringCase& c) -> std::string_view { return c.id; },
                "Duplicate securing case identity", MessageId::DuplicateSecuringCaseIdentity);
  return finish(r, mark, std::move(s));
}

}  // namespace reading

using reading::run;

ReadResult<UnitIdentifiers> readUnitIdentifiers(const json::Value& v) {
  return run<UnitIdentifiers>(reading::readUnitIdentifiersIn, v);
}
ReadResult<SecuringData> readSecuringData(const json::Value& v) {
  return run<SecuringData>(reading::readSecuringDataIn, v);
}
// The repeat check on id sits in readSecuringDataIn, so a case read through here has not been
// compared with other cases.
ReadResult<SecuringCase> readSecuringCase(const json::Value& v) {
  return run<SecuringCase>(reading::readSecuringCaseIn, v);
}

}  // namespace qb::engine
