// Project validation over JSON values of any shape.
#include "operation_request.hpp"
#include "analysis/validation.hpp"

#include <algorithm>
#include <set>
#include <stdexcept>

#include "catalog/catalog.hpp"
#include "geometry/geometry.hpp"
#include "geometry/orientation.hpp"
#include "records/json.hpp"
#include "text/text.hpp"
#include "records/unit_codes.hpp"
#include "analysis/validation_detail.hpp"

namespace qb::engine {

namespace validation_detail {

// Follows JavaScript's String(v): a missing value gives "undefined", an object "[object Object]",
// an array its elements joined by commas. For example [1,null,[2,3]] becomes "1,,2,3". The text is
// appended, so what `out` already holds stays.
void appendJsString(std::string& out, const Value* v, int depth) {
  if (v == nullptr) {
    out += "undefined";
    return;
  }
  switch (v->type()) {
    case json::Type::Null:
      out += "null";
      return;
    case json::Type::Boolean:
      out += *v->boolean() ? "true" : "false";
      return;
    case json::Type::Number:
      json::appendNumber(out, *v->number());
      return;
    case json::Type::String:
      out += *v->string();
      return;
    case json::Type::Array: {
      // Bounds the recursion on deeply nested input. An array nested beyond this depth adds
      // nothing, while the commas of the arrays around it are still written.
      if (depth > 64) return;
      bool first = true;
      for (const Value& item : *v->array()) {
        if (!first) out.push_back(',');
        first = false;
        // A null element leaves an empty slot between commas, as Array.join does. Only a null
        // outside an array is spelled "null".
        if (!item.isNull()) appendJsString(out, &item, depth + 1);
      }
      return;
    }
    case json::Type::Object:
      out += "[object Object]";
      return;
  }
}

}  // namespace validation_detail

using namespace validation_detail;

namespace {

using json::Array;
using json::Object;
using json::Value;

constexpr std::int64_t kMaxUnits = kPlanningLimits.maxProjectUnits;
constexpr std::int64_t kMaxRows = kPlanningLimits.maxCargoRows;
// With more pins than this, checkPinned tests a vehicle with largeLayoutCheck instead of calling
// fitsAt for each unit against all the others.
constexpr std::size_t kMaxPinnedForFullTest = static_cast<std::size_t>(kPlanningLimits.maxGeneralSolverUnits);
// A row name in a message is cut to this many UTF-16 units: messages repeat
// it, and a hostile name must not multiply into a huge answer.
constexpr std::size_t kMaxNameUnitsInMessage = 1000;


// The first `units` UTF-16 units of an engine string, never half a pair.
std::string_view prefixUnits(std::string_view s, std::size_t units) {
  std::size_t count = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    const text::CodePoint c = text::decodeAt(s, i);
    // Code points from U+10000 up take two UTF-16 units. If only one unit is left the whole
    // character is dropped: "ab" plus an emoji cut to 3 units gives "ab". The result can thus be
    // one unit shorter than asked.
    const std::size_t width = c.cp >= 0x10000 ? 2 : 1;
    if (count + width > units) break;
    count += width;
    i += c.size;
  }
  // The result is a view into `s`, so it must not outlive that string.
  return s.substr(0, i);
}

// {p0} of a row's messages: its name.
std::string rowLabel(const Value& row) {
  std::string name;
  appendJsString(name, memberOf(row, "name"), 0);
  // The byte size is a cheap first test: UTF-8 text never has more UTF-16 units than bytes, so the
  // units are counted only for long names.
  if (name.size() > kMaxNameUnitsInMessage && text::utf16Length(name) > kMaxNameUnitsInMessage) {
    // The prefix is copied into a new string before `name` is overwritten, since it is a view into
    // `name`. The ellipsis comes on top of the limit.
    name = std::string(prefixUnits(name, kMaxNameUnitsInMessage)) + "…";
  }
  return name;
}

// ---- messages ---------------------------------------------------------------------------

class Messages {
 public:
  void add(MessageId id, std::vector<std::string> params = {}) { list_.push_back(Message{id, std::move(params)}); }
  bool empty() const { return list_.empty(); }

  // The list reduced to the first occurrence of each message.
  std::vector<Message> take() && {
    std::vector<Message> out;
    // The key holds the id and the parameters, so the same fault in two rows with different names
    // stays as two messages, while rows with equal labels share one. Checks may therefore add a
    // message repeatedly without looking for it first.
    std::set<std::pair<MessageId, std::vector<std::string>>> seen;
    for (Message& m : list_) {
      // emplace copies the key before `m` is moved out, and the moved-from entry is not read
      // again. The order of first occurrence is kept.
      if (seen.emplace(m.id, m.params).second) out.push_back(std::move(m));
    }
    return out;
  }

 private:
  std::vector<Message> list_;
};

// Builds the whole answer for checks that end the validation. Inside ProjectCheck::run, returning
// it discards whatever `m_` has gathered so far.
std::vector<Message> only(MessageId id, std::vector<std::string> params = {}) {
  return {Message{id, std::move(params)}};
}

std::string limitText(std::int64_t n) { return std::to_string(n); }

// A missing, fractional, non-positive or unsafe quantity counts as 0, so a faulty row adds nothing
// to a total. The result is 0 or a positive safe integer, which makes the cast in sourceUnitCount
// exact.
double quantityOrZero(const Value& row) {
  const auto q = finiteNumber(memberOf(row, "quantity"));
  return q && text::isSafeInteger(*q) && *q > 0 ? *q : 0;
}

// knownMass of a row as JSON: its weight, else its pallet's known weight, else 0.
double knownMassOf(const Value& row) {
  // A weight of null is not a number, so it falls through to the pallet's known weight.
  if (const auto w = finiteNumber(memberOf(row, "weight"))) return *w;
  if (const Value* pallet = memberOf(row, "pallet")) {
    if (const auto k = finiteNumber(memberOf(*pallet, "knownWeight"))) return *k;
  }
  return 0;
}

// ---- typed records from a project that passed the checks -------------------------------

std::string textOr(const Value* v) { return isText(v) ? *v->string() : std::string(); }

// Reads required members without testing them, so it may be called only for a row that checkRow
// accepted. checkPinned ensures this by stopping when there is any message.
CargoItem typedRow(const Value& row, std::optional<PalletRecord> pallet) {
  CargoItem c;
  c.id = textOr(memberOf(row, "id"));
  c.name = textOr(memberOf(row, "name"));
  c.length = *finiteNumber(memberOf(row, "length"));
  c.width = *finiteNumber(memberOf(row, "width"));
  c.height = *finiteNumber(memberOf(row, "height"));
  // The cast is exact because checkRow admits only integers from 1 to kMaxUnits.
  c.quantity = static_cast<std::int64_t>(*finiteNumber(memberOf(row, "quantity")));
  // A null weight passes checkRow and becomes an empty optional here, so an unknown weight stays
  // distinct from 0.
  c.weight = finiteNumber(memberOf(row, "weight"));
  c.shape = *fromText<Shape>(*memberOf(row, "shape")->string());
  c.color = textOr(memberOf(row, "color"));
  c.upright = isTrue(memberOf(row, "upright"));
  c.stackable = isTrue(memberOf(row, "stackable"));
  c.floorOnly = isTrue(memberOf(row, "floorOnly"));
  c.note = textOr(memberOf(row, "note"));
  // There are two levels of optional: an absent member leaves the outer one empty, while null
  // fills the outer one with an empty inner value. Assigning the number directly would lose that
  // difference.
  if (const Value* top = memberOf(row, "maxTopLoad")) c.maxTopLoad.emplace(finiteNumber(top));
  if (const auto group = finiteNumber(memberOf(row, "unloadOrder"))) c.unloadOrder = static_cast<std::int64_t>(*group);
  if (const Value* r = memberOf(row, "rotation")) c.rotation = fromText<Rotation>(*r->string());
  if (const Value* k = memberOf(row, "cylinderKind")) c.cylinderKind = fromText<CylinderKind>(*k->string());
  // If the member exists, checkRow has already shown that all three coordinates are numbers within
  // the row's dimensions.
  if (const Value* m = memberOf(row, "massCenter")) {
    c.massCenter = Point3{*finiteNumber(memberOf(*m, "x")), *finiteNumber(memberOf(*m, "y")),
                          *finiteNumber(memberOf(*m, "z"))};
  }
  c.bearingArea = finiteNumber(memberOf(row, "bearingArea"));
  c.pallet = std::move(pallet);
  return c;
}

// The counterpart of typedRow for the equipment and for each listed container. The dimensions are
// read untested, so checkBody must have accepted the body first.
Equipment typedBody(const Value& body) {
  Equipment e;
  e.preset = textOr(memberOf(body, "preset"));
  e.name = textOr(memberOf(body, "name"));
  e.length = *finiteNumber(memberOf(body, "length"));
  e.width = *finiteNumber(memberOf(body, "width"));
  e.height = *finiteNumber(memberOf(body, "height"));
  e.doorWidth = *finiteNumber(memberOf(body, "doorWidth"));
  e.doorHeight = *finiteNumber(memberOf(body, "doorHeight"));
  e.payload = *finiteNumber(memberOf(body, "payload"));
  const auto count = finiteNumber(memberOf(body, "count"));
  // checkBody tests the count of the equipment only, so a listed container may lack one or carry
  // an unusable one; it then counts as 1.
  e.count = count && text::isSafeInteger(*count) ? static_cast<std::int64_t>(*count) : 1;
  e.gap = finiteNumber(memberOf(body, "gap")).value_or(0);
  e.floorPressureLimit = finiteNumber(memberOf(body, "floorPressureLimit"));
  if (const Value* axles = memberOf(body, "axles")) {
    // Reading again is how the typed value is obtained; a model that cannot be read has already
    // produced a message in run, so typing is not reached with one.
    if (auto read = readAxleModel(*axles)) e.axles = std::move(read).value();
  }
  if (const Value* balance = memberOf(body, "containerBalance")) {
    if (auto read = readContainerBalanceProfile(*balance)) e.containerBalance = std::move(read).value();
  }
  return e;
}

// A pinned unit read against its row, or nothing when it does not match it.
std::optional<Placement> pinnedUnit(const Value& v, const RowsById& rows, std::int64_t vehicles,
                                    std::set<std::string_view>& seen) {
  if (!v.isObject()) return std::nullopt;
  const Value* cargoId = memberOf(v, "cargoId");
  if (!isText(cargoId)) return std::nullopt;
  const CargoItem* row = rows.find(*cargoId->string());
  if (row == nullptr) return std::nullopt;
  const Value* unitId = memberOf(v, "unitId");
  // Vehicles are numbered from 0 and instances from 1: with 2 vehicles and a quantity of 5,
  // container must be 0 or 1 and instance 1 to 5. This must precede the casts below and the use of
  // `container` as an index in checkPinned.
  if (!integerIn(memberOf(v, "container"), 0, static_cast<double>(vehicles - 1)) ||
      !integerIn(memberOf(v, "instance"), 1, static_cast<double>(row->quantity)) || !isText(unitId)) {
    return std::nullopt;
  }
  Placement p;
  p.cargoId = row->id;
  p.instance = static_cast<std::int64_t>(*finiteNumber(memberOf(v, "instance")));
  p.container = static_cast<std::int64_t>(*finiteNumber(memberOf(v, "container")));
  p.unitId = *unitId->string();
  // The unit id must be the one derived from row and instance, and must not occur twice. The set
  // keeps a view of the string inside the JSON value, not of `p.unitId`, which goes away with the
  // placement.
  if (p.unitId != unitIdOf(row->id, p.instance) || !seen.insert(*unitId->string()).second) return std::nullopt;
  // The two arrays run in parallel: entry k of `names` is the member read into entry k of
  // `fields`, so they must be changed together.
  double* const fields[] = {&p.x, &p.y, &p.z, &p.length, &p.width, &p.height};
  const std::string_view names[] = {"x", "y", "z", "length", "width", "height"};
  for (std::size_t k = 0; k < 6; ++k) {
    const auto d = finiteNumber(memberOf(v, names[k]));
    if (!d) return std::nullopt;
    *fields[k] = *d;
  }
  // Unlike the other members, an unusable step does not reject the unit; the placement just keeps
  // its default step.
  if (const auto step = finiteNumber(memberOf(v, "step")); step && text::isSafeInteger(*step)) {
    p.step = static_cast<std::int64_t>(*step);
  }
  if (const Value* axis = memberOf(v, "cylinderAxis")) {
    if (!isChoice<Axis>(axis)) return std::nullopt;
    p.cylinderAxis = fromText<Axis>(*axis->string());
  }
  if (const Value* code = memberOf(v, "orientationCode")) {
    if (!isText(code)) return std::nullopt;
    p.orientationCode = *code->string();
  }
  // Comes last because it judges the placement as filled in above, with its sizes, axis and
  // orientation code.
  if (!orientationAllowed(*row, p)) return std::nullopt;
  return p;
}

// ---- the checks --------------------------------------------------------------------------

class ProjectCheck {
 public:
  // Only a reference is kept, so the project must outlive the check. An object serves one run,
  // since run moves the gathered messages out.
  explicit ProjectCheck(const Object& project) : p_(project) {}

  // Needs `cargo` to be an array and `equipment` to be present, which validateProject tests first.
  // Size limits and malformed rows end the run with a single message; other faults accumulate, so
  // the user sees them together. checkPinned relies on all of the earlier steps.
  std::vector<Message> run() {
    const Array& cargo = *field("cargo")->array();
    const Value& equipment = *field("equipment");

    if (const Value* securing = field("securing"); securing != nullptr && !readSecuringData(*securing)) {
      m_.add(MessageId::InvalidSecuringData);
    }
    if (const Value* codes = field("unitIdentifiers"); codes != nullptr && !unitIdentifiersValid(*codes)) {
      m_.add(MessageId::InvalidUnitIdentifiers);
    }
    // Checked before any work is done per row, so the cost of an oversized list stays small. The
    // answer holds this message alone, even if securing data or identifiers were found faulty
    // above.
    if (cargo.size() > static_cast<std::size_t>(kMaxRows)) {
      return only(MessageId::TooManyCargoRows, {limitText(kMaxRows)});
    }
    // The later checks read members of each row and count on it being an object.
    for (const Value& row : cargo) {
      if (!row.isObject()) return only(MessageId::InvalidProjectFormat);
    }
    // Uses only array lengths and quantities, so an excessive project is turned away before its
    // pallets are read in full by checkPallets.
    if (roughSourceUnits(cargo) > static_cast<double>(kMaxUnits)) {
      return only(MessageId::TooManySourceUnits, {limitText(kMaxUnits)});
    }
    if (const Value* refs = field("catalogReferences"); refs != nullptr && !readCatalogReferences(*refs)) {
      m_.add(MessageId::InvalidCatalogReference);
    }

    const Value* containers = field("containers");
    // The list is null both when the member is absent and when it is not an array. The mismatch
    // test further down tells these apart by looking at `containers` too.
    const Array* containerList = containers != nullptr ? containers->array() : nullptr;
    // The equipment is always examined, followed by the listed containers. The pointers refer into
    // the project's JSON, which is not changed during the run.
    std::vector<const Value*> bodies{&equipment};
    if (containerList != nullptr) {
      for (const Value& c : *containerList) bodies.push_back(&c);
    }
    for (const Value* body : bodies) {
      if (const Value* axles = memberOf(*body, "axles")) {
        for (const Message& m : axleModelMessages(*axles)) m_.add(m.id);
      }
    }

    // Fills `pallets_`, which checkPinned later reads by row index.
    checkPallets(cargo);

    if (const Value* fleet = field("fleetComparison"); fleet != nullptr && !readFleetComparison(*fleet)) {
      m_.add(MessageId::InvalidFleetSettings);
    }
    if (const Value* v = field("unitSystem"); v != nullptr && !isChoice<UnitSystem>(v)) {
      m_.add(MessageId::UnknownUnitSystem);
    }
    if (const Value* v = field("documentLanguage"); v != nullptr && !isChoice<Locale>(v)) {
      m_.add(MessageId::UnknownDocumentLanguage);
    }
    if (const Value* v = field("documentSecondaryLanguage"); v != nullptr && !isChoice<Locale>(v)) {
      m_.add(MessageId::UnknownSecondDocumentLanguage);
    }
    if (const Value* notes = field("planningNotes"); notes != nullptr && !planningNotesValid(*notes)) {
      m_.add(MessageId::InvalidPlanningNotes);
    }
    const Value* count = memberOf(equipment, "count");
    if (containers != nullptr) {
      const auto n = finiteNumber(count);
      // A container list must have exactly as many entries as the equipment's count: a count of 3
      // with 2 entries is a mismatch, as is a list that is not an array or a count that is not a
      // number.
      if (containerList == nullptr || !n || static_cast<double>(containerList->size()) != *n) {
        m_.add(MessageId::ContainerListMismatch);
      }
    }
    for (const Value* body : bodies) checkBody(*body, equipment);

    // Shared by all rows so that checkRow can spot a repeated id. It holds views into the
    // project's strings.
    std::set<std::string_view> ids;
    double quantities = 0;
    for (const Value& row : cargo) {
      checkRow(row, ids);
      if (const auto q = finiteNumber(memberOf(row, "quantity"))) quantities += *q;
    }
    // Each row may pass its own range check while the sum is too large: two rows of kMaxUnits each
    // are both valid, yet together hold twice the limit.
    if (quantities > static_cast<double>(kMaxUnits)) m_.add(MessageId::TooManyCargoUnits, {limitText(kMaxUnits)});

    checkSettings(cargo);
    checkPinned(cargo, equipment, containerList);
    return std::move(m_).take();
  }

 private:
  const Value* field(std::string_view key) const { return p_.find(key); }

  // An estimate made before pallets are validated. A pallet row counts its items times its
  // quantity, so 12 items at quantity 5 give 60. An unusable quantity counts as 1 here, not 0 as
  // in quantityOrZero, so its items still weigh in. Summing in double avoids integer overflow on
  // huge quantities.
  static double roughSourceUnits(const Array& cargo) {
    double total = 0;
    for (const Value& row : cargo) {
      double items = 1;
      if (const Value* pallet = memberOf(row, "pallet")) {
        if (const Value* list = memberOf(*pallet, "items"); list != nullptr && list->isArray()) {
          items = static_cast<double>(list->array()->size());
        }
      }
      const auto q = finiteNumber(memberOf(row, "quantity"));
      total += items * (q && text::isSafeInteger(*q) && *q > 0 ? *q : 1);
    }
    return total;
  }

  void checkPallets(const Array& cargo) {
    // One slot for each row, empty for rows without a pallet, so that the same index serves
    // `cargo` and `pallets_`.
    pallets_.assign(cargo.size(), std::nullopt);
    bool allValid = true;
    bool anyPallet = false;
    for (std::size_t i = 0; i < cargo.size(); ++i) {
      if (!hasPallet(cargo[i])) continue;
      anyPallet = true;
      pallets_[i] = validPalletOfRow(cargo[i]);
      allValid = allValid && pallets_[i].has_value();
    }
    // One message covers all faulty pallets. The remaining tests need every pallet's contents, so
    // they are skipped.
    if (!allValid) {
      m_.add(MessageId::InvalidPalletAssembly);
      return;
    }
    if (anyPallet && !sourceUnitsDistinct(cargo, pallets_)) m_.add(MessageId::InvalidPalletContents);
    double total = 0;
    for (std::size_t i = 0; i < cargo.size(); ++i) {
      // A row without a pallet stands for one source unit per piece; a pallet stands for as many
      // as it has items.
      const double items = pallets_[i] ? static_cast<double>(pallets_[i]->items.size()) : 1;
      total += items * quantityOrZero(cargo[i]);
    }
    if (total > static_cast<double>(kMaxUnits)) m_.add(MessageId::TooManySourceUnits, {limitText(kMaxUnits)});
  }

  // Accepts up to 20 notes, each a non-blank string of at most 500 UTF-16 units. An empty list is
  // valid, as all_of holds for no elements.
  static bool planningNotesValid(const Value& notes) {
    const Array* list = notes.array();
    if (list == nullptr || list->size() > 20) return false;
    return std::all_of(list->begin(), list->end(), [](const Value& note) {
      const std::string* s = note.string();
      return s != nullptr && !text::isBlank(*s) && text::utf16Length(*s) <= 500;
    });
  }

  // Called for the equipment and each listed container. The messages carry no vehicle number, so
  // the same fault in several bodies shows up once after take().
  void checkBody(const Value& body, const Value& equipment) {
    if (!body.isObject()) {
      m_.add(MessageId::InvalidProjectFormat);
      return;
    }
    if (const Value* balance = memberOf(body, "containerBalance")) {
      for (const Message& m : balanceProfileMessages(*balance, body)) m_.add(m.id);
    }
    // The limit may be absent, but once present it must be a number above 0; null does not pass.
    if (const Value* limit = memberOf(body, "floorPressureLimit")) {
      const auto d = finiteNumber(limit);
      if (!d || *d <= 0) m_.add(MessageId::FloorPressureLimitPositive);
    }
    // Up to six equal messages may be added here; take() keeps one.
    for (const std::string_view key : {"length", "width", "height", "doorWidth", "doorHeight", "payload"}) {
      if (!numberAboveUpTo(memberOf(body, key), 0, 1000000)) m_.add(MessageId::VehicleDimensionsPositive);
    }
    // The count is read from the equipment whichever body is being checked, so a listed container
    // needs none of its own.
    if (!integerIn(memberOf(equipment, "count"), 1, 10)) m_.add(MessageId::TransportQuantityRange);
    if (!numberIn(memberOf(equipment, "gap"), 0, 50) || !numberIn(memberOf(body, "gap"), 0, 50)) {
      m_.add(MessageId::GapRange);
    }
  }

  // Adds messages for one row without stopping at the first fault. Those made through `add` carry
  // the row's label; the ones on id and name have no parameters and therefore appear once for the
  // whole project.
  void checkRow(const Value& row, std::set<std::string_view>& ids) {
    const Value* id = memberOf(row, "id");
    // The tests run left to right, so only a non-empty text id is dereferenced and put in the set.
    // The second row with the same id is the one that fails.
    if (!isText(id) || id->string()->empty() || !ids.insert(*id->string()).second) m_.add(MessageId::CargoIdsUnique);
    const Value* name = memberOf(row, "name");
    if (!isText(name) || text::isBlank(*name->string())) m_.add(MessageId::CargoNameRequired);
    const std::string label = rowLabel(row);
    const auto add = [&](MessageId message) { m_.add(message, {label}); };

    const Value* length = memberOf(row, "length");
    const Value* width = memberOf(row, "width");
    const Value* height = memberOf(row, "height");
    if (!numberAboveUpTo(length, 0, 100000) || !numberAboveUpTo(width, 0, 100000) ||
        !numberAboveUpTo(height, 0, 100000)) {
      add(MessageId::CargoDimensionsPositive);
    }
    const Value* shape = memberOf(row, "shape");
    if (!isChoice<Shape>(shape)) add(MessageId::CargoUnknownShape);
    const bool cylinder = isTextEqual(shape, "cylinder");
    // For a cylinder, length serves as the diameter and width must repeat it.
    if (cylinder && !sameValue(width, length)) add(MessageId::CylinderWidthMatchesDiameter);
    if (!integerIn(memberOf(row, "quantity"), 1, static_cast<double>(kMaxUnits))) {
      m_.add(MessageId::CargoQuantityRange, {label, limitText(kMaxUnits)});
    }
    const Value* weight = memberOf(row, "weight");
    // Only an explicit null, meaning an unknown weight, skips the number test.
    if (!(weight != nullptr && weight->isNull()) && !nonNegative(weight)) {
      add(MessageId::CargoWeightNonNegative);
    }
    if (!isBoolean(memberOf(row, "upright")) || !isBoolean(memberOf(row, "stackable")) ||
        !isBoolean(memberOf(row, "floorOnly"))) {
      add(MessageId::CargoPlacementRules);
    }
    const Value* color = memberOf(row, "color");
    if (!isText(color) || !text::isHexColor(*color->string())) add(MessageId::CargoColor);
    // Absent and null both pass; typedRow keeps the two cases apart.
    if (const Value* top = memberOf(row, "maxTopLoad"); top != nullptr && !top->isNull() && !nonNegative(top)) {
      add(MessageId::CargoTopLoad);
    }
    const Value* rotation = memberOf(row, "rotation");
    if (rotation != nullptr && !isChoice<Rotation>(rotation)) add(MessageId::CargoRotationRule);
    if (const Value* center = memberOf(row, "massCenter")) {
      // Tests one coordinate against the dimension on its own axis, with both ends allowed: for a
      // length of 120, x may be 0 to 120. It also fails when that dimension is not a number.
      const auto inside = [&](std::string_view axis, const Value* size) {
        const auto c = finiteNumber(memberOf(*center, axis));
        const auto s = finiteNumber(size);
        return c && s && *c >= 0 && *c <= *s;
      };
      if (!inside("x", length) || !inside("y", width) || !inside("z", height)) add(MessageId::CargoMassCenter);
    }
    if (const Value* area = memberOf(row, "bearingArea")) {
      const auto a = finiteNumber(area);
      const auto l = finiteNumber(length);
      const auto w = finiteNumber(width);
      const bool box = isTextEqual(shape, "box");
      // The area must be above 0 and no larger than the base: a 100 by 80 box allows at most 8000.
      // It is accepted only for boxes whose rotation rule is horizontal, where length times width
      // remains the base.
      if (!a || *a <= 0 || !(l && w && *a <= *l * *w) || !box || !horizontalBox(row)) {
        add(MessageId::CargoBearingArea);
      }
    }
    if (const Value* kind = memberOf(row, "cylinderKind"); kind != nullptr && !isChoice<CylinderKind>(kind)) {
      add(MessageId::CargoCylinderKind);
    }
    if (const Value* group = memberOf(row, "unloadOrder"); group != nullptr && !integerIn(group, 0, 99)) {
      add(MessageId::CargoUnloadOrder);
    }
  }

  static bool nonNegative(const Value* v) {
    const auto d = finiteNumber(v);
    return d && *d >= 0;
  }

  // width === length, as JavaScript compares two member values.
  static bool sameValue(const Value* a, const Value* b) {
    // Two absent members are equal, as undefined === undefined is; one absent member differs from
    // any present one.
    if (a == nullptr || b == nullptr) return a == b;
    // JavaScript compares arrays and objects by identity, and two separate members of parsed JSON
    // are never the same object, so equal contents still differ.
    if (a->isArray() || a->isObject() || b->isArray() || b->isObject()) return false;
    return *a == *b;
  }

  // The rotation rule of a box row is "horizontal": its own rule, else kept
  // upright.
  static bool horizontalBox(const Value& row) {
    const Value* rotation = memberOf(row, "rotation");
    // A rule of the row's own decides alone: any value other than "horizontal" fails even if
    // `upright` is true. `upright` counts only when rotation is absent or null.
    if (rotation != nullptr && !rotation->isNull()) return isTextEqual(rotation, "horizontal");
    return isTrue(memberOf(row, "upright"));
  }

  // Checks project-wide choices and ranges. Most may be absent and are tested only when present,
  // whereas the strategy is tested in any case.
  void checkSettings(const Array& cargo) {
    const Value* strategy = field("strategy");
    if (!isChoice<Strategy>(strategy)) m_.add(MessageId::UnknownStrategy);
    const Value* distribution = field("distribution");
    if (distribution != nullptr && !isChoice<Distribution>(distribution)) m_.add(MessageId::UnknownDistribution);
    if (const Value* v = field("orderMode"); v != nullptr && !isChoice<OrderMode>(v)) {
      m_.add(MessageId::UnknownListPriority);
    }
    const Value* balance = field("balanceCenter");
    if (balance != nullptr && !balance->isBool()) m_.add(MessageId::InvalidBalanceCenterRule);
    if (const Value* v = field("floorFirst"); v != nullptr && !v->isBool()) m_.add(MessageId::InvalidFloorPriority);
    if (const Value* c = field("clearances")) {
      if (!numberIn(memberOf(*c, "wall"), 0, 50) || !numberIn(memberOf(*c, "ceiling"), 0, 50) ||
          !numberIn(memberOf(*c, "door"), 0, 50)) {
        m_.add(MessageId::ClearancesRange);
      }
    }
    if (const Value* v = field("loadingMode"); v != nullptr && !isChoice<LoadingMode>(v)) {
      m_.add(MessageId::UnknownLoadingMode);
    }
    if (const Value* v = field("handlingLift"); v != nullptr && !numberIn(v, 0, 100)) {
      m_.add(MessageId::HandlingLiftRange);
    }
    if (const Value* v = field("stabilityAcceleration"); v != nullptr && !numberAboveUpTo(v, 0, 5)) {
      m_.add(MessageId::StabilityAccelerationRange);
    }
    // The distribution matters here only under the "balanced" strategy; with another strategy a
    // weight-based distribution does not call for known masses.
    const bool byWeight = isTextEqual(strategy, "balanced") &&
                          (isTextEqual(distribution, "weight") || isTextEqual(distribution, "combined"));
    if (!cargo.empty() && (isTrue(balance) || byWeight)) {
      bool unknown = false;
      double mass = 0;
      for (const Value& row : cargo) {
        const Value* weight = memberOf(row, "weight");
        // One row with a null weight is enough to raise the message, even if its pallet has a
        // known weight.
        unknown = unknown || (weight != nullptr && weight->isNull());
        mass += knownMassOf(row) * finiteNumber(memberOf(row, "quantity")).value_or(0);
      }
      // Balancing by mass needs a total above 0: rows that all weigh 0 give the same message as an
      // unknown weight. Empty cargo is exempted above, so it is not reported.
      if (unknown || !(mass > 0)) m_.add(MessageId::WeightDistributionNeedsMass);
    }
  }

  void checkPinned(const Array& cargo, const Value& equipment, const Array* containerList) {
    const Value* fixed = field("fixedPlacements");
    if (fixed == nullptr) return;
    const Array* pins = fixed->array();
    if (pins == nullptr || pins->size() > static_cast<std::size_t>(kMaxUnits)) {
      m_.add(MessageId::InvalidFixedPlacements);
      return;
    }
    // A project with any other fault gets no verdict on its pins.
    if (!m_.empty()) return;

    // Every check above passed, so the members the geometry reads are there
    // and of their types.
    Project project;
    project.cargo.reserve(cargo.size());
    // Each row is paired with the pallet checkPallets read for it, so the pallets are not parsed a
    // second time.
    for (std::size_t i = 0; i < cargo.size(); ++i) project.cargo.push_back(typedRow(cargo[i], pallets_[i]));
    project.equipment = typedBody(equipment);
    if (containerList != nullptr) {
      project.containers.emplace();
      for (const Value& c : *containerList) project.containers->push_back(typedBody(c));
    }
    if (const Value* c = field("clearances")) {
      project.clearances = Clearances{*finiteNumber(memberOf(*c, "wall")), *finiteNumber(memberOf(*c, "ceiling")),
                                      *finiteNumber(memberOf(*c, "door"))};
    }
    if (const Value* mode = field("loadingMode")) project.loadingMode = fromText<LoadingMode>(*mode->string());
    project.handlingLift = finiteNumber(field("handlingLift"));
    // Built once `project.cargo` is complete; that list must not change while `rows` and the
    // pointers found through it are in use.
    const RowsById rows(project.cargo);

    const std::int64_t vehicles = project.equipment.count;
    // checkBody has limited the count to 1 to 10, and pinnedUnit keeps each container index below
    // it, so the indexing below stays in range.
    std::vector<std::vector<Placement>> byVehicle(static_cast<std::size_t>(vehicles));
    std::set<std::string_view> seen;
    for (const Value& pin : *pins) {
      std::optional<Placement> unit = pinnedUnit(pin, rows, vehicles, seen);
      if (!unit) {
        // The first pin that does not match ends the check, since a layout with a unit left out
        // would not be the one given.
        m_.add(MessageId::FixedPositionsMismatch);
        return;
      }
      byVehicle[static_cast<std::size_t>(unit->container)].push_back(std::move(*unit));
    }

    const bool large = pins->size() > kMaxPinnedForFullTest;
    for (std::size_t v = 0; v < byVehicle.size(); ++v) {
      const std::vector<Placement>& units = byVehicle[v];
      const Equipment& body = containerAt(project, v);
      double mass = 0;
      for (const Placement& u : units) mass += knownMass(*rows.find(u.cargoId));
      // The sum of masses is cheap, so it comes before the geometry; an overloaded vehicle skips
      // the placement tests.
      bool ok = mass <= body.payload;
      if (ok && large) {
        ok = largeLayoutCheck(project, units, rows, v, false);
      } else if (ok && !units.empty()) {
        // Holds every unit but the one under test. For A, B, C it starts as B, C; putting the
        // previous unit in slot i - 1 then gives A, C and finally A, B. This avoids building a new
        // list per unit. The test for empty `units` above keeps begin() + 1 valid.
        std::vector<Placement> others(units.begin() + 1, units.end());
        for (std::size_t i = 0; ok && i < units.size(); ++i) {
          if (i > 0) others[i - 1] = units[i - 1];
          ok = fitsAt(units[i], *rows.find(units[i].cargoId), body, others, rows, project);
        }
      }
      if (!ok) m_.add(MessageId::FixedLayoutViolation);
    }
  }

  const Object& p_;
  Messages m_;
  std::vector<std::optional<PalletRecord>> pallets_;
};

}  // namespace

// Confirms the two members ProjectCheck::run dereferences untested; without them the answer is the
// format message alone.
std::vector<Message> validateProject(const json::Value& project) {
  const Object* p = project.object();
  if (p == nullptr) return only(MessageId::InvalidProjectFormat);
  const Value* cargo = p->find("cargo");
  const Value* equipment = p->find("equipment");
  if (cargo == nullptr || !cargo->isArray() || equipment == nullptr || !equipment->isObject()) {
    return only(MessageId::InvalidProjectFormat);
  }
  return ProjectCheck(*p).run();
}

// Goes through JSON so that typed and raw projects are held to the same rules.
std::vector<Message> validateProject(const Project& project) { return validateProject(toJson(project)); }

// Counts the pieces behind a row: a pallet of 12 items at quantity 5 gives 60, a plain row its
// quantity. An unusable quantity gives 0, and a pallet without an items array counts as a plain
// row.
std::int64_t sourceUnitCount(const json::Value& row) {
  const auto quantity = static_cast<std::int64_t>(quantityOrZero(row));
  if (const Value* pallet = row.find("pallet")) {
    if (const Value* items = pallet->find("items"); items != nullptr && items->isArray()) {
      return static_cast<std::int64_t>(items->array()->size()) * quantity;
    }
  }
  return quantity;
}

std::vector<Message> axleModelMessages(const json::Value& axles) {
  const ReadResult<AxleModel> read = readAxleModel(axles);
  if (read) return {};
  const auto has = [&](IssueCode code) {
    return std::any_of(read.error().begin(), read.error().end(), [code](const Issue& i) { return i.code == code; });
  };
  // Reports one message however many issues were read. The two specific causes take precedence, in
  // this order, over the general one.
  if (has(IssueCode::SupportOrder)) return only(MessageId::RearSupportBehindFront);
  if (has(IssueCode::TractorKind)) return only(MessageId::TractorOnlyForSemitrailer);
  return only(MessageId::InvalidAxleModel);
}

std::vector<Message> balanceProfileMessages(const json::Value& profile, const json::Value& body) {
  const ReadResult<ContainerBalanceProfile> read = readContainerBalanceProfile(profile);
  if (!read) return only(MessageId::InvalidBalanceProfile);
  const ContainerBalanceProfile& p = read.value();
  // This profile is tied to sea containers, so the body's preset must name one from the catalog; a
  // missing preset fails too.
  if (p.profile == BalanceProfileKind::Ctu2014) {
    const Value* preset = body.find("preset");
    if (!isText(preset) || !isCatalogSeaContainer(*preset->string())) return only(MessageId::CtuProfileSeaOnly);
  }
  const std::pair<const Nullable<double>*, std::string_view> axes[] = {
      {&p.tareCenter.x, "length"}, {&p.tareCenter.y, "width"}, {&p.tareCenter.z, "height"}};
  for (const auto& [coordinate, dimension] : axes) {
    // A coordinate may be left unknown and is then not compared. A known one may equal the body's
    // dimension but not exceed it, and the first that does ends the check.
    if (!coordinate->has_value()) continue;
    const auto size = finiteNumber(body.find(dimension));
    if (!size || *size < **coordinate) return only(MessageId::TareCenterOutsideBody);
  }
  return {};
}

std::string messageText(const Message& message, const RenderLanguage& language) {
  const MessageDefinition& d = definition(message.id);
  // Picks the wording in order of precedence: source text for definitions not marked as rendered,
  // then a template from the request, then source text for "ru", and English for the remaining
  // locales. A supplied template thus wins even for "ru".
  if (!d.rendered) return renderSource(message);
  for (const auto& [key, pattern] : language.templates) {
    if (key == d.key) return fillPlaceholders(pattern, message.params);
  }
  if (language.locale == "ru") return renderSource(message);
  return renderEnglish(message);
}

std::string projectValidateOperation(std::string_view request_json) {
  const Value request = operation_request::parseObjectRequest(request_json);
  RenderLanguage language;
  if (const Value* locale = request.find("locale")) {
    // An unknown locale is an error of the request and throws, whereas a faulty project is
    // answered with messages. Without a locale the RenderLanguage default stays.
    if (!isChoice<Locale>(locale)) throw std::runtime_error("locale must be one of the interface languages");
    language.locale = *locale->string();
  }
  operation_request::readTemplates(request, language);
  const Value* project = request.find("project");
  // A request without a project gets the same message as one whose project has the wrong shape.
  const std::vector<Message> messages = project != nullptr ? validateProject(*project) : only(MessageId::InvalidProjectFormat);
  Array list;
  list.reserve(messages.size());
  for (const Message& m : messages) {
    Value entry = toJson(m);
    // The flag is set only when it holds, so its absence means the definition is not marked as
    // rendered.
    if (definition(m.id).rendered) entry.asObject().set("rendered", true);
    entry.asObject().set("text", messageText(m, language));
    list.push_back(std::move(entry));
  }
  Object out;
  out.set("messages", std::move(list));
  std::string text;
  json::writeTo(text, out, json::Layout::Compact);
  return text;
}

}  // namespace qb::engine
