// Axle loads of one vehicle, their grading and the score the optimiser uses.
#include "operation_request.hpp"
#include "analysis/axles.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "analysis/analysis.hpp"
#include "records/fingerprint.hpp"
#include "geometry/geometry.hpp"
#include "records/json.hpp"
#include "text/text.hpp"
#include "analysis/validation.hpp"

namespace qb::engine {

using operation_request::member;
using operation_request::numberOr;
using operation_request::parseObjectRequest;
namespace {

// Slack in kilograms, used by gradeAxleLoad at both ends: a load of -0.0005 is not called uplift,
// nor one of limit + 0.0005 an overload.
constexpr double kTolerance = 0.001;
constexpr double kScoreTolerance = 1e-8;

// The answer for a vehicle without an axle model, returned as it is in that case; the other paths
// overwrite status and reason. The three warnings stay on each result, refusals included.
AxleLoadResult start(double container) {
  AxleLoadResult r;
  r.container = container;
  r.status = AxleStatus::NotConfigured;
  r.reason = Message{MessageId::AxleNotConfigured, {}};
  r.warnings = {Message{MessageId::AxleWarningEstimated, {}}, Message{MessageId::AxleWarningGroup, {}},
                Message{MessageId::AxleWarningDynamics, {}}};
  return r;
}

// Touches status and reason only, so kind, rows, masses and warnings gathered so far stay in the
// result. calculate() relies on that when tractor data are missing.
AxleLoadResult& refuse(AxleLoadResult& r, AxleStatus status, Message reason) {
  r.status = status;
  r.reason = std::move(reason);
  return r;
}

AxleLoadRow row(std::string_view key, MessageId label, std::optional<double> load, std::optional<double> limit) {
  AxleLoadRow out;
  out.key = key;
  out.label = label;
  out.loadKg = load;
  out.limitKg = limit;
  // Negative once the load passes the limit: 1250 against 1000 leaves -250.
  if (load && limit) out.reserveKg = *limit - *load;
  out.status = gradeAxleLoad(load, limit);
  return out;
}

// The three rows of the body, with the given loads (null on a refusal).
void bodyRows(AxleLoadResult& r, const AxleModel& m, std::optional<double> front, std::optional<double> rear,
              std::optional<double> gross) {
  const bool semi = m.kind == AxleKind::Semitrailer;
  r.rows.clear();
  r.rows.push_back(row("front", semi ? MessageId::AxleLabelKingpin : MessageId::AxleLabelFrontAxle, front,
                       m.frontLimit));
  r.rows.push_back(row("rear", semi ? MessageId::AxleLabelSemitrailerGroup : MessageId::AxleLabelRearAxle, rear,
                       m.rearLimit));
  r.rows.push_back(row("body-gross",
                       m.kind == AxleKind::Rigid ? MessageId::AxleLabelVehicleGross : MessageId::AxleLabelTrailerGross,
                       gross, m.grossLimit));
}

// Once the model is known to be valid, a refusal carries its kind and body rows.
AxleLoadResult& refuseWithRows(AxleLoadResult& r, const AxleModel& m, AxleStatus status, Message reason) {
  bodyRows(r, m, std::nullopt, std::nullopt, std::nullopt);
  return refuse(r, status, std::move(reason));
}

// Tested on the double before it is cast to an index. With a count of 3, the values 0, 1 and 2
// pass, while -1, 1.5 and 3 fail.
bool vehicleIndexValid(double container, double count) {
  return text::isInteger(container) && container >= 0 && container < count;
}

// Once the plan is known to be current: masses, moments, rows, warnings.
void calculate(AxleLoadResult& r, const Plan& plan, std::size_t vehicle, const AxleModel& m,
               const RowsById& rows) {
  const auto index = static_cast<std::int64_t>(vehicle);
  // Weights matter just for cargo placed in this vehicle; a missing weight in another one does not
  // block the figures. An unknown cargo id counts as an unknown weight. The code below
  // dereferences all of these, so this check has to stay ahead of it.
  bool massesKnown = m.tareWeight && m.tareCenterX && m.frontSupportX && m.rearSupportX;
  for (const Placement& p : plan.placements) {
    if (!massesKnown) break;
    if (p.container != index) continue;
    const CargoItem* item = rows.find(p.cargoId);
    if (item == nullptr || !item->weight) massesKnown = false;
  }
  if (!massesKnown) {
    refuseWithRows(r, m, AxleStatus::Incomplete, Message{MessageId::AxleLoadsIncomplete, {}});
    return;
  }
  const double front = *m.frontSupportX;
  const double tare = *m.tareWeight;
  double cargo = 0;
  double moment = tare * (*m.tareCenterX - front);
  for (const Placement& p : plan.placements) {
    if (p.container != index) continue;
    const CargoItem& item = *rows.find(p.cargoId);
    const double w = *item.weight;
    cargo += w;
    moment += w * (orientedMassCenter(item, p).x - front);
  }
  const double gross = tare + cargo;
  // Lever rule about the front support. With supports at 100 and 1100, a tare of 2000 at 600 and
  // cargo of 1000 at 850, the moment is 2000 * 500 + 1000 * 750 = 1750000, so the rear carries
  // 1750 and the front the remaining 1250. A centre of mass behind the rear support makes the
  // front load negative, which is graded as uplift.
  const double rear = moment / (*m.rearSupportX - front);
  const double frontLoad = gross - rear;
  r.cargoMass = cargo;
  r.grossMass = gross;
  bodyRows(r, m, frontLoad, rear, gross);
  r.status = AxleStatus::Calculated;
  r.reason = std::nullopt;

  if (m.tractor) {
    const TractorModel& t = *m.tractor;
    std::optional<double> tf, tr, tg, cg;
    const bool complete = t.wheelbase && t.kingpinFromFrontAxle && t.frontUnladen && t.rearUnladen;
    if (complete) {
      // The body's front load splits over the tractor axles by lever. With a wheelbase of 400 and
      // the kingpin 300 behind the front axle, k is 0.75, so a load of 8000 adds 6000 to the rear
      // axle and 2000 to the front one.
      const double k = *t.kingpinFromFrontAxle / *t.wheelbase;
      tr = *t.rearUnladen + frontLoad * k;
      tf = *t.frontUnladen + frontLoad * (1 - k);
      tg = *t.frontUnladen + *t.rearUnladen + frontLoad;
      // The tractor's gross above takes just the load resting on the kingpin; the combination
      // takes the whole body mass, including the share on the rear support.
      cg = *t.frontUnladen + *t.rearUnladen + gross;
    }
    r.rows.push_back(row("tractor-front", MessageId::AxleLabelTractorFront, tf, t.frontLimit));
    r.rows.push_back(row("tractor-rear", MessageId::AxleLabelTractorDrive, tr, t.rearLimit));
    r.rows.push_back(row("tractor-gross", MessageId::AxleLabelTractorGross, tg, t.grossLimit));
    r.rows.push_back(row("combination-gross", MessageId::AxleLabelCombinationGross, cg, t.combinationLimit));
    // Rows and masses stay in the result; just the status falls back from Calculated, which also
    // keeps axleScore from scoring it.
    if (!complete) refuse(r, AxleStatus::Incomplete, Message{MessageId::AxleTractorIncomplete, {}});
  }

  // Runs after the tractor rows are in, so they count too; each warning is added once however many
  // rows trigger it.
  const auto any = [&](auto&& test) { return std::any_of(r.rows.begin(), r.rows.end(), test); };
  if (any([](const AxleLoadRow& x) { return x.status == AxleRowStatus::Uplift; })) {
    r.warnings.push_back(Message{MessageId::AxleWarningUplift, {}});
  }
  if (any([](const AxleLoadRow& x) { return x.status == AxleRowStatus::Over; })) {
    r.warnings.push_back(Message{MessageId::AxleWarningOver, {}});
  }
  if (any([](const AxleLoadRow& x) { return !x.limitKg; })) {
    r.warnings.push_back(Message{MessageId::AxleWarningLimitsMissing, {}});
  }
  if (!plan.unplaced.empty()) r.warnings.push_back(Message{MessageId::AxleWarningUnplaced, {}});
}

// Gross rows are left out, since they sum masses the axle rows already hold. The texts must match
// the keys given in bodyRows() and calculate().
bool isAxleRow(std::string_view key) {
  return key == "front" || key == "rear" || key == "tractor-front" || key == "tractor-rear";
}

// The first checks over a project that does not read as a record: the vehicle,
// its body and the model are looked at in the value itself.
AxleLoadResult unreadableProject(const json::Value& project, double container) {
  AxleLoadResult r = start(container);
  const json::Value* equipment = project.find("equipment");
  const json::Value* count = equipment != nullptr ? equipment->find("count") : nullptr;
  const double* n = count != nullptr ? count->number() : nullptr;
  if (n == nullptr || !vehicleIndexValid(container, *n)) {
    return refuse(r, AxleStatus::Invalid, Message{MessageId::AxleUnknownVehicle, {}});
  }
  const json::Value* body = equipment;
  if (const json::Value* list = project.find("containers"); list != nullptr && list->array() != nullptr) {
    const auto i = static_cast<std::size_t>(container);
    if (i < list->array()->size()) body = &(*list->array())[i];
  }
  const json::Value* axles = body->find("axles");
  if (axles == nullptr) return r;
  const std::vector<Message> problems = axleModelMessages(*axles);
  if (!problems.empty()) return refuse(r, AxleStatus::Invalid, problems.front());
  // value() is taken without a check, relying on the empty message list above. Even with a good
  // model the result is Invalid, as the project itself does not read.
  const AxleModel model = readAxleModel(*axles).value();
  r.kind = model.kind;
  return refuseWithRows(r, model, AxleStatus::Invalid, Message{MessageId::AxleInvalidInput, {}});
}

}  // namespace

// Uplift is tested before the limit, so a lifted axle is named even when no limit is known. For a
// limit of 1000, 940 is Ok, 960 is Near, 1000.0005 is still Near and 1001 is Over.
AxleRowStatus gradeAxleLoad(std::optional<double> load, std::optional<double> limit) {
  if (!load) return AxleRowStatus::Unknown;
  if (*load < -kTolerance) return AxleRowStatus::Uplift;
  if (!limit) return AxleRowStatus::Unknown;
  if (*load > *limit + kTolerance) return AxleRowStatus::Over;
  if (*load >= 0.95 * *limit) return AxleRowStatus::Near;
  return AxleRowStatus::Ok;
}

AxleLoadResult axleLoads(const Project& project, const Plan* plan, double container) {
  AxleLoadResult r = start(container);
  if (!vehicleIndexValid(container, static_cast<double>(vehicleCount(project)))) {
    return refuse(r, AxleStatus::Invalid, Message{MessageId::AxleUnknownVehicle, {}});
  }
  const auto vehicle = static_cast<std::size_t>(container);
  const Equipment& body = containerAt(project, vehicle);
  if (!body.axles) return r;
  const AxleModel& model = *body.axles;
  // The model is judged before the project so that its own first problem is the reason given,
  // rather than the general invalid-input message. Until it passes, the result has no kind and no
  // rows.
  const std::vector<Message> problems = axleModelMessages(toJson(model));
  if (!problems.empty()) return refuse(r, AxleStatus::Invalid, problems.front());
  r.kind = model.kind;
  if (!validateProject(project).empty()) {
    return refuseWithRows(r, model, AxleStatus::Invalid, Message{MessageId::AxleInvalidInput, {}});
  }
  // Current rules out a null plan, which is what allows the dereference of `plan` below.
  if (planCurrency(project, plan) != PlanCurrency::Current) {
    return refuseWithRows(r, model, AxleStatus::Incomplete, planNotCurrentMessage());
  }
  const RowsById rows(project.cargo);
  calculate(r, *plan, vehicle, model, rows);
  return r;
}

// Skips the checks of axleLoads(): the caller must pass a valid project, a current plan, a vehicle
// within range and rows built from the same project's cargo. Missing masses still end in
// Incomplete, through calculate().
AxleLoadResult axleLoadsOfCurrentPlan(const Project& project, const Plan& plan, std::size_t vehicle,
                                      const RowsById& rows) {
  AxleLoadResult r = start(static_cast<double>(vehicle));
  const Equipment& body = containerAt(project, vehicle);
  if (!body.axles) return r;
  r.kind = body.axles->kind;
  calculate(r, plan, vehicle, *body.axles, rows);
  return r;
}

AxleLoadResult axleLoads(const json::Value& projectValue, const json::Value* planValue, double container) {
  ReadResult<Project> project = readProject(projectValue);
  if (!project) return unreadableProject(projectValue, container);
  std::optional<Plan> plan;
  if (planValue != nullptr && !planValue->isNull()) {
    // A plan that does not read is as good as none: not current.
    if (ReadResult<Plan> read = readPlan(*planValue)) plan = std::move(read).value();
  }
  return axleLoads(project.value(), plan ? &*plan : nullptr, container);
}

AxleModel defaultAxleModel(AxleKind kind, double bodyLength) {
  // A length that is zero, negative or not finite is replaced by 1360. For a semitrailer that puts
  // the supports at 136 and 1088; the other kinds have the front one at 0.
  const double length = text::isFinite(bodyLength) && bodyLength > 0 ? bodyLength : 1360;
  AxleModel m;
  m.kind = kind;
  m.frontSupportX = kind == AxleKind::Semitrailer ? text::jsRound(0.1 * length) : 0.0;
  m.rearSupportX = text::jsRound(0.8 * length);
  return m;
}

TractorModel newTractorModel() { return TractorModel{}; }

// Four measures, lower being better. Front 1250 of 1000 and rear 1750 of 3500 give overload 0.25,
// highest utilisation 1.25 and squares 1.5625 + 0.25 = 1.8125. Gross rows add to the overload but
// not to the utilisation or squares.
std::optional<AxleScore> axleScore(const AxleLoadResult& result) {
  if (result.status != AxleStatus::Calculated) return std::nullopt;
  AxleScore s;
  bool anyAxle = false;
  // At least 1, so a zero or missing gross mass cannot end in a division by zero.
  const double gross = std::max(1.0, result.grossMass.value_or(0));
  for (const AxleLoadRow& row : result.rows) {
    if (!row.loadKg) continue;
    const double load = *row.loadKg;
    s.uplift += std::max(0.0, -load) / gross;
    if (row.limitKg) s.overload += std::max(0.0, load / *row.limitKg - 1);
    if (isAxleRow(row.key) && row.limitKg) {
      const double u = load / *row.limitKg;
      // The first axle sets the value outright, so a negative ratio from a lifted axle is not
      // hidden by the starting value.
      s.maxUtilisation = anyAxle ? std::max(s.maxUtilisation, u) : u;
      s.squares += u * u;
      anyAxle = true;
    }
  }
  if (!anyAxle) return std::nullopt;
  return s;
}

// One refused or incomplete vehicle voids the score of the whole plan, as a sum without it would
// not be comparable; vehicles without an axle model are passed over. Also empty when no axle row
// has both a load and a limit.
std::optional<AxleScore> axlePlanScore(std::span<const AxleLoadResult> results) {
  bool anyModel = false;
  for (const AxleLoadResult& r : results) {
    if (r.status == AxleStatus::NotConfigured) continue;
    if (r.status != AxleStatus::Calculated) return std::nullopt;
    anyModel = true;
  }
  if (!anyModel) return std::nullopt;
  std::optional<AxleScore> total;
  for (const AxleLoadResult& r : results) {
    const std::optional<AxleScore> s = axleScore(r);
    if (!s) continue;
    if (!total) {
      total = *s;
      continue;
    }
    total->uplift += s->uplift;
    total->overload += s->overload;
    total->maxUtilisation = std::max(total->maxUtilisation, s->maxUtilisation);
    total->squares += s->squares;
  }
  return total;
}

// True when p is strictly better. The first component that differs by more than the tolerance
// decides, so less uplift outweighs a higher overload, and squares just break a tie of the other
// three. Equal scores give false both ways.
bool axleScoreBetter(const AxleScore& p, const AxleScore& q) {
  const std::array<double, 4> a{p.uplift, p.overload, p.maxUtilisation, p.squares};
  const std::array<double, 4> b{q.uplift, q.overload, q.maxUtilisation, q.squares};
  for (std::size_t i = 0; i < 4; ++i) {
    if (std::abs(a[i] - b[i]) > kScoreTolerance) return a[i] < b[i];
  }
  return false;
}

// ---- JSON ------------------------------------------------------------------------------

namespace {

json::Value optionalNumber(const std::optional<double>& v) { return v ? json::Value(*v) : json::Value(nullptr); }

// Both tables are indexed by the enum's numeric value, so their order has to follow the order of
// the enumerators.
constexpr std::array<std::string_view, 4> kStatusTexts = {"not-configured", "invalid", "incomplete", "calculated"};
constexpr std::array<std::string_view, 5> kRowStatusTexts = {"ok", "near", "over", "uplift", "unknown"};

}  // namespace

json::Value toJson(const AxleLoadResult& r) {
  json::Object o;
  o.set("container", r.container);
  o.set("kind", r.kind ? json::Value(toText(*r.kind)) : json::Value(nullptr));
  o.set("status", kStatusTexts[static_cast<std::size_t>(r.status)]);
  o.set("reason", r.reason ? toJson(*r.reason) : json::Value(nullptr));
  o.set("cargoMass", optionalNumber(r.cargoMass));
  o.set("grossMass", optionalNumber(r.grossMass));
  json::Array rows;
  for (const AxleLoadRow& row : r.rows) {
    json::Object item;
    item.set("key", row.key);
    item.set("label", toJson(Message{row.label, {}}));
    item.set("loadKg", optionalNumber(row.loadKg));
    item.set("limitKg", optionalNumber(row.limitKg));
    item.set("reserveKg", optionalNumber(row.reserveKg));
    item.set("status", kRowStatusTexts[static_cast<std::size_t>(row.status)]);
    rows.push_back(std::move(item));
  }
  o.set("rows", std::move(rows));
  json::Array warnings;
  for (const Message& m : r.warnings) warnings.push_back(toJson(m));
  o.set("warnings", std::move(warnings));
  return o;
}

json::Value toJson(const TractorModel& t) {
  json::Object o;
  o.set("wheelbase", optionalNumber(t.wheelbase));
  o.set("kingpinFromFrontAxle", optionalNumber(t.kingpinFromFrontAxle));
  o.set("frontUnladen", optionalNumber(t.frontUnladen));
  o.set("rearUnladen", optionalNumber(t.rearUnladen));
  o.set("frontLimit", optionalNumber(t.frontLimit));
  o.set("rearLimit", optionalNumber(t.rearLimit));
  o.set("grossLimit", optionalNumber(t.grossLimit));
  o.set("combinationLimit", optionalNumber(t.combinationLimit));
  return o;
}

std::string axlesLoadsOperation(std::string_view request_json) {
  const json::Value request = parseObjectRequest(request_json);
  const json::Value& project = member(request, "project");
  // Without `container` the first vehicle is taken. An absent `plan` arrives below as a null
  // pointer and is treated as no plan.
  const double container = numberOr(request, "container", 0);
  return canonicalJson(toJson(axleLoads(project, request.find("plan"), container)));
}

std::string axlesDefaultModelOperation(std::string_view request_json) {
  const json::Value request = parseObjectRequest(request_json);
  AxleKind kind = AxleKind::Semitrailer;
  // A kind that is given but not known throws, while a missing one means semitrailer. A `length`
  // that is no number falls back to 1360 without an error.
  if (const json::Value* k = request.find("kind")) {
    const std::string* s = k->string();
    const auto parsed = s != nullptr ? fromText<AxleKind>(*s) : std::nullopt;
    if (!parsed) throw std::runtime_error("kind must be \"semitrailer\", \"rigid\" or \"trailer\"");
    kind = *parsed;
  }
  double length = 1360;
  if (const json::Value* l = request.find("length"); l != nullptr && l->number() != nullptr) length = *l->number();
  return canonicalJson(toJson(defaultAxleModel(kind, length)));
}

std::string axlesNewTractorModelOperation(std::string_view request_json) {
  (void)parseObjectRequest(request_json);
  return canonicalJson(toJson(newTractorModel()));
}

}  // namespace qb::engine
