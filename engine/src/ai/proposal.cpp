#include "ai/proposal.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>

#include "search/alternatives.hpp"
#include "catalog/catalog.hpp"
#include "records/fingerprint.hpp"
#include "geometry/geometry.hpp"
#include "packing/loading_order.hpp"
#include "geometry/orientation.hpp"
#include "packing/packing.hpp"
#include "records/json.hpp"
#include "analysis/validation.hpp"
#include "analysis/verifier.hpp"
#include "operation_request.hpp"

namespace qb::engine {
namespace {

Message msg(MessageId id, std::vector<std::string> params = {}) { return Message{id, std::move(params)}; }

// ---- vehicles ---------------------------------------------------------------------

std::string canonicalBody(Equipment body) {
  body.count = 1;
  return canonicalJson(toJson(body));
}

// ---- cargo edit on the row's stored form -------------------------------------------

// Rows are edited as JSON so that a value out of range (a quantity of 0 or
// 2.5) reaches project validation and its own message, as typed records
// could not hold it.
std::optional<Message> editCargo(json::Array& cargo, const AiCargoAction& action) {
  json::Object* row = nullptr;
  for (json::Value& v : cargo) {
    json::Object* o = v.object();
    if (o == nullptr) continue;
    const json::Value* id = o->find("id");
    if (id != nullptr && id->isString() && id->asString() == action.cargoId) row = o;
  }
  if (row == nullptr) return msg(MessageId::AiCargoNotFound);
  const std::string_view key = toText(action.field);
  const AiValue& value = action.value;
  switch (action.field) {
    case AiCargoField::Length:
    case AiCargoField::Width:
    case AiCargoField::Height:
    case AiCargoField::Quantity:
    case AiCargoField::Weight:
    case AiCargoField::MaxTopLoad:
    case AiCargoField::UnloadOrder: {
      const bool nullable = action.field == AiCargoField::Weight || action.field == AiCargoField::MaxTopLoad;
      if (const double* d = std::get_if<double>(&value)) {
        row->set(std::string(key), *d);
      } else if (nullable && std::holds_alternative<std::monostate>(value)) {
        row->set(std::string(key), nullptr);
      } else {
        return msg(MessageId::AiNeedsNumber);
      }
      break;
    }
    case AiCargoField::Upright:
    case AiCargoField::Stackable:
    case AiCargoField::FloorOnly: {
      const bool* b = std::get_if<bool>(&value);
      if (b == nullptr) return msg(MessageId::AiNeedsYesNo);
      row->set(std::string(key), *b);
      if (action.field == AiCargoField::Upright) row->set("rotation", *b ? "horizontal" : "all");
      break;
    }
    case AiCargoField::Name:
    case AiCargoField::Note:
    case AiCargoField::Rotation:
    case AiCargoField::CylinderKind: {
      const std::string* s = std::get_if<std::string>(&value);
      if (s == nullptr) return msg(MessageId::AiInvalidCargoValue);
      row->set(std::string(key), *s);
      if (action.field == AiCargoField::Rotation) row->set("upright", *s == "horizontal");
      break;
    }
  }
  const json::Value* shape = row->find("shape");
  if (shape != nullptr && shape->isString() && shape->asString() == "cylinder") {
    if (const json::Value* length = row->find("length")) row->set("width", json::Value(*length));
  }
  return std::nullopt;
}

std::optional<Message> applySetting(Project& project, const AiSettingAction& action) {
  const bool* b = std::get_if<bool>(&action.value);
  const std::string* s = std::get_if<std::string>(&action.value);
  switch (action.field) {
    case AiSettingField::FloorFirst:
    case AiSettingField::BalanceCenter:
      if (b == nullptr) return msg(MessageId::AiSettingNeedsToggle);
      (action.field == AiSettingField::FloorFirst ? project.floorFirst : project.balanceCenter) = *b;
      return std::nullopt;
    case AiSettingField::Strategy: {
      const auto v = s ? fromText<Strategy>(*s) : std::nullopt;
      if (!v) return msg(MessageId::AiUnknownSettingValue);
      project.strategy = *v;
      return std::nullopt;
    }
    case AiSettingField::Distribution: {
      const auto v = s ? fromText<Distribution>(*s) : std::nullopt;
      if (!v) return msg(MessageId::AiUnknownSettingValue);
      project.distribution = *v;
      return std::nullopt;
    }
    case AiSettingField::LoadingMode: {
      const auto v = s ? fromText<LoadingMode>(*s) : std::nullopt;
      if (!v) return msg(MessageId::AiUnknownSettingValue);
      project.loadingMode = *v;
      return std::nullopt;
    }
  }
  return msg(MessageId::AiUnknownSettingValue);
}

std::optional<Message> applyContainer(Project& project, const AiContainerAction& action) {
  const Equipment* preset = nullptr;
  if (action.preset != "custom") {
    for (const Equipment& e : transportPresets()) {
      if (e.preset == action.preset) preset = &e;
    }
  }
  if (preset == nullptr || action.index < 0 || action.index >= vehicleCount(project)) {
    return msg(MessageId::AiUnknownContainer);
  }
  std::vector<Equipment> vehicles = vehicleList(project);
  Equipment body = *preset;
  body.count = 1;
  body.gap = vehicles[static_cast<std::size_t>(action.index)].gap;
  vehicles[static_cast<std::size_t>(action.index)] = std::move(body);
  project = withVehicleList(std::move(project), vehicles);
  return std::nullopt;
}

std::optional<Message> applyMemory(Project& project, const AiMemoryAction& action) {
  std::vector<std::string> notes = project.planningNotes.value_or(std::vector<std::string>{});
  const auto found = std::find(notes.begin(), notes.end(), action.text);
  if (action.remove) {
    if (found == notes.end()) return msg(MessageId::AiPreferenceMissing);
    notes.erase(std::remove(notes.begin(), notes.end(), action.text), notes.end());
  } else if (found == notes.end()) {
    notes.push_back(action.text);
  }
  project.planningNotes = std::move(notes);
  return std::nullopt;
}

// ---- pins ---------------------------------------------------------------------------------

std::optional<Message> applyPins(Project& project, const Plan& plan, const AiPinAction& action) {
  std::vector<Placement> pinned = project.fixedPlacements.value_or(std::vector<Placement>{});
  std::map<std::string, std::size_t> index;
  for (std::size_t i = 0; i < plan.placements.size(); ++i) index.emplace(plan.placements[i].unitId, i);
  for (const std::string& id : action.unitIds) {
    if (!index.contains(id)) return msg(MessageId::AiUnitNotInLayout);
  }
  if (!action.pinned) {
    std::set<std::string> drop(action.unitIds.begin(), action.unitIds.end());
    std::erase_if(pinned, [&](const Placement& p) { return drop.contains(p.unitId); });
    project.fixedPlacements = std::move(pinned);
    return std::nullopt;
  }
  const RowsById rows(project.cargo);
  std::map<std::int64_t, std::vector<Placement>> byVehicle;
  for (const Placement& p : plan.placements) byVehicle[p.container].push_back(p);
  std::set<std::string> isPinned;
  for (const Placement& p : pinned) isPinned.insert(p.unitId);
  // Supporters first, so that a pinned unit never stands on a loose one.
  std::vector<std::string> stack;
  const auto pinUnit = [&](const std::string& root) {
    std::set<std::string> visiting;
    const auto visit = [&](const auto& self, const std::string& id) -> void {
      if (isPinned.contains(id) || !visiting.insert(id).second) return;
      const Placement& p = plan.placements[index.at(id)];
      const CargoItem* row = rows.find(p.cargoId);
      if (row != nullptr) {
        const std::vector<Placement>& units = byVehicle[p.container];
        for (std::size_t s : supportingUnits(p, *row, units, rows)) self(self, units[s].unitId);
      }
      if (isPinned.insert(id).second) pinned.push_back(p);
    };
    visit(visit, root);
  };
  for (const std::string& id : action.unitIds) pinUnit(id);
  project.fixedPlacements = std::move(pinned);
  return std::nullopt;
}

}  // namespace

// ---- vehicle lists -------------------------------------------------------------------------

std::vector<Equipment> vehicleList(const Project& project) {
  std::vector<Equipment> out;
  const std::int64_t n = std::max<std::int64_t>(vehicleCount(project), 0);
  for (std::int64_t i = 0; i < n; ++i) {
    Equipment e = containerAt(project, static_cast<std::size_t>(i));
    e.count = 1;
    out.push_back(std::move(e));
  }
  return out;
}

Result<std::vector<Equipment>, Message> resizeVehicleList(const std::vector<Equipment>& vehicles, std::int64_t n) {
  if (n < 1 || n > 10 || vehicles.empty()) return msg(MessageId::TransportQuantityRange);
  std::vector<Equipment> out;
  for (std::int64_t i = 0; i < n; ++i) {
    const auto k = static_cast<std::size_t>(i);
    Equipment e = k < vehicles.size() ? vehicles[k] : vehicles.back();
    if (k >= vehicles.size()) {
      e.axles.reset();
      e.containerBalance.reset();
    }
    e.count = 1;
    out.push_back(std::move(e));
  }
  return out;
}

Project withVehicleList(Project project, const std::vector<Equipment>& vehicles) {
  if (vehicles.empty()) return project;
  project.containers = vehicles;
  project.equipment = vehicles.front();
  project.equipment.count = static_cast<std::int64_t>(vehicles.size());
  return project;
}

// ---- unit bindings ---------------------------------------------------------------------------

Project pruneUnitBindings(const Project& previous, const Project& next) {
  if (!next.unitIdentifiers || next.unitIdentifiers->bindings.empty()) return next;
  const auto unitsOf = [](const Project& p) {
    std::set<std::string> ids;
    for (const CargoItem& row : p.cargo) {
      if (row.quantity < 1 || row.quantity > 2500) continue;
      for (std::int64_t i = 1; i <= row.quantity; ++i) ids.insert(unitIdOf(row.id, i));
    }
    return ids;
  };
  const bool sameProject = previous.id == next.id;
  const std::set<std::string> now = unitsOf(next);
  const std::set<std::string> before = sameProject ? unitsOf(previous) : std::set<std::string>{};
  std::vector<UnitBinding> kept;
  for (const UnitBinding& b : next.unitIdentifiers->bindings) {
    if (sameProject && now.contains(b.unitId) && before.contains(b.unitId)) kept.push_back(b);
  }
  if (kept.size() == next.unitIdentifiers->bindings.size()) return next;
  Project out = next;
  out.unitIdentifiers->bindings = std::move(kept);
  return out;
}

// ---- change lines ----------------------------------------------------------------------------------

namespace {

using Word = AiChangeText;

Word valueWord(const json::Value* v) {
  if (v == nullptr || v->isNull()) return {std::string(definition(MessageId::AiWordNotSet).key), true};
  if (const bool* b = v->boolean()) return {std::string(definition(*b ? MessageId::AiWordYes : MessageId::AiWordNo).key), true};
  if (const double* d = v->number()) return {json::numberToString(*d), false};
  if (const std::string* s = v->string()) return {*s, false};
  return {canonicalJson(*v), false};
}

bool sameValue(const json::Value* a, const json::Value* b) {
  const bool aNull = a == nullptr || a->isNull(), bNull = b == nullptr || b->isNull();
  if (aNull || bNull) return aNull == bNull;
  return *a == *b;
}

AiChangeLine line(MessageId id, std::vector<Word> words) {
  AiChangeLine l;
  l.message = Message{id, {}};
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i].translated) l.translated.push_back(i);
    l.message.params.push_back(std::move(words[i].text));
  }
  return l;
}

AiChangeLine composed(AiChangeLine::Kind kind, std::string row, Word label, Word from, Word to) {
  AiChangeLine l;
  l.kind = kind;
  l.row = std::move(row);
  l.label = std::move(label);
  l.from = std::move(from);
  l.to = std::move(to);
  return l;
}

Word key(MessageId id) { return {std::string(definition(id).key), true}; }
Word plain(std::string s) { return {std::move(s), false}; }

constexpr std::pair<std::string_view, MessageId> kFieldLabels[] = {
    {"length", MessageId::AiLabelLength},       {"width", MessageId::AiLabelWidth},
    {"height", MessageId::AiLabelHeight},       {"quantity", MessageId::AiLabelQuantity},
    {"weight", MessageId::AiLabelWeight},       {"floorOnly", MessageId::AiLabelFloorOnly},
    {"stackable", MessageId::AiLabelStackable}, {"rotation", MessageId::AiLabelRotation},
    {"upright", MessageId::AiLabelUpright},     {"maxTopLoad", MessageId::AiLabelMaxTopLoad},
    {"unloadOrder", MessageId::AiLabelUnloadOrder}, {"note", MessageId::AiLabelNote},
    {"name", MessageId::AiLabelName},           {"cylinderKind", MessageId::AiLabelCylinderKind}};

constexpr std::pair<std::string_view, MessageId> kSettingLabels[] = {
    {"floorFirst", MessageId::AiSettingFloorFirst},
    {"balanceCenter", MessageId::AiSettingBalanceCenter},
    {"strategy", MessageId::AiSettingStrategy},
    {"distribution", MessageId::AiSettingDistribution},
    {"loadingMode", MessageId::AiSettingLoadingMode}};

bool samePosition(const Placement& a, const Placement& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z && a.container == b.container && a.length == b.length &&
         a.width == b.width && a.height == b.height && orientationCodeOf(a) == orientationCodeOf(b) &&
         cylinderAxisOf(a) == cylinderAxisOf(b);
}

}  // namespace

std::vector<AiChangeLine> aiChangeLines(const AiState& a, const AiState& n, std::int64_t* changedUnits) {
  std::vector<AiChangeLine> lines;
  const Project& pa = a.project;
  const Project& pn = n.project;
  const auto findRow = [](const Project& p, const std::string& id) -> const CargoItem* {
    for (const CargoItem& r : p.cargo) {
      if (r.id == id) return &r;
    }
    return nullptr;
  };
  for (const CargoItem& row : pa.cargo) {
    if (findRow(pn, row.id) == nullptr) {
      lines.push_back(line(MessageId::AiRowDeleted, {plain(row.name), plain(std::to_string(row.quantity))}));
    }
  }
  for (const CargoItem& row : pn.cargo) {
    const CargoItem* old = findRow(pa, row.id);
    if (old == nullptr) {
      lines.push_back(line(MessageId::AiRowAdded, {plain(row.name)}));
      continue;
    }
    const json::Value oj = toJson(*old), nj = toJson(row);
    for (const auto& [field, label] : kFieldLabels) {
      const json::Value* ov = oj.find(field);
      const json::Value* nv = nj.find(field);
      if (sameValue(ov, nv)) continue;
      lines.push_back(composed(AiChangeLine::Kind::Field, row.name, key(label), valueWord(ov), valueWord(nv)));
    }
  }
  const std::int64_t va = std::max<std::int64_t>(vehicleCount(pa), 0), vn = std::max<std::int64_t>(vehicleCount(pn), 0);
  for (std::int64_t i = 0; i < std::max(va, vn); ++i) {
    const auto k = static_cast<std::size_t>(i);
    const std::optional<std::string> ob = i < va ? std::optional(canonicalBody(containerAt(pa, k))) : std::nullopt;
    const std::optional<std::string> nb = i < vn ? std::optional(canonicalBody(containerAt(pn, k))) : std::nullopt;
    if (ob == nb) continue;
    lines.push_back(line(MessageId::AiContainerChanged,
                         {plain(std::to_string(i + 1)),
                          i < va ? Word{containerAt(pa, k).name, true} : key(MessageId::AiWordNo),
                          i < vn ? Word{containerAt(pn, k).name, true} : key(MessageId::AiWordRemoved)}));
  }
  const json::Value ja = toJson(pa), jn = toJson(pn);
  for (const auto& [field, label] : kSettingLabels) {
    const json::Value* ov = ja.find(field);
    const json::Value* nv = jn.find(field);
    if (sameValue(ov, nv)) continue;
    lines.push_back(composed(AiChangeLine::Kind::Setting, "", key(label), valueWord(ov), valueWord(nv)));
  }
  const auto pinnedIds = [](const Project& p) {
    std::set<std::string> ids;
    for (const Placement& f : p.fixedPlacements.value_or(std::vector<Placement>{})) ids.insert(f.unitId);
    return ids;
  };
  const std::set<std::string> fa = pinnedIds(pa), fn = pinnedIds(pn);
  if (fa != fn) {
    lines.push_back(line(MessageId::AiFixedChanged, {plain(std::to_string(fa.size())), plain(std::to_string(fn.size()))}));
  }
  const std::vector<std::string> na = pa.planningNotes.value_or(std::vector<std::string>{});
  const std::vector<std::string> nn = pn.planningNotes.value_or(std::vector<std::string>{});
  if (na != nn) {
    for (const std::string& t : nn) {
      if (std::find(na.begin(), na.end(), t) == na.end()) lines.push_back(line(MessageId::AiPreferenceSaved, {plain(t)}));
    }
    for (const std::string& t : na) {
      if (std::find(nn.begin(), nn.end(), t) == nn.end()) lines.push_back(line(MessageId::AiPreferenceRemoved, {plain(t)}));
    }
  }
  if (a.plan.placements.size() != n.plan.placements.size()) {
    lines.push_back(line(MessageId::AiPlacedChanged, {plain(std::to_string(a.plan.placements.size())),
                                                      plain(std::to_string(n.plan.placements.size()))}));
  }
  std::map<std::string, const Placement*> before;
  for (const Placement& p : a.plan.placements) before.emplace(p.unitId, &p);
  std::int64_t moved = 0;
  for (const Placement& p : n.plan.placements) {
    const auto it = before.find(p.unitId);
    if (it == before.end() || !samePosition(*it->second, p)) ++moved;
  }
  if (moved > 0) lines.push_back(line(MessageId::AiUnitsMoved, {plain(std::to_string(moved))}));
  if (changedUnits != nullptr) *changedUnits = moved;
  if (lines.size() > kMaxAiChangeLines) lines.resize(kMaxAiChangeLines);
  return lines;
}

// ---- the applier -------------------------------------------------------------------------------------

namespace {

std::optional<Message> firstValidationMessage(const Project& project) {
  std::vector<Message> messages = validateProject(project);
  if (messages.empty()) return std::nullopt;
  return messages.front();
}

Result<Plan, Message> repack(const Project& project) {
  try {
    return packProject(project);
  } catch (const PackingRefused& refused) {
    if (!refused.messages().empty()) return refused.messages().front();
    return msg(MessageId::AiVerifyFailed);
  }
}

// Loading steps for the plan's own units in their new positions; its
// unplaced list stays as it is.
std::optional<Plan> restep(const Project& project, Plan plan) {
  const RowsById rows(project.cargo);
  std::vector<Placement> out;
  out.reserve(plan.placements.size());
  for (std::int64_t v = 0; v < vehicleCount(project); ++v) {
    std::vector<Placement> units;
    for (const Placement& p : plan.placements) {
      if (p.container == v) units.push_back(p);
    }
    if (units.empty()) continue;
    if (buildLoadingOrder(units, rows, project, static_cast<std::size_t>(v))) return std::nullopt;
    for (std::size_t i = 0; i < units.size(); ++i) units[i].step = static_cast<std::int64_t>(i + 1);
    for (Placement& p : units) out.push_back(std::move(p));
  }
  if (out.size() != plan.placements.size()) return std::nullopt;  // a unit outside every vehicle
  plan.placements = std::move(out);
  plan.fingerprint = planFingerprint(project);
  return plan;
}

double goalMeasure(AiGoal goal, const LayoutQuality& q) {
  switch (goal) {
    case AiGoal::Space: return -q.largestFloorRectangle;
    case AiGoal::Access: return static_cast<double>(q.loadingBlocked);
    case AiGoal::Balance: return q.balanceError.value_or(std::numeric_limits<double>::infinity());
    case AiGoal::Stability: return q.centerHeight ? *q.centerHeight : static_cast<double>(q.stacked);
    case AiGoal::None: return 0;
  }
  return 0;
}

}  // namespace

Result<AiApplyResult, Message> applyAiProposal(const AiApplyRequest& request, const AiApplyOptions& options) {
  const AssistantReply& reply = request.output;
  if (reply.kind != AiReplyKind::Proposal) return msg(MessageId::AiNotProposal);
  Project project = request.draft.project;
  Plan plan = request.draft.plan;

  const bool restore = std::any_of(reply.actions.begin(), reply.actions.end(),
                                   [](const AiAction& a) { return std::holds_alternative<AiRestoreAction>(a); });
  if (restore) {
    if (reply.actions.size() != 1 || !request.restore) return msg(MessageId::AiRestoreSeparate);
    project = request.restore->project;
    plan = request.restore->plan;
  } else {
    bool changed = false;
    json::Value projectJson = toJson(project);
    json::Array cargo = projectJson.find("cargo") && projectJson.find("cargo")->isArray()
                            ? projectJson.find("cargo")->asArray()
                            : json::Array{};
    bool cargoEdited = false;
    for (const AiAction& action : reply.actions) {
      std::optional<Message> refused;
      if (const auto* c = std::get_if<AiCargoAction>(&action)) {
        refused = editCargo(cargo, *c);
        changed = cargoEdited = true;
      } else if (const auto* s = std::get_if<AiSettingAction>(&action)) {
        refused = applySetting(project, *s);
        changed = true;
      } else if (const auto* k = std::get_if<AiContainerAction>(&action)) {
        refused = applyContainer(project, *k);
        changed = true;
      } else if (const auto* f = std::get_if<AiFleetAction>(&action)) {
        auto list = resizeVehicleList(vehicleList(project), f->count);
        if (!list) {
          refused = list.error();
        } else {
          project = withVehicleList(std::move(project), list.value());
        }
        changed = true;
      } else if (const auto* m = std::get_if<AiMemoryAction>(&action)) {
        refused = applyMemory(project, *m);
      } else if (const auto* p = std::get_if<AiPinAction>(&action); p != nullptr && !p->pinned) {
        refused = applyPins(project, plan, *p);
      }
      if (refused) return *refused;
    }
    if (cargoEdited) {
      json::Value composed = toJson(project);
      composed.asObject().set("cargo", json::Value(std::move(cargo)));
      std::vector<Message> messages = validateProject(composed);
      if (!messages.empty()) return messages.front();
      auto read = readProject(composed);
      if (!read) return msg(MessageId::InvalidProjectFormat);
      project = std::move(read).value();
    }
    if (auto m = firstValidationMessage(project)) return *m;
    if (changed) {
      auto packed = repack(project);
      if (!packed) return packed.error();
      plan = std::move(packed).value();
    } else {
      plan.fingerprint = planFingerprint(project);
    }
    for (const AiAction& action : reply.actions) {
      if (const auto* r = std::get_if<AiRelocateAction>(&action)) {
        auto moved = relocateUnits(project, plan, *r, options);
        if (!moved) return moved.error();
        plan = std::move(moved).value();
      }
    }
    if (reply.goal != AiGoal::None) {
      if (reply.goal == AiGoal::Balance) {
        project.balanceCenter = true;
        if (auto m = firstValidationMessage(project)) return *m;
        auto packed = repack(project);
        if (!packed) return packed.error();
        plan = std::move(packed).value();
      }
      AlternativesOptions search;
      search.maxAttempts = 18;
      search.maxTimeMs = 12000;
      search.clock = options.clock;
      search.progress = options.progress;
      // The search starts from a plan that verifies; a relocated plan gets its steps first.
      if (auto stepped = restep(project, plan)) plan = std::move(*stepped);
      const LayoutAlternatives found = searchAlternatives(project, &plan, search);
      double best = goalMeasure(reply.goal, layoutQuality(project, plan));
      const Plan* chosen = nullptr;
      for (const AlternativeCandidate& c : found.candidates) {
        const double m = goalMeasure(reply.goal, c.quality);
        if (m < best) {
          best = m;
          chosen = &c.plan;
        }
      }
      if (chosen != nullptr) plan = *chosen;
    }
    for (const AiAction& action : reply.actions) {
      if (const auto* p = std::get_if<AiPinAction>(&action); p != nullptr && p->pinned) {
        if (auto refused = applyPins(project, plan, *p)) return *refused;
      }
    }
    auto stepped = restep(project, plan);
    if (!stepped) return msg(MessageId::AiVerifyFailed);
    plan = std::move(*stepped);
  }
  if (auto m = firstValidationMessage(project)) return *m;
  if (!verifyPlan(project, plan)) return msg(MessageId::AiVerifyFailed);
  project = pruneUnitBindings(request.draft.project, project);
  project = renewSecuringEpoch(request.draft.project, &request.draft.plan, project, &plan, options.random);

  AiApplyResult result;
  result.changes = aiChangeLines(request.accepted, AiState{project, plan}, &result.changedUnits);
  if (result.changes.empty()) return msg(MessageId::AiNoChanges);
  result.before = layoutQuality(request.accepted.project, request.accepted.plan);
  result.after = layoutQuality(project, plan);
  result.project = std::move(project);
  result.plan = std::move(plan);
  return result;
}

// ---- JSON and the operation ----------------------------------------------------------------------------

std::string aiChangeLineSource(const AiChangeLine& l) {
  switch (l.kind) {
    case AiChangeLine::Kind::Message: return renderSource(l.message);
    case AiChangeLine::Kind::Field: return l.row + ": " + l.label.text + " " + l.from.text + " → " + l.to.text;
    case AiChangeLine::Kind::Setting: return l.label.text + ": " + l.from.text + " → " + l.to.text;
  }
  return {};
}

namespace {
json::Value partJson(const AiChangeText& t) {
  json::Object o;
  o.set("text", t.text);
  o.set("translated", t.translated);
  return o;
}
}  // namespace

// Message lines: {key, params?, translated?: ["p1", ...]}; composed lines:
// {kind: "field" | "setting", row?, label, from, to} with each part
// {text, translated}; every line also carries its source text as "text".
json::Value toJson(const AiChangeLine& l) {
  json::Object o;
  if (l.kind == AiChangeLine::Kind::Message) {
    o = toJson(l.message).asObject();
    if (!l.translated.empty()) {
      json::Array t;
      for (std::size_t i : l.translated) t.emplace_back("p" + std::to_string(i));
      o.set("translated", std::move(t));
    }
  } else {
    o.set("kind", l.kind == AiChangeLine::Kind::Field ? "field" : "setting");
    if (l.kind == AiChangeLine::Kind::Field) o.set("row", l.row);
    o.set("label", partJson(l.label));
    o.set("from", partJson(l.from));
    o.set("to", partJson(l.to));
  }
  o.set("text", aiChangeLineSource(l));
  return o;
}

json::Value toJson(const AiApplyResult& r) {
  json::Object o;
  o.set("project", toJson(r.project));
  o.set("plan", toJson(r.plan));
  json::Array changes;
  for (const AiChangeLine& l : r.changes) changes.push_back(toJson(l));
  o.set("changes", std::move(changes));
  o.set("changedUnits", r.changedUnits);
  o.set("before", toJson(r.before));
  o.set("after", toJson(r.after));
  return o;
}

namespace {

// The caller's random bytes ("random", hexadecimal); asked for only when a
// securing epoch is renewed, so a request may leave it out otherwise.
RandomBytes randomOf(const json::Value& request) {
  using namespace operation_request;
  const json::Value* v = request.find("random");
  return randomSource(v != nullptr ? randomBytesOf(*v) : std::vector<std::uint8_t>{});
}

AiState stateOf(const json::Value& value, std::string_view what) {
  using namespace operation_request;
  return AiState{take(readProject(member(value, "project")), std::string(what) + ".project"),
                 take(readPlan(member(value, "plan")), std::string(what) + ".plan")};
}

}  // namespace

std::string aiApplyProposalOperation(std::string_view request_json, const Progress& progress) {
  using namespace operation_request;
  const json::Value request = parseObjectRequest(request_json);
  AiApplyRequest r;
  r.draft = AiState{take(readProject(member(request, "project")), "project"), take(readPlan(member(request, "plan")), "plan")};
  r.output = take(readAssistantReply(member(request, "output")), "output");
  r.accepted = stateOf(member(request, "accepted"), "accepted");
  if (const json::Value* restore = request.find("restore"); restore != nullptr && !restore->isNull()) {
    r.restore = stateOf(*restore, "restore");
  }
  AiApplyOptions options;
  options.random = randomOf(request);
  options.progress = progress;
  options.clock = [] {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
  };
  json::Object out;
  auto result = applyAiProposal(r, options);
  if (result) {
    out.set("result", toJson(result.value()));
  } else {
    json::Array messages;
    messages.push_back(toJson(result.error()));
    out.set("messages", std::move(messages));
  }
  return canonicalJson(out);
}

}  // namespace qb::engine
