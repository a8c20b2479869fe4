/*
 * Checks how the cargo placed in one vehicle is balanced: it finds the centre of mass and the
 * share of mass in the front and rear halves, then grades four figures against the limits of the
 * vehicle's balance profile. One result record is passed through the whole check. It is seeded
 * from the raw plan, given its limits, filled with figures once the project validates and the plan
 * proves current, and graded last. A refusal returns that record early with a status or reason and
 * whatever was already filled in. The operations at the end wrap this in JSON requests and
 * replies.
 */
#include "operation_request.hpp"
#include "analysis/balance.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "analysis/analysis.hpp"
#include "records/fingerprint.hpp"
#include "records/json.hpp"
#include "text/text.hpp"
#include "analysis/validation.hpp"

namespace qb::engine {

using operation_request::member;
using operation_request::numberOr;
using operation_request::parseObjectRequest;
namespace {

// Slack in percentage points when a value is compared with a limit, so a figure that equals its
// limit but for rounding still counts as within.
constexpr double kTolerance = 1e-9;
constexpr std::string_view kCtuReference = "CTU Code 2014 · Annex 7 §3.1.4";
// The position in this list is the row's index everywhere: the limits, the values set in
// computeFigures and the separate grading of row 3 all rely on this order.
constexpr std::array<std::string_view, 4> kRowKeys = {"longitudinal", "transverse", "vertical", "half-mass"};

struct Limits {
  std::array<std::optional<double>, 4> values;  // in row order
};

// Only the lengthwise offset (5 %) and the heavier half's share (60 %) are limited here; the
// transverse and vertical rows end up as not set.
Limits ctuLimits() { return Limits{{5.0, std::nullopt, std::nullopt, 60.0}}; }

// Counts the unplaced entries straight from the JSON, before the plan is read as a typed record,
// so a refused result still carries the count and the row keys.
ContainerBalanceResult start(double container, const json::Value* plan) {
  ContainerBalanceResult r;
  r.container = container;
  if (plan != nullptr) {
    if (const json::Value* unplaced = plan->find("unplaced"); unplaced != nullptr && unplaced->array() != nullptr) {
      r.unplaced = static_cast<std::int64_t>(unplaced->array()->size());
    }
  }
  for (std::size_t i = 0; i < 4; ++i) r.rows[i].key = kRowKeys[i];
  return r;
}

// Changes only status and reason; limits and figures already in the result stay as they are.
ContainerBalanceResult& refuse(ContainerBalanceResult& r, BalanceStatus status, MessageId reason) {
  r.status = status;
  r.reason = Message{reason, {}};
  return r;
}

// A missing limit is tested first, so such a row reads not set even when the centre is unknown
// too. A blank reference withholds the verdict but leaves the value in the row.
BalanceRowStatus gradeRow(const BalanceRow& row, bool centreKnown, bool referenceBlank) {
  if (!row.limit) return BalanceRowStatus::NotSet;
  if (!centreKnown || referenceBlank || !row.value) return BalanceRowStatus::Unknown;
  return *row.value > *row.limit + kTolerance ? BalanceRowStatus::Over : BalanceRowStatus::Within;
}

// Sums masses and moments over the vehicle's placements, then derives centre, halves and gross
// figures from the sums. Needs a validated project and a current plan. Figures that can't be known
// are left empty instead of being estimated.
void computeFigures(ContainerBalanceResult& r, const Project& project, const Plan& plan, std::size_t vehicle,
                    const Equipment& body) {
  const double L = body.length, W = body.width, H = body.height;
  double mx = 0, my = 0, mz = 0, front = 0, rear = 0, crossing = 0;
  for (const Placement& p : plan.placements) {
    if (p.container != static_cast<std::int64_t>(vehicle)) continue;
    const auto row = std::find_if(project.cargo.begin(), project.cargo.end(),
                                  [&](const CargoItem& c) { return c.id == p.cargoId; });
    if (row == project.cargo.end()) continue;  // the verifier has refused such plans already
    ++r.placed;
    const double m = knownMass(*row);
    r.knownMass += m;
    // A piece without a weight adds no moment, so mx, my and mz describe the whole cargo only
    // while unknownMass is 0. The centre below is computed only in that case.
    if (!row->weight) {
      ++r.unknownMass;
    } else {
      const Point3 c = orientedMassCenter(*row, p);
      mx += *row->weight * c.x;
      my += *row->weight * c.y;
      mz += *row->weight * c.z;
    }
    if (!row->massCenter) r.uniformDensityAssumed = true;
    // A piece that ends or starts exactly at the middle belongs wholly to one half. With L = 1200,
    // a piece 100 long at x = 500 is front, at x = 600 rear, and at x = 550 crossing.
    if (p.x + p.length <= L / 2) {
      front += m;
    } else if (p.x >= L / 2) {
      rear += m;
    } else {
      crossing += m;
    }
  }
  if (r.placed == 0) return;

  // Cargo that weighs zero in total still gets a cargo mass, but no centre, because the next step
  // would divide by zero.
  if (r.unknownMass == 0) r.cargoMass = r.knownMass;
  if (r.unknownMass == 0 && r.knownMass > 0) {
    r.cargoCenter = Point3{mx / r.knownMass, my / r.knownMass, mz / r.knownMass};
    // Each coordinate becomes a percentage of the body's dimension, and offsets count from the
    // middle at 50. With L = 1200, a centre at x = 660 gives 55 % and a longitudinal offset of +5.
    r.normalizedCenter = Point3{100 * r.cargoCenter->x / L, 100 * r.cargoCenter->y / W, 100 * r.cargoCenter->z / H};
    r.offsets = BalanceOffsets{r.normalizedCenter->x - 50, r.normalizedCenter->y - 50};
  }

  // Crossing pieces are not split, so each half gets a range: the least without them, the most
  // with all of them. Front 400, rear 500 and crossing 100 kg give 40 to 50 % for the front and 50
  // to 60 % for the rear.
  const auto half = [&](double own) {
    BalanceHalf h{own, own + crossing, std::nullopt, std::nullopt};
    if (r.cargoCenter) {
      h.minPercent = 100 * own / r.knownMass;
      h.maxPercent = 100 * (own + crossing) / r.knownMass;
    }
    return h;
  };
  r.halves = BalanceHalves{half(front), half(rear), crossing};

  const ContainerBalanceProfile* profile = body.containerBalance ? &*body.containerBalance : nullptr;
  if (r.cargoMass && profile != nullptr && profile->tareWeight) {
    const double tare = *profile->tareWeight;
    r.grossMass = *r.cargoMass + tare;
    const NullablePoint3& tc = profile->tareCenter;
    // A tare of zero needs no centre, since its moment is zero wherever it lies; that is why the
    // missing coordinates may fall back to 0 below.
    const bool centreGiven = tare == 0 || (tc.x && tc.y && tc.z);
    if (centreGiven && *r.grossMass > 0) {
      r.grossCenter = Point3{(mx + tare * tc.x.value_or(0)) / *r.grossMass,
                             (my + tare * tc.y.value_or(0)) / *r.grossMass,
                             (mz + tare * tc.z.value_or(0)) / *r.grossMass};
    }
  }

  // Offsets exist only together with the cargo centre, so the half percentages read here are set.
  // The offset rows hold absolute values, while the vertical row holds the height of the centre
  // itself, not its distance from the middle.
  if (r.offsets) {
    r.rows[0].value = std::fabs(r.offsets->longitudinal);
    r.rows[1].value = std::fabs(r.offsets->transverse);
    r.rows[2].value = r.normalizedCenter->z;
    // With mass crossing the middle there is no single share to show, so the value stays empty and
    // the caller grades the range instead.
    if (crossing == 0) r.rows[3].value = std::max(*r.halves.front.maxPercent, *r.halves.rear.maxPercent);
  }
}

}  // namespace

std::string_view ctuBalanceReference() { return kCtuReference; }

ContainerBalanceResult containerBalanceCheck(const json::Value& projectValue, const json::Value* planValue,
                                             double container) {
  // A JSON null counts as no plan.
  const json::Value* plan = planValue != nullptr && !planValue->isNull() ? planValue : nullptr;
  ContainerBalanceResult r = start(container, plan);

  const ReadResult<Project> read = readProject(projectValue);
  if (!read) return refuse(r, BalanceStatus::Invalid, MessageId::BalanceInvalidInput);
  const Project& project = read.value();

  // The range test must come before the cast, because converting a negative or too large double to
  // an unsigned index is undefined.
  if (!text::isSafeInteger(container) || container < 0 || container >= static_cast<double>(vehicleCount(project))) {
    return refuse(r, BalanceStatus::Invalid, MessageId::BalanceUnknownVehicle);
  }
  const auto vehicle = static_cast<std::size_t>(container);
  const Equipment& body = containerAt(project, vehicle);

  // The profile is checked before the whole project, so its own first problem is reported rather
  // than the general invalid-input reason. The status keeps the value the result started with.
  if (body.containerBalance) {
    const std::vector<Message> problems = balanceProfileMessages(toJson(*body.containerBalance), toJson(body));
    if (!problems.empty()) {
      r.configured = true;
      r.reason = problems.front();
      return r;
    }
  }

  // The limits of the profile, or none without one.
  Limits limits;
  bool referenceBlank = false;
  if (body.containerBalance) {
    const ContainerBalanceProfile& p = *body.containerBalance;
    r.configured = true;
    r.profile = p.profile;
    if (p.profile == BalanceProfileKind::Ctu2014) {
      r.reference = std::string(kCtuReference);
      // No address is recorded until the published document's one is confirmed.
      r.sourceUrl = std::nullopt;
      limits = ctuLimits();
    } else {
      r.reference = std::string(text::trim(p.reference));
      // A custom profile whose reference is empty after trimming still shows its limits, but its
      // limited rows stay unknown.
      referenceBlank = r.reference->empty();
      limits = Limits{{p.limits.longitudinalOffsetPercent, p.limits.transverseOffsetPercent,
                       p.limits.verticalCenterPercent, p.limits.halfMassPercent}};
    }
  }
  // Limits are written before the remaining refusals, so a result refused for its plan still shows
  // them. The statuses are provisional until the figures are graded.
  for (std::size_t i = 0; i < 4; ++i) {
    r.rows[i].limit = limits.values[i];
    r.rows[i].status = limits.values[i] ? BalanceRowStatus::Unknown : BalanceRowStatus::NotSet;
  }

  if (!validateProject(project).empty()) return refuse(r, BalanceStatus::Invalid, MessageId::BalanceInvalidInput);

  std::optional<Plan> typedPlan;
  if (plan != nullptr) {
    ReadResult<Plan> p = readPlan(*plan);
    if (!p) return refuse(r, BalanceStatus::Invalid, MessageId::SavedLayoutNotVerified);
    typedPlan = std::move(p).value();
  }
  // Only a current plan passes this switch. The dereference of typedPlan after it relies on
  // planCurrency never answering Current for a null plan.
  switch (planCurrency(project, typedPlan ? &*typedPlan : nullptr)) {
    case PlanCurrency::Missing:
    case PlanCurrency::Stale:
      r.status = BalanceStatus::Stale;
      r.reason = planNotCurrentMessage();
      return r;
    case PlanCurrency::Unverified:
      return refuse(r, BalanceStatus::Invalid, MessageId::SavedLayoutNotVerified);
    case PlanCurrency::Current:
      break;
  }

  computeFigures(r, project, *typedPlan, vehicle, body);
  if (r.placed == 0) return refuse(r, BalanceStatus::Empty, MessageId::BalanceNoPlacedCargo);

  const bool centreKnown = r.cargoCenter.has_value();
  // The first three rows have a single value to grade; the half-mass row is graded from its range
  // below.
  for (std::size_t i = 0; i < 3; ++i) r.rows[i].status = gradeRow(r.rows[i], centreKnown, referenceBlank);
  BalanceRow& halfRow = r.rows[3];
  if (!halfRow.limit) {
    halfRow.status = BalanceRowStatus::NotSet;
  } else if (!centreKnown || referenceBlank) {
    halfRow.status = BalanceRowStatus::Unknown;
  } else {
    // The heavier half holds at least the first figure and at most the second. With a limit of 60,
    // halves of 55 to 75 % and 25 to 45 % give 55 and 75, so the verdict is unknown. A least share
    // of 62 would be over, and a greatest share of 60 within.
    const double guaranteed = std::max(*r.halves.front.minPercent, *r.halves.rear.minPercent);
    const double possible = std::max(*r.halves.front.maxPercent, *r.halves.rear.maxPercent);
    if (guaranteed > *halfRow.limit + kTolerance) {
      halfRow.status = BalanceRowStatus::Over;
    } else if (possible <= *halfRow.limit + kTolerance) {
      halfRow.status = BalanceRowStatus::Within;
    } else {
      halfRow.status = BalanceRowStatus::Unknown;
    }
  }

  // Rows keep their verdicts even when the result is incomplete: with cargo left unplaced, they
  // judge just what is loaded. Only one reason is given, with unknown mass ahead of zero mass and
  // zero mass ahead of unplaced cargo.
  const bool incomplete = r.unknownMass > 0 || !centreKnown || r.unplaced > 0;
  r.status = incomplete ? BalanceStatus::Incomplete : BalanceStatus::Calculated;
  if (r.unknownMass > 0) {
    r.reason = Message{MessageId::BalanceUnknownMass, {}};
  } else if (!centreKnown) {
    r.reason = Message{MessageId::BalanceZeroMass, {}};
  } else if (r.unplaced > 0) {
    r.reason = Message{MessageId::BalancePartlyPlaced, {}};
  }
  return r;
}

ContainerBalanceProfile defaultBalanceProfile(BalanceProfileKind profile) {
  ContainerBalanceProfile p;
  p.profile = profile;
  return p;
}

namespace {

// Unknown figures are written as null, not left out, so the reply has the same keys whatever is
// known.
json::Value optionalNumber(const std::optional<double>& v) { return v ? json::Value(*v) : json::Value(nullptr); }
json::Value optionalPoint(const std::optional<Point3>& p) { return p ? toJson(*p) : json::Value(nullptr); }

json::Value halfJson(const BalanceHalf& h) {
  json::Object o;
  o.set("minKg", h.minKg);
  o.set("maxKg", h.maxKg);
  o.set("minPercent", optionalNumber(h.minPercent));
  o.set("maxPercent", optionalNumber(h.maxPercent));
  return o;
}

// Both lists are indexed by the enum's numeric value, so their order must follow the declarations
// of the enums; a value added there needs its text here.
constexpr std::array<std::string_view, 5> kStatusTexts = {"invalid", "stale", "empty", "incomplete", "calculated"};
constexpr std::array<std::string_view, 4> kRowStatusTexts = {"within", "over", "unknown", "not-set"};

}  // namespace

json::Value toJson(const ContainerBalanceResult& r) {
  json::Object o;
  o.set("container", r.container);
  o.set("status", kStatusTexts[static_cast<std::size_t>(r.status)]);
  o.set("reason", r.reason ? toJson(*r.reason) : json::Value(nullptr));
  o.set("configured", r.configured);
  o.set("profile", r.profile ? json::Value(toText(*r.profile)) : json::Value(nullptr));
  o.set("reference", r.reference ? json::Value(*r.reference) : json::Value(nullptr));
  o.set("sourceUrl", r.sourceUrl ? json::Value(*r.sourceUrl) : json::Value(nullptr));
  o.set("placed", r.placed);
  o.set("unplaced", r.unplaced);
  o.set("unknownMass", r.unknownMass);
  o.set("knownMass", r.knownMass);
  o.set("cargoMass", optionalNumber(r.cargoMass));
  o.set("cargoCenter", optionalPoint(r.cargoCenter));
  o.set("normalizedCenter", optionalPoint(r.normalizedCenter));
  if (r.offsets) {
    json::Object offsets;
    offsets.set("longitudinal", r.offsets->longitudinal);
    offsets.set("transverse", r.offsets->transverse);
    o.set("offsets", std::move(offsets));
  } else {
    o.set("offsets", nullptr);
  }
  o.set("grossMass", optionalNumber(r.grossMass));
  o.set("grossCenter", optionalPoint(r.grossCenter));
  json::Object halves;
  halves.set("front", halfJson(r.halves.front));
  halves.set("rear", halfJson(r.halves.rear));
  halves.set("crossingMass", r.halves.crossingMass);
  o.set("halves", std::move(halves));
  json::Array rows;
  for (const BalanceRow& row : r.rows) {
    json::Object item;
    item.set("key", row.key);
    item.set("value", optionalNumber(row.value));
    item.set("limit", optionalNumber(row.limit));
    item.set("status", kRowStatusTexts[static_cast<std::size_t>(row.status)]);
    rows.push_back(std::move(item));
  }
  o.set("rows", std::move(rows));
  o.set("uniformDensityAssumed", r.uniformDensityAssumed);
  return o;
}

std::span<const BalanceText> balanceDisplayTexts() {
  // Static storage keeps the returned span valid after the function ends.
  static constexpr BalanceText kTexts[] = {
      {"title", MessageId::BalanceTitle},
      {"row.longitudinal", MessageId::BalanceRowLongitudinal},
      {"row.transverse", MessageId::BalanceRowTransverse},
      {"row.vertical", MessageId::BalanceRowVertical},
      {"row.half-mass", MessageId::BalanceRowHalfMass},
      {"status.within", MessageId::BalanceStatusWithin},
      {"status.over", MessageId::BalanceStatusOver},
      {"status.unknown", MessageId::InsufficientDataToVerify},
      {"status.not-set", MessageId::BalanceStatusNotSet},
      {"note.scope", MessageId::BalanceScopeNote},
      {"note.lifting", MessageId::BalanceLiftingNote},
      {"note.axes", MessageId::BalanceAxesNote},
      {"note.crossing", MessageId::BalanceCrossingNote},
      {"note.unknownMass", MessageId::BalanceUnknownMassNote},
      {"note.builtInProfile", MessageId::BalanceCtuProfileNote},
      {"note.plan", MessageId::BalancePlanNote},
      {"reason.zeroMass", MessageId::BalanceZeroMass},
  };
  return kTexts;
}

// Ignores its request and maps each display role to a message key, not to a translated text.
std::string analysisBalanceTextsOperation(std::string_view) {
  json::Object texts;
  for (const BalanceText& t : balanceDisplayTexts()) texts.set(std::string(t.role), definition(t.message).key);
  return canonicalJson(texts);
}

// The vehicle defaults to index 0, and the plan is handed on as a pointer because it may be
// absent.
std::string analysisBalanceOperation(std::string_view request_json) {
  const json::Value request = parseObjectRequest(request_json);
  const json::Value& project = member(request, "project");
  const double container = numberOr(request, "container", 0);
  return canonicalJson(toJson(containerBalanceCheck(project, request.find("plan"), container)));
}

std::string analysisDefaultBalanceProfileOperation(std::string_view request_json) {
  const json::Value request = parseObjectRequest(request_json);
  BalanceProfileKind kind = BalanceProfileKind::Ctu2014;
  // An absent profile means the built-in one, but a value that is present and not a recognised
  // string, null included, throws instead of falling back.
  if (const json::Value* p = request.find("profile")) {
    const std::string* s = p->string();
    const auto parsed = s != nullptr ? fromText<BalanceProfileKind>(*s) : std::nullopt;
    if (!parsed) throw std::runtime_error("profile must be \"ctu-2014\" or \"custom\"");
    kind = *parsed;
  }
  return canonicalJson(toJson(defaultBalanceProfile(kind)));
}

}  // namespace qb::engine
