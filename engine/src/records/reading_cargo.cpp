// Strict reading of cargo rows, placements and pallets from JSON values.
#include "records/reading.hpp"

namespace qb::engine {
namespace reading {

std::optional<Point3> readPoint(Reader& r, const Value& v) {
  // Taken before Fields is built, so that whatever the constructor reports about the object counts
  // against this record too. The other record readers keep the same order.
  const std::size_t mark = r.mark();
  Fields f(r, v, kPointKeys);
  Point3 p;
  f.req("x", p.x, number());
  f.req("y", p.y, number());
  f.req("z", p.z, number());
  return finish(r, mark, std::move(p));
}

constexpr std::string_view kClearanceKeys[] = {"wall", "ceiling", "door"};

std::optional<Clearances> readClearancesIn(Reader& r, const Value& v) {
  const std::size_t mark = r.mark();
  Fields f(r, v, kClearanceKeys);
  Clearances c;
  f.req("wall", c.wall, number());
  f.req("ceiling", c.ceiling, number());
  f.req("door", c.door, number());
  return finish(r, mark, std::move(c));
}

constexpr std::string_view kPlacementKeys[] = {"unitId", "cargoId", "instance", "container", "x",
                                               "y",      "z",       "length",   "width",     "height",
                                               "step",   "cylinderAxis", "orientationCode"};
// The table above without cylinderAxis, which a placement on a deck does not declare.
constexpr std::string_view kDeckPlacementKeys[] = {"unitId", "cargoId", "instance", "container", "x",
                                                   "y",      "z",       "length",   "width",     "height",
                                                   "step",   "orientationCode"};

// A placement in a body, or on a pallet deck (no cylinder axis, container 0).
std::optional<Placement> readPlacementAs(Reader& r, const Value& v, bool onDeck) {
  const std::size_t mark = r.mark();
  // The table chosen here must agree with the calls below. cylinderAxis is declared and read just
  // for a placement in a body; a key read without being declared would count as absent.
  Fields f = onDeck ? Fields(r, v, kDeckPlacementKeys) : Fields(r, v, kPlacementKeys);
  Placement p;
  f.req("unitId", p.unitId, textOf(kUnitIdText));
  f.req("cargoId", p.cargoId, textOf(kIdentifier));
  f.req("instance", p.instance, integer());
  // Both branches have one type because they come from the same function, which the conditional
  // operator needs. On a deck 0 is the one value that passes.
  f.req("container", p.container, onDeck ? integer(0, 0) : integer());
  f.req("x", p.x, number());
  f.req("y", p.y, number());
  f.req("z", p.z, number());
  f.req("length", p.length, number());
  f.req("width", p.width, number());
  f.req("height", p.height, number());
  // Steps count from 1. The limit is cast because integer compares doubles.
  f.req("step", p.step, integer(1, static_cast<double>(kPlanningLimits.maxProjectUnits)));
  if (!onDeck) f.opt("cylinderAxis", p.cylinderAxis, choice<Axis>);
  f.opt("orientationCode", p.orientationCode, textOf({0, 40, kPlain}));
  return finish(r, mark, std::move(p));
}

// These two fix the flag, which gives them the two-parameter form that req, arrayOf and run call.
std::optional<Placement> readPlacementIn(Reader& r, const Value& v) { return readPlacementAs(r, v, false); }
std::optional<Placement> readDeckPlacement(Reader& r, const Value& v) { return readPlacementAs(r, v, true); }

constexpr std::string_view kPalletSpecKeys[] = {"preset",    "length",         "width", "deckHeight",
                                                "tareWeight", "maxHeight", "maxGrossWeight", "gap"};

std::optional<PalletSpec> readPalletSpecIn(Reader& r, const Value& v) {
  const std::size_t mark = r.mark();
  Fields f(r, v, kPalletSpecKeys);
  PalletSpec s;
  f.req("preset", s.preset, choice<PalletPreset>);
  f.req("length", s.length, number(aboveUpTo(0, 10000)));
  f.req("width", s.width, number(aboveUpTo(0, 10000)));
  f.req("deckHeight", s.deckHeight, number(aboveUpTo(0, 10000)));
  // Null is accepted here, and so is 0, whereas the three sizes above must be greater than 0.
  f.req("tareWeight", s.tareWeight, orNull(number(between(0, 1000000))));
  const std::size_t heightMark = r.mark();
  f.req("maxHeight", s.maxHeight, number(aboveUpTo(0, 10000)));
  f.req("maxGrossWeight", s.maxGrossWeight, number(aboveUpTo(0, 1000000)));
  f.req("gap", s.gap, number(between(0, 50)));
  if (r.cleanSince(heightMark) && f.get("maxHeight") != nullptr && f.get("deckHeight") != nullptr &&
      !(s.maxHeight > s.deckHeight)) {
    // The relation involves two members but is filed under maxHeight. Equal heights do not pass:
    // with a deckHeight of 150, a maxHeight of 150 is refused and 151 accepted.
    const auto scope = r.member("maxHeight");
    r.add(IssueCode::Relation, "expected a height above deckHeight");
  }
  return finish(r, mark, std::move(s));
}

// Declared ahead because the readers form a ring: a cargo row may hold a pallet, and its items
// hold cargo again. The ring ends there, since cargo on a pallet is read without the pallet
// member, so pallets can't nest.
std::optional<PalletRecord> readPalletRecordIn(Reader& r, const Value& v);

constexpr std::string_view kCargoKeys[] = {
    "id",       "name",     "length",    "width",       "height",      "quantity", "weight",
    "shape",    "color",    "upright",   "stackable",   "floorOnly",   "note",     "maxTopLoad",
    "unloadOrder", "rotation", "cylinderKind", "massCenter", "bearingArea", "pallet"};
// The table above without cylinderKind and pallet; the reader skips these two under the same flag.
constexpr std::string_view kPalletCargoKeys[] = {
    "id",       "name",     "length",    "width",       "height",    "quantity",   "weight",
    "shape",    "color",    "upright",   "stackable",   "floorOnly", "note",       "maxTopLoad",
    "unloadOrder", "rotation", "massCenter", "bearingArea"};

// A cargo row, or the one-unit box copy of a row that stands on a pallet.
std::optional<CargoItem> readCargoAs(Reader& r, const Value& v, bool onPallet) {
  const std::size_t mark = r.mark();
  Fields f = onPallet ? Fields(r, v, kPalletCargoKeys) : Fields(r, v, kCargoKeys);
  CargoItem c;
  // An ordinary row takes each finite size, negative ones included. On a pallet the size must be
  // above 0 and at most 10000, so 0 fails and 10000 passes.
  const Bounds size = onPallet ? aboveUpTo(0, 10000) : anyNumber();
  f.req("id", c.id, textOf(kIdentifier));
  f.req("name", c.name, textOf(kLongText));
  f.req("length", c.length, number(size));
  f.req("width", c.width, number(size));
  f.req("height", c.height, number(size));
  // A copy on a pallet stands for a single unit, so its quantity must be exactly 1.
  f.req("quantity", c.quantity, onPallet ? integer(1, 1) : integer());
  // orNull wraps whichever range is chosen, so a null weight passes in both variants.
  f.req("weight", c.weight, orNull(number(onPallet ? between(0, 1000000) : anyNumber())));
  if (onPallet) {
    // Reads the shape in the usual way first, so a misspelt text gets the full list of shapes, and
    // then narrows a valid one to box. When the first read fails, s is empty and its issue already
    // stands, so returning it adds no second one.
    f.req("shape", c.shape, [](Reader& rr, const Value& vv) -> std::optional<Shape> {
      const auto s = choice<Shape>(rr, vv);
      if (s && *s != Shape::Box) {
        rr.add(IssueCode::Choice, "expected \"box\"");
        return std::nullopt;
      }
      return s;
    });
  } else {
    f.req("shape", c.shape, choice<Shape>);
  }
  // On a pallet the colour must have the form #ff8800. On an ordinary row each text of up to 20
  // units passes, the empty one included.
  f.req("color", c.color, textOf({0, 20, onPallet ? unsigned{kHexColor} : unsigned{kPlain}}));
  f.req("upright", c.upright, boolean);
  f.req("stackable", c.stackable, boolean);
  f.req("floorOnly", c.floorOnly, boolean);
  f.req("note", c.note, textOf(kLongText));
  // An absent key and an explicit null are both accepted; a text is a type issue.
  f.opt("maxTopLoad", c.maxTopLoad, orNull(number()));
  f.opt("unloadOrder", c.unloadOrder, integer(0, 99));
  f.opt("rotation", c.rotation, choice<Rotation>);
  if (!onPallet) f.opt("cylinderKind", c.cylinderKind, choice<CylinderKind>);
  // A fault inside the point carries the nested path, such as massCenter.x, because opt holds its
  // scope open while readPoint runs.
  f.opt("massCenter", c.massCenter, readPoint);
  f.opt("bearingArea", c.bearingArea, number());
  if (!onPallet) f.opt("pallet", c.pallet, readPalletRecordIn);
  return finish(r, mark, std::move(c));
}

std::optional<CargoItem> readCargoIn(Reader& r, const Value& v) { return readCargoAs(r, v, false); }
std::optional<CargoItem> readPalletCargo(Reader& r, const Value& v) { return readCargoAs(r, v, true); }

constexpr std::string_view kPalletItemKeys[] = {"sourceCargoId", "sourceInstance", "cargo", "placement"};

std::optional<PalletItem> readPalletItem(Reader& r, const Value& v) {
  const std::size_t mark = r.mark();
  Fields f(r, v, kPalletItemKeys);
  PalletItem item;
  f.req("sourceCargoId", item.sourceCargoId, textOf(kIdentifier));
  f.req("sourceInstance", item.sourceInstance, integer(1, static_cast<double>(kPlanningLimits.maxProjectUnits)));
  // Cargo and placement go through the narrower variants, so an item must be a single box whose
  // placement has container 0 and no cylinder axis.
  f.req("cargo", item.cargo, readPalletCargo);
  f.req("placement", item.placement, readDeckPlacement);
  return finish(r, mark, std::move(item));
}

constexpr std::string_view kPalletKeys[] = {"version", "number",      "spec",   "items",
                                            "knownWeight", "weight", "massCenter"};

std::optional<PalletRecord> readPalletRecordIn(Reader& r, const Value& v) {
  const std::size_t mark = r.mark();
  Fields f(r, v, kPalletKeys);
  PalletRecord p;
  // version returns the expected number itself, so there is nothing worth storing; req still needs
  // a place to put it.
  std::int64_t ignored = 0;
  f.req("version", ignored, version(1));
  f.req("number", p.number, integer(1, static_cast<double>(kPlanningLimits.maxCargoRows)));
  f.req("spec", p.spec, readPalletSpecIn);
  // A pallet without items is refused, and 500 items are the most it may hold.
  f.req("items", p.items, arrayOf(readPalletItem, 1, 500));
  f.req("knownWeight", p.knownWeight, number(atLeast(0)));
  // The key must be present but may hold null, whereas knownWeight above must be a number. Both
  // accept 0.
  f.req("weight", p.weight, orNull(number(atLeast(0))));
  f.req("massCenter", p.massCenter, orNull(readPoint));
  return finish(r, mark, std::move(p));
}

}  // namespace reading

using reading::run;

// Each of these entry points starts with a fresh Reader, so paths begin at the value passed in: a
// fault in the note is filed as note here, but as cargo[0].note when the row is read within a
// project.
ReadResult<CargoItem> readCargoItem(const json::Value& v) { return run<CargoItem>(reading::readCargoIn, v); }
ReadResult<Placement> readPlacement(const json::Value& v) { return run<Placement>(reading::readPlacementIn, v); }
ReadResult<Clearances> readClearances(const json::Value& v) { return run<Clearances>(reading::readClearancesIn, v); }
ReadResult<PalletSpec> readPalletSpec(const json::Value& v) { return run<PalletSpec>(reading::readPalletSpecIn, v); }
ReadResult<PalletRecord> readPalletRecord(const json::Value& v) {
  return run<PalletRecord>(reading::readPalletRecordIn, v);
}

}  // namespace qb::engine
