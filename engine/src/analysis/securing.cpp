/*
 * Writes the physical state of a plan as compact JSON and ties securing cases to it. The text of
 * one vehicle is hashed with SHA-256, and bindSecuringCase pairs that digest with an epoch in the
 * binding. The text of the whole project is not hashed: renewSecuringEpoch compares the old one
 * with the new one and draws a new epoch when they differ. Both texts are built by the same
 * snapshot helpers over lists sorted by id, so the order in which a plan lists units with distinct
 * ids does not matter. Ids and epochs are made from random bytes that the caller supplies.
 */
#include "analysis/securing.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <utility>
#include <vector>

#include "analysis/analysis.hpp"
#include "text/json.hpp"
#include "geometry/orientation.hpp"
#include "records/json.hpp"
#include "records/sha256.hpp"
#include "text/text.hpp"
#include "analysis/validation.hpp"
#include "text/hex.hpp"

namespace qb::engine {
namespace {

// An empty optional becomes null instead of a left-out key, so that the record has the same keys
// whether or not the value is known.
template <class T>
json::Value orNull(const std::optional<T>& v) {
  return v ? json::Value(*v) : json::Value(nullptr);
}
template <class E>
json::Value textOrNull(const std::optional<E>& e) {
  return e ? json::Value(toText(*e)) : json::Value(nullptr);
}

// Key order is part of the stored digest: never reorder.
json::Value bodySnapshot(const Equipment& e) {
  json::Object o;
  o.set("preset", e.preset);
  o.set("length", e.length);
  o.set("width", e.width);
  o.set("height", e.height);
  o.set("doorWidth", e.doorWidth);
  o.set("doorHeight", e.doorHeight);
  o.set("payload", e.payload);
  o.set("gap", e.gap);
  o.set("floorPressureLimit", orNull(e.floorPressureLimit));
  return o;
}

json::Value rowSnapshot(const CargoItem& c) {
  json::Object o;
  o.set("id", c.id);
  o.set("length", c.length);
  o.set("width", c.width);
  o.set("height", c.height);
  o.set("quantity", c.quantity);
  o.set("weight", orNull(c.weight));
  o.set("shape", toText(c.shape));
  o.set("upright", c.upright);
  // The text holds what rotationRule returns for the row, so changing that function's answer
  // changes stored digests just as an edited row does.
  o.set("rotation", toText(rotationRule(c)));
  o.set("cylinderKind", textOrNull(c.cylinderKind));
  if (c.massCenter) {
    json::Object m;
    m.set("x", c.massCenter->x);
    m.set("y", c.massCenter->y);
    m.set("z", c.massCenter->z);
    o.set("massCenter", std::move(m));
  } else {
    o.set("massCenter", nullptr);
  }
  o.set("bearingArea", orNull(c.bearingArea));
  // Only the presence of a pallet enters the text; its details do not.
  o.set("pallet", c.pallet.has_value());
  return o;
}

json::Value placementSnapshot(const Placement& p) {
  json::Object o;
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
  o.set("cylinderAxis", textOrNull(p.cylinderAxis));
  o.set("orientationCode", orNull(p.orientationCode));
  return o;
}

// A failed write is thrown rather than returned, so the callers can treat the text as complete.
std::string compact(const json::Value& v) {
  auto written = json::write(v, json::Layout::Compact);
  // Snapshots hold only finite numbers of records that were read strictly.
  if (!written) throw std::logic_error("physical snapshot is not writable");
  return std::move(written).value();
}

// Sorts pointers, so the placements must outlive the returned list. The sort is stable: units with
// equal ids keep the plan's order. UTF-16 order is not the byte order of UTF-8: U+1F600 starts
// with the surrogate D83D and so comes before U+FF01, while its UTF-8 bytes would put it after.
std::vector<const Placement*> sortedByUnit(std::vector<const Placement*> units) {
  std::stable_sort(units.begin(), units.end(),
                   [](const Placement* a, const Placement* b) { return text::lessUtf16(a->unitId, b->unitId); });
  return units;
}

}  // namespace

std::string uuidV4(std::span<const std::uint8_t, 16> bytes) {
  std::array<std::uint8_t, 16> b{};
  std::copy(bytes.begin(), bytes.end(), b.begin());
  // Byte 6 gets the version 4 in its high half and byte 8 the variant bits 10 at its top, so 122
  // of the 128 bits stay random. Two bytes of ff become 4f and bf.
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3f) | 0x80);
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < 16; ++i) {
    // The hyphens split the 32 digits into groups of 8, 4, 4, 4 and 12, which makes the 36
    // characters reserved above.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    hex::appendByte(out, b[i]);
  }
  return out;
}

std::string newUuid(const RandomBytes& random) {
  std::array<std::uint8_t, 16> bytes{};
  random(bytes);
  return uuidV4(bytes);
}

SecuringData newSecuringData(const RandomBytes& random) { return SecuringData{newUuid(random), {}}; }

SecuringCase newSecuringCase(std::string unitId, const RandomBytes& random) {
  SecuringCase c;
  c.id = newUuid(random);
  c.unitId = std::move(unitId);
  return c;
}

// Holds only the units of this vehicle, so moving a unit within another vehicle leaves the digest
// alone. Each unit carries its whole cargo row, though: a new quantity or weight changes the
// digest of each vehicle that holds a unit of that row.
std::string physicalSnapshotText(const Project& project, const Plan& plan, std::size_t vehicle) {
  std::vector<const Placement*> units;
  for (const Placement& p : plan.placements) {
    // The index is cast to the signed type, so a negative container matches no vehicle instead of
    // wrapping to a large unsigned number.
    if (p.container == static_cast<std::int64_t>(vehicle)) units.push_back(&p);
  }
  json::Array list;
  for (const Placement* p : sortedByUnit(std::move(units))) {
    const auto row = std::find_if(project.cargo.begin(), project.cargo.end(),
                                  [&](const CargoItem& c) { return c.id == p->cargoId; });
    json::Object unit;
    unit.set("placement", placementSnapshot(*p));
    // A placement without a cargo row is written with null, so the text can still be built.
    unit.set("cargo", row != project.cargo.end() ? rowSnapshot(*row) : json::Value(nullptr));
    list.push_back(std::move(unit));
  }
  json::Object o;
  // The version is hashed too: raising it would change every digest, and cases bound before would
  // be reported as physically changed.
  o.set("version", 1);
  o.set("projectId", project.id);
  o.set("container", vehicle);
  o.set("equipment", bodySnapshot(containerAt(project, vehicle)));
  o.set("units", std::move(list));
  return compact(o);
}

std::string physicalDigest(const Project& project, const Plan& plan, std::size_t vehicle) {
  return sha256Hex(physicalSnapshotText(project, plan, vehicle));
}

std::string projectPhysicalSnapshotText(const Project& project, const Plan* plan) {
  json::Object o;
  o.set("id", project.id);
  o.set("count", vehicleCount(project));
  json::Array bodies;
  for (std::int64_t i = 0; i < vehicleCount(project); ++i) {
    bodies.push_back(bodySnapshot(containerAt(project, static_cast<std::size_t>(i))));
  }
  o.set("equipment", std::move(bodies));
  std::vector<const CargoItem*> rows;
  for (const CargoItem& c : project.cargo) rows.push_back(&c);
  // Rows are sorted by id, so reordering the cargo list alone does not count as a physical change.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const CargoItem* a, const CargoItem* b) { return text::lessUtf16(a->id, b->id); });
  json::Array cargo;
  for (const CargoItem* c : rows) cargo.push_back(rowSnapshot(*c));
  o.set("cargo", std::move(cargo));
  if (plan == nullptr) {
    // No plan gives null and a plan without placements gives an empty array, so the two states
    // compare as different.
    o.set("placements", nullptr);
    o.set("unplaced", nullptr);
  } else {
    std::vector<const Placement*> units;
    for (const Placement& p : plan->placements) units.push_back(&p);
    json::Array placements;
    for (const Placement* p : sortedByUnit(std::move(units))) placements.push_back(placementSnapshot(*p));
    o.set("placements", std::move(placements));
    std::vector<const UnplacedUnit*> missing;
    for (const UnplacedUnit& u : plan->unplaced) missing.push_back(&u);
    // The instance decides only between units of the same row.
    std::stable_sort(missing.begin(), missing.end(), [](const UnplacedUnit* a, const UnplacedUnit* b) {
      const int byRow = text::compareUtf16(a->cargoId, b->cargoId);
      return byRow != 0 ? byRow < 0 : a->instance < b->instance;
    });
    json::Array unplaced;
    for (const UnplacedUnit* u : missing) {
      json::Object item;
      item.set("cargoId", u->cargoId);
      item.set("instance", u->instance);
      unplaced.push_back(std::move(item));
    }
    o.set("unplaced", std::move(unplaced));
  }
  return compact(o);
}

// A new epoch outdates every binding at once, even for a vehicle whose own digest is unchanged.
// Edits to fields outside the snapshot leave the epoch as it is. Random bytes are drawn only when
// the epoch is really replaced.
Project renewSecuringEpoch(const Project& oldProject, const Plan* oldPlan, const Project& newProject,
                           const Plan* newPlan, const RandomBytes& random) {
  if (!newProject.securing || newProject.securing->cases.empty()) return newProject;
  if (projectPhysicalSnapshotText(oldProject, oldPlan) == projectPhysicalSnapshotText(newProject, newPlan)) {
    return newProject;
  }
  Project renewed = newProject;
  renewed.securing->epoch = newUuid(random);
  return renewed;
}

Result<SecuringBinding, Message> bindSecuringCase(const Project& project, const Plan* plan, std::string_view unitId,
                                                  std::string_view epoch) {
  // The plan is tested for null first because the code below dereferences it. The epoch is the
  // caller's and is not compared with the project's: a binding made with another one is later
  // answered with SecuringBindAgain.
  if (plan == nullptr || !text::isUuidText(epoch) || !validateProject(project).empty() ||
      planCurrency(project, plan) != PlanCurrency::Current) {
    return planNotCurrentMessage();
  }
  const auto placed = std::find_if(plan->placements.begin(), plan->placements.end(),
                                   [&](const Placement& p) { return p.unitId == unitId; });
  if (placed == plan->placements.end()) return Message{MessageId::SelectPlacedUnit, {}};
  return SecuringBinding{std::string(epoch), physicalDigest(project, *plan, static_cast<std::size_t>(placed->container))};
}

// Needs a readable project and plan but does not ask whether the plan is current. The hashed text
// is returned beside the digest, so two differing digests can be traced to the key that differs.
std::string securingPhysicalDigestOperation(std::string_view request_json) {
  auto parsed = json::parse(request_json);
  if (!parsed || !parsed.value().isObject()) throw std::runtime_error("request must be a JSON object");
  const json::Value& request = parsed.value();
  const json::Value* projectValue = request.find("project");
  const json::Value* planValue = request.find("plan");
  const json::Value* containerValue = request.find("container");
  if (projectValue == nullptr || planValue == nullptr || containerValue == nullptr) {
    throw std::runtime_error("request needs project, plan and container");
  }
  auto project = readProject(*projectValue);
  if (!project) throw std::runtime_error("invalid project");
  auto plan = readPlan(*planValue);
  if (!plan) throw std::runtime_error("invalid plan");
  const double* n = containerValue->number();
  // The range is tested before the cast, since converting a negative or too large double to an
  // unsigned integer is undefined. With three vehicles 0, 1 and 2 pass, while -1, 1.5 and 3 are
  // refused.
  if (n == nullptr || !text::isSafeInteger(*n) || *n < 0 || *n >= static_cast<double>(vehicleCount(project.value()))) {
    throw std::runtime_error("container must be a vehicle index");
  }
  const std::string text = physicalSnapshotText(project.value(), plan.value(), static_cast<std::size_t>(*n));
  json::Object out;
  out.set("digest", sha256Hex(text));
  out.set("text", text);
  return compact(out);
}

}  // namespace qb::engine
