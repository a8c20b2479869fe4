// The top-over lashing reference calculation of securing cases, and the
// securing operations of the engine's table.
#include "analysis/securing.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <stdexcept>
#include <utility>

#include "analysis/analysis.hpp"
#include "records/fingerprint.hpp"
#include "geometry/orientation.hpp"
#include "records/json.hpp"
#include "text/text.hpp"
#include "analysis/validation.hpp"
#include "operation_request.hpp"

namespace qb::engine {
namespace {

using operation_request::member;
using operation_request::parseObjectRequest;
using operation_request::take;

constexpr double kGeometryTolerance = 0.001;  // cm, in the permissive direction
constexpr double kRelativeWidening = 1e-9;    // force bounds, one part in 10⁹

// The order of the directions matters: referenceCalculation pairs them by index with its levers,
// so both lists must change together. The same object feeds the calculation and the output of
// securingReferenceOperation, so the factors shown are the ones used.
const SecuringReferenceProfile kProfile{
    SecuringProfile::IruRoadTopOver2014,
    "IRU CIT-2014 version 01 · EQ10 · p.39",
    "https://www.iru.org/",
    9.81,
    1,
    30,
    90,
    {{{"forward", 0.8, 1.25}, {"rearward", 0.5, 1.1}, {"left", 0.5, 1.1}, {"right", 0.5, 1.1}}},
};

// Fills in what does not depend on the plan, so that even a stale result names its case, factors
// and source.
SecuringCaseResult startResult(const SecuringCase& c) {
  SecuringCaseResult r;
  r.caseId = c.id;
  r.unitId = c.unitId;
  for (std::size_t i = 0; i < 4; ++i) {
    const SecuringDirectionFactors& d = kProfile.directions[i];
    // The values are positional: six empty optionals follow the factors, and a new field in the
    // struct has to be placed with this line in mind.
    r.directions[i] = SecuringDirectionResult{d.key, d.coefficient, d.safetyFactor, {}, {}, {}, {}, {}, {}};
  }
  r.sourceReference = kProfile.reference;
  r.sourceUrl = kProfile.sourceAddress;
  return r;
}

// Replaces the reasons, so a stale result carries exactly one. It returns its argument, which lets
// callers mark and append a result in one expression.
SecuringCaseResult& stale(SecuringCaseResult& r, MessageId reason) {
  r.status = SecuringStatus::Stale;
  r.reasons = {Message{reason, {}}};
  return r;
}

// Appends, unlike stale, so reasons already collected are kept.
SecuringCaseResult& unsupported(SecuringCaseResult& r, MessageId reason) {
  r.status = SecuringStatus::Unsupported;
  r.reasons.push_back(Message{reason, {}});
  return r;
}

bool blank(std::string_view s) { return text::isBlank(s); }

// Length shared by two intervals; zero when they only touch and negative when they are apart. For
// 0 to 100 and 80 to 200 it is 100 - 80 = 20, for 0 to 100 and 120 to 150 it is 100 - 120 = -20.
double overlap(double a, double aLength, double b, double bLength) {
  return std::min(a + aLength, b + bLength) - std::max(a, b);
}

// Collects every limit instead of stopping at the first, so the user sees all reasons together.
std::vector<MessageId> modelLimits(const CargoItem& row, const Placement& unit, const Plan& plan) {
  std::vector<MessageId> out;
  if (row.shape != Shape::Box || row.pallet || !row.upright || rotationRule(row) != Rotation::Horizontal) {
    out.push_back(MessageId::SecuringModelRigidBox);
  }
  if (std::fabs(unit.z) > kGeometryTolerance) out.push_back(MessageId::SecuringModelFloor);
  // Compared with the footprint as placed. A unit of 120 by 80 needs 9600, so a stated area of
  // 9000 adds the limit; a row without a stated area adds none.
  if (row.bearingArea && *row.bearingArea < unit.length * unit.width) {
    out.push_back(MessageId::SecuringModelBearingArea);
  }
  // Lowered by the tolerance so that cargo resting right on the unit counts despite rounding: for
  // a unit of height 100 on the floor, anything from 99.999 upwards is looked at. It need not
  // touch the unit; cargo higher up over the same footprint counts as well.
  const double top = unit.z + unit.height - kGeometryTolerance;
  const bool covered = std::any_of(plan.placements.begin(), plan.placements.end(), [&](const Placement& other) {
    // The unit is told apart by its address, so the caller must pass an element of plan.placements
    // and not a copy. Neighbours that share only an edge have an overlap of 0 and do not cover it.
    return &other != &unit && other.container == unit.container && other.z >= top &&
           overlap(unit.x, unit.length, other.x, other.length) > kGeometryTolerance &&
           overlap(unit.y, unit.width, other.y, other.width) > kGeometryTolerance;
  });
  if (covered) out.push_back(MessageId::SecuringModelCargoAbove);
  return out;
}

// The order of the add calls is the order in which the messages reach the interface. A figure and
// the text that documents it form one input: if either is absent, the whole input is reported
// missing.
std::vector<Message> missingInputs(const SecuringCase& c, const CargoItem& row) {
  std::vector<Message> out;
  const auto add = [&](bool missing, MessageId id) {
    if (missing) out.push_back(Message{id, {}});
  };
  const SecuringRestraint& s = c.restraint;
  // A weight of zero counts as missing; the negated comparison catches NaN too.
  add(!row.weight || !(*row.weight > 0), MessageId::SecuringMissingMass);
  add(!c.profile, MessageId::SecuringMissingProfile);
  add(blank(c.vehicleReference), MessageId::SecuringMissingVehicle);
  // A friction of 0 counts as given here and is refused later by implausibleInputs.
  add(!c.friction.value || blank(c.friction.source), MessageId::SecuringMissingFriction);
  add(!s.lcDaN || !s.stfDaN || blank(s.labelReference), MessageId::SecuringMissingStrap);
  add(!s.measuredLeftDaN || !s.measuredRightDaN || blank(s.measurementReference), MessageId::SecuringMissingPretension);
  add(!s.angleDegrees, MessageId::SecuringMissingAngle);
  add(!c.anchors.capacityDaN || !c.anchors.count || blank(c.anchors.reference), MessageId::SecuringMissingAnchors);
  add(!c.minimum.straps || blank(c.minimum.reference), MessageId::SecuringMissingMinimum);
  const SecuringConfirmations& k = c.confirmations;
  add(!k.roadMode, MessageId::SecuringMissingRoadMode);
  add(!k.rigidBody, MessageId::SecuringMissingRigidBody);
  add(!k.fullBaseContact, MessageId::SecuringMissingBaseContact);
  add(!k.packagingAndEdges, MessageId::SecuringMissingPackaging);
  add(!k.independentAnchors, MessageId::SecuringMissingIndependentAnchors);
  add(!k.symmetricPaths, MessageId::SecuringMissingSymmetricPaths);
  add(!k.forwardToClosedEnd, MessageId::SecuringMissingForwardDirection);
  return out;
}

// Runs only with every input present and no model limit.
std::vector<MessageId> implausibleInputs(const SecuringCase& c) {
  std::vector<MessageId> out;
  const SecuringRestraint& s = c.restraint;
  const double lc = *s.lcDaN;
  const double stf = *s.stfDaN;
  // The standard tension must lie between 10 % and 50 % of the lashing capacity: for 2500 daN that
  // is 250 to 1250 daN. The slight widening keeps a value right on a bound from failing through
  // rounding of the product.
  const double lowest = 0.1 * lc * (1 - kRelativeWidening);
  const double highest = 0.5 * lc * (1 + kRelativeWidening);
  if (!(lc > 0) || stf < lowest || stf > highest) out.push_back(MessageId::SecuringCheckLcStf);
  // A measured leg has no lower bound but zero, and shares the upper bound of the standard
  // tension. Written as a negation so that NaN fails.
  const auto legFails = [&](double leg) { return !(leg > 0) || leg > highest; };
  if (legFails(*s.measuredLeftDaN) || legFails(*s.measuredRightDaN)) out.push_back(MessageId::SecuringMeasuredPretension);
  const double angle = *s.angleDegrees;
  // Both ends are allowed: exactly 30 and exactly 90 degrees pass.
  if (angle < kProfile.minAngleDegrees || angle > kProfile.maxAngleDegrees) out.push_back(MessageId::SecuringAngleRange);
  // Without friction a strap would hold nothing, and the strap count would be a division by zero.
  if (!(*c.friction.value > 0)) out.push_back(MessageId::SecuringZeroFriction);
  return out;
}

// Fills the result in stages and returns at the first stage that fails, so the figures of earlier
// stages stay and later ones remain null. The status starts as incomplete and becomes calculated
// only on the last lines.
void referenceCalculation(SecuringCaseResult& r, const SecuringCase& c, const CargoItem& row, const Placement& unit,
                          const Plan& plan) {
  r.massKg = row.weight;
  r.status = SecuringStatus::Incomplete;

  for (const MessageId limit : modelLimits(row, unit, plan)) r.reasons.push_back(Message{limit, {}});
  // Gathered before the limits are acted on, because a model limit takes precedence over missing
  // inputs but must not hide them.
  r.missing = missingInputs(c, row);
  if (!r.reasons.empty()) {
    r.status = SecuringStatus::Unsupported;
    return;
  }
  // From here on every optional input read below is known to be set; the plain dereferences rely
  // on this return.
  if (!r.missing.empty()) return;

  for (const MessageId reason : implausibleInputs(c)) r.reasons.push_back(Message{reason, {}});
  if (!r.reasons.empty()) {
    r.status = SecuringStatus::Unsupported;
    return;
  }

  // The centre is in vehicle coordinates, like the placement; subtracting the unit's corner gives
  // its position within the unit.
  const Point3 centre = orientedMassCenter(row, unit);
  const Point3 local{centre.x - unit.x, centre.y - unit.y, centre.z - unit.z};
  r.localCenter = local;
  // Distances from the mass centre to the edge the unit would tip over, in the order forward,
  // rearward, left, right. A unit of 120 by 80 with its centre in the middle gives 60, 60, 40, 40.
  const std::array<double, 4> levers = {local.x, unit.length - local.x, local.y, unit.width - local.y};
  bool allStable = true;
  for (std::size_t i = 0; i < 4; ++i) {
    SecuringDirectionResult& d = r.directions[i];
    d.tippingLeverCm = levers[i];
    // The height above the vehicle floor serves as the height above the unit's base, since
    // modelLimits has already refused units that stand off the floor.
    d.cgHeightCm = centre.z;
    // The lever must be strictly greater than height times coefficient. With a forward lever of
    // 60, a centre at height 70 gives 70 * 0.8 = 56 and is stable, while height 75 gives 60 and is
    // not.
    d.stable = levers[i] * kProfile.verticalCoefficient > centre.z * d.coefficient;
    // The loop does not stop at an unstable direction, so the result shows levers and verdicts for
    // all four.
    allStable = allStable && *d.stable;
  }
  if (!allStable) {
    unsupported(r, MessageId::SecuringStabilityUnconfirmed);
    return;
  }

  const SecuringRestraint& s = c.restraint;
  const double friction = *c.friction.value;
  // Only the weakest of the three tensions is credited: a label value of 300 with legs measured at
  // 320 and 280 gives 280.
  const double credited = std::min({*s.stfDaN, *s.measuredLeftDaN, *s.measuredRightDaN});
  // Friction gained by one strap, whose two legs both press the unit down; only the vertical part
  // counts, hence the sine. With friction 0.3 and 300 daN credited, an upright strap gives 2 * 0.3
  // * 1 * 300 = 180 daN, one at 30 degrees only 90.
  const double perStrap = 2 * friction * sineOfDegrees(*s.angleDegrees) * credited;
  r.creditedPretensionDaN = credited;
  r.perStrapFrictionDaN = perStrap;

  const double weight = *row.weight;
  // Starting from the stated minimum means the directions can raise the count but never lower it.
  double count = static_cast<double>(*c.minimum.straps);
  bool withinModule = std::isfinite(perStrap) && perStrap > 0;
  for (SecuringDirectionResult& d : r.directions) {
    // What friction alone does not hold, in newtons. For 1000 kg and friction 0.3, forward is (0.8
    // - 0.3) * 1000 * 9.81 * 1.25 = 6131.25 N.
    const double force = (d.coefficient - friction * kProfile.verticalCoefficient) * weight * kProfile.gravity *
                         d.safetyFactor;
    // Where friction exceeds the coefficient the force is negative and no strap is demanded.
    // Dividing by 10 turns newtons into daN: 613.125 in the example, which at 180 daN per strap is
    // about 3.41, so 4 straps.
    const double demand = std::max(0.0, force) / 10;
    const double raw = demand / perStrap;
    // A figure that is no finite number has no place in the result (nor in JSON).
    if (!std::isfinite(demand) || !std::isfinite(raw)) {
      withinModule = false;
      // The demand can be finite although the division by the strap's friction is not; it is then
      // still shown. The other directions are worked out too before the case is refused.
      if (std::isfinite(demand)) d.demandDaN = demand;
      continue;
    }
    d.demandDaN = demand;
    d.rawStraps = raw;
    // Rounded up, because a part of a strap cannot be fitted; an exact whole number stays as it
    // is.
    d.slidingStraps = std::ceil(raw);
    count = std::max(count, *d.slidingStraps);
  }
  // The count is integral here (the minimum or a rounded-up value); NaN fails too.
  if (!withinModule || !(count <= static_cast<double>(kSecuringLimits.referenceStraps))) {
    unsupported(r, MessageId::SecuringCountBeyondLimits);
    return;
  }
  // The limit check has to come first: converting a double beyond the integer's range is
  // undefined. A count of 1000 still passes, 1001 does not.
  const auto straps = static_cast<std::int64_t>(count);
  // Set before the anchors are checked, so a case that fails there still shows how many straps and
  // anchors it would take. Only referenceCount waits for full success.
  r.candidateCount = straps;
  r.requiredAnchorCount = 2 * straps;
  // Each strap uses two anchors, and each anchor must bear at least the strap's lashing capacity.
  // Four straps need eight anchors; equality is enough in both tests.
  if (*c.anchors.capacityDaN < *s.lcDaN || *c.anchors.count < 2 * straps) {
    unsupported(r, MessageId::SecuringAnchorsPerStrap);
    return;
  }
  r.status = SecuringStatus::ReferenceCalculated;
  r.referenceCount = straps;
}

}  // namespace

const SecuringReferenceProfile& securingReferenceProfile() { return kProfile; }

double sineOfDegrees(double degrees) {
  // The series argument is a rounded multiple of π, so the exact values at these angles are
  // returned directly rather than left to the sum.
  if (degrees == 0) return 0;
  if (degrees == 30) return 0.5;
  if (degrees == 90) return 1;
  // Above 45° the cosine of the complement keeps the series argument within
  // π/4, where nine terms are exact to the last bit of a double.
  const bool complement = degrees > 45;
  // For 60 degrees the argument is the 30 degrees that remain to 90, and the series below yields
  // their cosine, which equals the sine of 60.
  const double x = (complement ? 90 - degrees : degrees) * (3.141592653589793 / 180);
  const double x2 = x * x;
  // The cosine series starts at 1 and the sine series at x; after that both follow the same
  // recurrence.
  double term = complement ? 1.0 : x;
  double sum = term;
  // The start of k selects the series: from 1 the divisors are 1 * 2, 3 * 4 and so on for the
  // cosine, from 2 they are 2 * 3, 4 * 5 for the sine. The number of rounds is fixed, so each
  // angle takes the same path in every build.
  for (int k = complement ? 1 : 2, n = 1; n < 10; ++n, k += 2) {
    // term_{n} = -term_{n-1} · x² / (k (k + 1)), k counting the factorial.
    term = -term * x2 / (static_cast<double>(k) * static_cast<double>(k + 1));
    sum += term;
  }
  return sum;
}

// Checks go from the whole project down to the single case, and each case stops at its first
// failure. The result therefore names the most basic obstacle, and the calculation sees only cases
// with a valid binding.
std::vector<SecuringCaseResult> evaluateSecuringCases(const Project& project, const Plan* plan) {
  std::vector<SecuringCaseResult> out;
  // Writing the data to JSON and reading it back applies the reader's record rules to data built
  // in memory. Data that fails gives an empty list, not stale cases.
  if (!project.securing || !readSecuringData(toJson(*project.securing))) return out;
  const SecuringData& data = *project.securing;
  out.reserve(data.cases.size());

  // Tested once for all cases. The code below dereferences the plan, so a null plan must end in
  // this branch.
  if (!validateProject(project).empty() || planCurrency(project, plan) != PlanCurrency::Current) {
    for (const SecuringCase& c : data.cases) {
      SecuringCaseResult r = startResult(c);
      out.push_back(stale(r, MessageId::PlanNotCurrent));
    }
    return out;
  }

  std::map<std::int64_t, std::string> digests;  // once per vehicle
  for (const SecuringCase& c : data.cases) {
    SecuringCaseResult r = startResult(c);
    // Looked up before the binding is judged, so a case whose unit has left the plan says so
    // instead of asking for a new binding that could not be made.
    const auto placed = std::find_if(plan->placements.begin(), plan->placements.end(),
                                     [&](const Placement& p) { return p.unitId == c.unitId; });
    if (placed == plan->placements.end()) {
      out.push_back(stale(r, MessageId::SecuringNoLongerPlaced));
      continue;
    }
    r.container = placed->container;
    // The epoch is compared before the digest, so an outdated epoch asks for a new binding even if
    // the vehicle itself has not changed.
    if (!c.binding || c.binding->epoch != data.epoch) {
      out.push_back(stale(r, MessageId::SecuringBindAgain));
      continue;
    }
    // Building and hashing the text of a vehicle is the costly step; many cases on one vehicle
    // share the result.
    auto digest = digests.find(placed->container);
    if (digest == digests.end()) {
      digest = digests
                   .emplace(placed->container,
                            physicalDigest(project, *plan, static_cast<std::size_t>(placed->container)))
                   .first;
    }
    // Catches a changed vehicle even when the project was altered without its epoch being renewed.
    if (c.binding->physicalDigest != digest->second) {
      out.push_back(stale(r, MessageId::SecuringPhysicalChanged));
      continue;
    }
    const auto row = std::find_if(project.cargo.begin(), project.cargo.end(),
                                  [&](const CargoItem& item) { return item.id == placed->cargoId; });
    if (row == project.cargo.end()) {  // the verifier refuses such plans; kept for safety
      out.push_back(stale(r, MessageId::PlanNotCurrent));
      continue;
    }
    referenceCalculation(r, c, *row, *placed, *plan);
    out.push_back(std::move(r));
  }
  return out;
}

namespace {

// Indexed by the value of SecuringStatus, so the order must follow the enum. The texts also end
// the "status." roles in securingDisplayTexts and have to match them.
constexpr std::array<std::string_view, 4> kStatusTexts = {"incomplete", "unsupported", "stale",
                                                          "reference-calculated"};

template <class T>
json::Value orNull(const std::optional<T>& v) {
  return v ? json::Value(*v) : json::Value(nullptr);
}

json::Value messages(const std::vector<Message>& list) {
  json::Array a;
  for (const Message& m : list) a.push_back(toJson(m));
  return a;
}

}  // namespace

// Every key is written whatever the status; figures that were not reached appear as null, so a
// reader can tell them from a computed zero.
json::Value toJson(const SecuringCaseResult& r) {
  json::Object o;
  o.set("caseId", r.caseId);
  o.set("unitId", r.unitId);
  o.set("container", orNull(r.container));
  o.set("status", kStatusTexts[static_cast<std::size_t>(r.status)]);
  o.set("reasons", messages(r.reasons));
  o.set("missing", messages(r.missing));
  o.set("massKg", orNull(r.massKg));
  o.set("localCenter", r.localCenter ? toJson(*r.localCenter) : json::Value(nullptr));
  o.set("creditedPretensionDaN", orNull(r.creditedPretensionDaN));
  o.set("perStrapFrictionDaN", orNull(r.perStrapFrictionDaN));
  o.set("candidateCount", orNull(r.candidateCount));
  o.set("referenceCount", orNull(r.referenceCount));
  o.set("requiredAnchorCount", orNull(r.requiredAnchorCount));
  json::Array directions;
  for (const SecuringDirectionResult& d : r.directions) {
    json::Object item;
    item.set("key", d.key);
    item.set("coefficient", d.coefficient);
    item.set("safetyFactor", d.safetyFactor);
    item.set("tippingLeverCm", orNull(d.tippingLeverCm));
    item.set("cgHeightCm", orNull(d.cgHeightCm));
    item.set("stable", orNull(d.stable));
    item.set("demandDaN", orNull(d.demandDaN));
    item.set("rawStraps", orNull(d.rawStraps));
    item.set("slidingStraps", orNull(d.slidingStraps));
    directions.push_back(std::move(item));
  }
  o.set("directions", std::move(directions));
  o.set("sourceReference", r.sourceReference);
  o.set("sourceUrl", r.sourceUrl);
  return o;
}

std::span<const SecuringText> securingDisplayTexts() {
  // Static storage keeps the returned span valid after the call. The endings of the "status." and
  // "direction." roles equal the status texts and direction keys in the results, so a role can be
  // formed from a result.
  static constexpr SecuringText kTexts[] = {
      {"title", MessageId::SecuringTitle},
      {"profileName", MessageId::SecuringProfileName},
      {"status.incomplete", MessageId::InsufficientDataToVerify},
      {"status.stale", MessageId::SecuringStatusStale},
      {"status.unsupported", MessageId::SecuringStatusUnsupported},
      {"status.reference-calculated", MessageId::SecuringStatusCalculated},
      {"direction.forward", MessageId::SecuringDirectionForward},
      {"direction.rearward", MessageId::SecuringDirectionRearward},
      {"direction.left", MessageId::SecuringDirectionLeft},
      {"direction.right", MessageId::SecuringDirectionRight},
      {"note.scope", MessageId::SecuringScopeNote},
      {"note.plan", MessageId::SecuringPlanNote},
      {"note.alternatives", MessageId::SecuringAlternativesNote},
      {"note.lcStf", MessageId::SecuringLcStfNote},
      {"count", MessageId::SecuringReferenceCount},
      {"countUndetermined", MessageId::SecuringCountUndetermined},
  };
  return kTexts;
}

// ---- operations ------------------------------------------------------------------------

namespace {

// The caller's random bytes, "random" as hexadecimal text (the shape of the
// seed operations' requests); running out is a request fault.
RandomBytes requestRandom(const json::Value& request) {
  return operation_request::randomSource(operation_request::randomBytesOf(member(request, "random")));
}

// A plan member: absent or null is no plan.
std::optional<Plan> optionalPlan(const json::Value& request, std::string_view key) {
  const json::Value* v = request.find(key);
  if (v == nullptr || v->isNull()) return std::nullopt;
  return take(readPlan(*v), key);
}

// Wraps the case in temporary securing data to reuse its writer, then takes the single element out
// again; the wrapper is dropped.
json::Value caseJson(const SecuringCase& c) {
  json::Value data = toJson(SecuringData{"", {c}});
  return (*data.find("cases")->array())[0];
}

}  // namespace

std::string securingEvaluateOperation(std::string_view request_json) {
  const json::Value request = parseObjectRequest(request_json);
  const json::Value& projectValue = member(request, "project");
  json::Array results;
  // The securing data is read on its own, before the project, so that a project that cannot be
  // read still gets one stale result per case. Absent, null or unreadable securing data gives an
  // empty array.
  const json::Value* securing = projectValue.find("securing");
  if (securing == nullptr || securing->isNull()) return canonicalJson(json::Value(std::move(results)));
  const ReadResult<SecuringData> data = readSecuringData(*securing);
  if (!data) return canonicalJson(json::Value(std::move(results)));

  const ReadResult<Project> project = readProject(projectValue);
  std::optional<Plan> plan;
  // Tells an unreadable plan from an absent one: the first is answered here, the second is passed
  // on as a null plan.
  bool planReadable = true;
  if (const json::Value* p = request.find("plan"); p != nullptr && !p->isNull()) {
    ReadResult<Plan> read = readPlan(*p);
    planReadable = static_cast<bool>(read);
    if (read) plan = std::move(read).value();
  }
  if (!project || !planReadable) {
    // A project that is not one fails validation; a plan that is not one is
    // rejected: every case waits for a current plan.
    for (const SecuringCase& c : data.value().cases) {
      SecuringCaseResult r = startResult(c);
      results.push_back(toJson(stale(r, MessageId::PlanNotCurrent)));
    }
    return canonicalJson(json::Value(std::move(results)));
  }
  for (const SecuringCaseResult& r : evaluateSecuringCases(project.value(), plan ? &*plan : nullptr)) {
    results.push_back(toJson(r));
  }
  return canonicalJson(json::Value(std::move(results)));
}

std::string securingNewDataOperation(std::string_view request_json) {
  const json::Value request = parseObjectRequest(request_json);
  return canonicalJson(toJson(newSecuringData(requestRandom(request))));
}

std::string securingNewCaseOperation(std::string_view request_json) {
  const json::Value request = parseObjectRequest(request_json);
  const std::string* unitId = member(request, "unitId").string();
  if (unitId == nullptr) throw std::runtime_error("request member must be text: unitId");
  return canonicalJson(caseJson(newSecuringCase(*unitId, requestRandom(request))));
}

// A refusal to bind is an ordinary answer under "message"; only a request of the wrong form
// throws.
std::string securingBindOperation(std::string_view request_json) {
  const json::Value request = parseObjectRequest(request_json);
  const Project project = take(readProject(member(request, "project")), "project");
  const std::optional<Plan> plan = optionalPlan(request, "plan");
  const std::string* unitId = member(request, "unitId").string();
  const std::string* epoch = member(request, "epoch").string();
  if (unitId == nullptr || epoch == nullptr) throw std::runtime_error("unitId and epoch must be text");
  const auto bound = bindSecuringCase(project, plan ? &*plan : nullptr, *unitId, *epoch);
  json::Object out;
  if (bound) {
    json::Object binding;
    binding.set("epoch", bound.value().epoch);
    binding.set("physicalDigest", bound.value().physicalDigest);
    out.set("binding", std::move(binding));
  } else {
    json::Value message = toJson(bound.error());
    // The rendered text goes beside the message key, so a caller without its own message table can
    // still show something.
    message.asObject().set("text", renderSource(bound.error()));
    out.set("message", std::move(message));
  }
  return canonicalJson(out);
}

std::string securingRenewEpochOperation(std::string_view request_json) {
  const json::Value request = parseObjectRequest(request_json);
  const Project oldProject = take(readProject(member(request, "oldProject")), "oldProject");
  const Project newProject = take(readProject(member(request, "newProject")), "newProject");
  const std::optional<Plan> oldPlan = optionalPlan(request, "oldPlan");
  const std::optional<Plan> newPlan = optionalPlan(request, "newPlan");
  // The random member is read before the call, so the request has to carry it even when the epoch
  // turns out to stay the same.
  const Project renewed = renewSecuringEpoch(oldProject, oldPlan ? &*oldPlan : nullptr, newProject,
                                             newPlan ? &*newPlan : nullptr, requestRandom(request));
  return canonicalJson(toJson(renewed));
}

// The request is not looked at, since the answer consists of constants only.
std::string securingReferenceOperation(std::string_view) {
  json::Object profile;
  profile.set("id", toText(kProfile.id));
  profile.set("reference", kProfile.reference);
  profile.set("sourceUrl", kProfile.sourceAddress);
  profile.set("gravity", kProfile.gravity);
  profile.set("verticalCoefficient", kProfile.verticalCoefficient);
  profile.set("minAngleDegrees", kProfile.minAngleDegrees);
  profile.set("maxAngleDegrees", kProfile.maxAngleDegrees);
  json::Array directions;
  for (const SecuringDirectionFactors& d : kProfile.directions) {
    json::Object item;
    item.set("key", d.key);
    item.set("coefficient", d.coefficient);
    item.set("safetyFactor", d.safetyFactor);
    directions.push_back(std::move(item));
  }
  profile.set("directions", std::move(directions));
  json::Object limits;
  limits.set("cases", kSecuringLimits.cases);
  limits.set("referenceStraps", kSecuringLimits.referenceStraps);
  limits.set("anchors", kSecuringLimits.anchors);
  json::Object texts;
  // Maps each role to a message key and not to finished wording, which leaves the choice of
  // language to the caller.
  for (const SecuringText& t : securingDisplayTexts()) texts.set(std::string(t.role), definition(t.message).key);
  json::Object out;
  out.set("profile", std::move(profile));
  out.set("limits", std::move(limits));
  out.set("texts", std::move(texts));
  return canonicalJson(out);
}

}  // namespace qb::engine
