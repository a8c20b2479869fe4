// Strict reading of planning records from JSON values.
#include <algorithm>
#include <cstddef>
#include <limits>
#include <set>
#include <span>
#include <type_traits>

#include "records/json.hpp"
#include "text/text.hpp"

namespace qb::engine {
namespace {

using json::Value;

constexpr double kInf = std::numeric_limits<double>::infinity();

// Collects issues under the path of the member being read.
class Reader {
 public:
  class Scope {
   public:
    Scope(Reader& reader, std::size_t length) : reader_(reader), length_(length) {}
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    ~Scope() { reader_.path_.resize(length_); }

   private:
    Reader& reader_;
    std::size_t length_;
  };

  [[nodiscard]] Scope member(std::string_view key) {
    const std::size_t length = path_.size();
    if (isPlainName(key)) {
      if (!path_.empty()) path_.push_back('.');
      path_.append(key);
    } else {
      path_.push_back('[');
      path_ += json::quote(key);
      path_.push_back(']');
    }
    return Scope(*this, length);
  }

  [[nodiscard]] Scope index(std::size_t i) {
    const std::size_t length = path_.size();
    path_.push_back('[');
    path_ += std::to_string(i);
    path_.push_back(']');
    return Scope(*this, length);
  }

  void add(IssueCode code, std::string detail, std::optional<MessageId> message = std::nullopt) {
    issues.push_back(Issue{path_, code, std::move(detail), message});
  }

  std::size_t mark() const { return issues.size(); }
  bool cleanSince(std::size_t mark) const { return issues.size() == mark; }

  std::vector<Issue> issues;

 private:
  static bool isPlainName(std::string_view key) {
    if (key.empty() || (key[0] >= '0' && key[0] <= '9')) return false;
    return std::all_of(key.begin(), key.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
    });
  }

  std::string path_;
};

std::string formatBound(double v) { return json::numberToString(v); }

// ---- members of one object -------------------------------------------------------------

// The members of an object against the keys its record declares.
class Fields {
 public:
  Fields(Reader& reader, const Value& value, std::span<const std::string_view> declared)
      : reader_(reader), declared_(declared), slots_(declared.size(), nullptr) {
    object_ = value.object();
    if (object_ == nullptr) {
      reader_.add(IssueCode::Type, "expected an object");
      return;
    }
    for (const auto member : *object_) {
      const auto it = std::find(declared_.begin(), declared_.end(), member.key);
      if (it == declared_.end()) {
        const auto scope = reader_.member(member.key);
        reader_.add(IssueCode::Unknown, "undeclared key");
      } else {
        slots_[static_cast<std::size_t>(it - declared_.begin())] = &member.value;
      }
    }
  }

  bool isObject() const { return object_ != nullptr; }
  Reader& reader() { return reader_; }

  const Value* get(std::string_view key) const {
    const auto it = std::find(declared_.begin(), declared_.end(), key);
    return it == declared_.end() ? nullptr : slots_[static_cast<std::size_t>(it - declared_.begin())];
  }

  // A required member: absent is an issue.
  template <class T, class F>
  void req(std::string_view key, T& out, F&& read) {
    const Value* v = get(key);
    if (v == nullptr) {
      if (object_ != nullptr) {
        const auto scope = reader_.member(key);
        reader_.add(IssueCode::Missing, "required key is missing");
      }
      return;
    }
    const auto scope = reader_.member(key);
    if (auto got = read(reader_, *v)) out = std::move(*got);
  }

  // An optional member: left as nullopt when absent.
  template <class T, class F>
  void opt(std::string_view key, std::optional<T>& out, F&& read) {
    const Value* v = get(key);
    if (v == nullptr) return;
    const auto scope = reader_.member(key);
    if (auto got = read(reader_, *v)) out = std::move(*got);
  }

 private:
  Reader& reader_;
  std::span<const std::string_view> declared_;
  std::vector<const Value*> slots_;
  const json::Object* object_ = nullptr;
};

// ---- member readers: (Reader&, const Value&) -> std::optional<T> ---------------------------

struct Bounds {
  double min = -kInf;
  bool minOpen = false;
  double max = kInf;
  bool maxOpen = false;
};
constexpr Bounds anyNumber() { return {}; }
constexpr Bounds atLeast(double min) { return {min, false, kInf, false}; }
constexpr Bounds between(double min, double max) { return {min, false, max, false}; }
// min < x <= max
constexpr Bounds aboveUpTo(double min, double max) { return {min, true, max, false}; }

bool inBounds(double x, const Bounds& b) {
  if (b.minOpen ? !(x > b.min) : !(x >= b.min)) return false;
  if (b.maxOpen ? !(x < b.max) : !(x <= b.max)) return false;
  return true;
}

std::string boundsText(const Bounds& b) {
  std::string s;
  if (b.min != -kInf) s += (b.minOpen ? "above " : "at least ") + formatBound(b.min);
  if (b.max != kInf) {
    if (!s.empty()) s += " and ";
    s += (b.maxOpen ? "below " : "at most ") + formatBound(b.max);
  }
  return s;
}

auto number(Bounds b = anyNumber()) {
  return [b](Reader& r, const Value& v) -> std::optional<double> {
    const double* d = v.number();
    if (d == nullptr) {
      r.add(IssueCode::Type, "expected a number");
      return std::nullopt;
    }
    if (!text::isFinite(*d)) {
      r.add(IssueCode::Range, "expected a finite number");
      return std::nullopt;
    }
    if (!inBounds(*d, b)) {
      r.add(IssueCode::Range, "expected a number " + boundsText(b));
      return std::nullopt;
    }
    return *d;
  };
}

auto integer(double min = -text::kMaxSafeInteger, double max = text::kMaxSafeInteger) {
  return [min, max](Reader& r, const Value& v) -> std::optional<std::int64_t> {
    const double* d = v.number();
    if (d == nullptr) {
      r.add(IssueCode::Type, "expected an integer");
      return std::nullopt;
    }
    if (!text::isSafeInteger(*d)) {
      r.add(IssueCode::Range, "expected a safe integer");
      return std::nullopt;
    }
    if (*d < min || *d > max) {
      r.add(IssueCode::Range, "expected an integer from " + formatBound(min) + " to " + formatBound(max));
      return std::nullopt;
    }
    return static_cast<std::int64_t>(*d);
  };
}

// The record's version number, which must be exactly `expected`.
auto version(std::int64_t expected) {
  return [expected](Reader& r, const Value& v) -> std::optional<std::int64_t> {
    const double* d = v.number();
    if (d == nullptr || *d != static_cast<double>(expected)) {
      r.add(IssueCode::Choice, "expected " + std::to_string(expected));
      return std::nullopt;
    }
    return expected;
  };
}

std::optional<bool> boolean(Reader& r, const Value& v) {
  const bool* b = v.boolean();
  if (b == nullptr) {
    r.add(IssueCode::Type, "expected a boolean");
    return std::nullopt;
  }
  return *b;
}

// Extra rules of a text beyond its length.
enum TextRule : unsigned {
  kPlain = 0,
  kNoNulOrLoneSurrogate = 1u << 0,
  kNotBlank = 1u << 1,
  kNoControlFormatSeparator = 1u << 2,  // Cc, Cf, Zl, Zp, unpaired surrogates
  kNoControl = 1u << 3,                 // Cc
  kNotReserved = 1u << 4,               // __proto__, prototype, constructor
  kUuid = 1u << 5,
  kHexColor = 1u << 6,
  kLowerHex64 = 1u << 7,
  kDateTime = 1u << 8,
  kCalendarDate = 1u << 9,
  kCurrency = 1u << 10,
};

struct TextSpec {
  std::size_t minUnits = 0;
  std::size_t maxUnits = std::numeric_limits<std::size_t>::max();
  unsigned rules = kPlain;
};

bool isCurrency(std::string_view s) {
  return s.size() == 3 && std::all_of(s.begin(), s.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

auto textOf(TextSpec spec) {
  return [spec](Reader& r, const Value& v) -> std::optional<std::string> {
    const std::string* s = v.string();
    if (s == nullptr) {
      r.add(IssueCode::Type, "expected a text");
      return std::nullopt;
    }
    // A unit takes one to three bytes, so most texts need no count.
    const std::size_t bytes = s->size();
    const bool surelyFits = bytes <= spec.maxUnits && (bytes + 2) / 3 >= spec.minUnits;
    const std::size_t units = surelyFits ? spec.minUnits : text::utf16Length(*s);
    if (units < spec.minUnits || units > spec.maxUnits) {
      r.add(IssueCode::Length, "expected " + std::to_string(spec.minUnits) + " to " + std::to_string(spec.maxUnits) +
                                   " UTF-16 units");
      return std::nullopt;
    }
    const unsigned rules = spec.rules;
    const auto bad = [&](IssueCode code, const char* detail) {
      r.add(code, detail);
      return std::nullopt;
    };
    if ((rules & kNotReserved) && text::isReservedName(*s)) return bad(IssueCode::Format, "reserved name");
    if ((rules & kNotBlank) && text::isBlank(*s)) return bad(IssueCode::Format, "expected a text that is not blank");
    if ((rules & kNoNulOrLoneSurrogate) && text::hasNulOrLoneSurrogate(*s)) {
      return bad(IssueCode::Format, "NUL or unpaired surrogate");
    }
    if ((rules & kNoControlFormatSeparator) && text::hasControlFormatSeparatorOrLoneSurrogate(*s)) {
      return bad(IssueCode::Format, "control, format or separator character, or unpaired surrogate");
    }
    if ((rules & kNoControl) && text::hasControl(*s)) return bad(IssueCode::Format, "control character");
    if ((rules & kUuid) && !text::isUuidText(*s)) return bad(IssueCode::Format, "expected a UUID");
    if ((rules & kHexColor) && !text::isHexColor(*s)) return bad(IssueCode::Format, "expected # and six hexadecimal digits");
    if ((rules & kLowerHex64) && !text::isLowerHex(*s, 64)) {
      return bad(IssueCode::Format, "expected 64 lowercase hexadecimal digits");
    }
    if ((rules & kDateTime) && !text::isDateTime(*s)) return bad(IssueCode::Format, "expected a date and time");
    if ((rules & kCalendarDate) && !text::isCalendarDate(*s)) return bad(IssueCode::Format, "expected a date YYYY-MM-DD");
    if ((rules & kCurrency) && !isCurrency(*s)) return bad(IssueCode::Format, "expected three capital letters");
    return *s;
  };
}

constexpr TextSpec kIdentifier{1, text::kIdentifierMaxUnits, kNotReserved};
constexpr TextSpec kLongText{0, text::kLongTextMaxUnits, kPlain};
constexpr TextSpec kUnitIdText{1, 420, kPlain};
constexpr TextSpec kUuidText{36, 36, kUuid};
// Securing texts hold no NUL and no unpaired surrogate.
constexpr TextSpec securingText(std::size_t maxUnits) { return {0, maxUnits, kNoNulOrLoneSurrogate}; }
// Keys of the fleet settings: vehicle keys and preset ids.
constexpr TextSpec kFleetKey{1, static_cast<std::size_t>(kFleetComparisonLimits.maxKeyLength),
                             kNoControl | kNotReserved};

template <class E>
std::optional<E> choice(Reader& r, const Value& v) {
  const std::string* s = v.string();
  std::optional<E> e = s != nullptr ? fromText<E>(*s) : std::nullopt;
  if (!e) {
    std::string allowed;
    for (const std::string_view t : EnumTexts<E>::texts) {
      if (!allowed.empty()) allowed += ", ";
      allowed += json::quote(t);
    }
    r.add(s != nullptr ? IssueCode::Choice : IssueCode::Type, "expected one of " + allowed);
  }
  return e;
}

// null, or what `read` accepts.
template <class F>
auto orNull(F read) {
  using T = typename std::invoke_result_t<F&, Reader&, const Value&>::value_type;
  return [read](Reader& r, const Value& v) mutable -> std::optional<std::optional<T>> {
    std::optional<std::optional<T>> out;
    if (v.isNull()) {
      out.emplace(std::nullopt);
    } else if (auto got = read(r, v)) {
      out.emplace(std::move(*got));
    }
    return out;
  };
}

template <class F>
auto arrayOf(F read, std::size_t minCount, std::size_t maxCount) {
  using T = typename std::invoke_result_t<F&, Reader&, const Value&>::value_type;
  return [read, minCount, maxCount](Reader& r, const Value& v) mutable -> std::optional<std::vector<T>> {
    const json::Array* a = v.array();
    if (a == nullptr) {
      r.add(IssueCode::Type, "expected an array");
      return std::nullopt;
    }
    const std::size_t mark = r.mark();
    if (a->size() < minCount || a->size() > maxCount) {
      r.add(IssueCode::Length,
            "expected " + std::to_string(minCount) + " to " + std::to_string(maxCount) + " entries");
    }
    std::vector<T> out;
    out.reserve(std::min(a->size(), maxCount));
    for (std::size_t i = 0; i < a->size(); ++i) {
      const auto scope = r.index(i);
      if (auto got = read(r, (*a)[i])) out.push_back(std::move(*got));
    }
    if (!r.cleanSince(mark)) return std::nullopt;
    return out;
  };
}

// An object used as a map: each key must pass `key`, each value `read`.
template <class F>
auto mapOf(TextSpec keySpec, F read, std::size_t maxCount) {
  using T = typename std::invoke_result_t<F&, Reader&, const Value&>::value_type;
  return [keySpec, read, maxCount](Reader& r, const Value& v) mutable
             -> std::optional<std::vector<std::pair<std::string, T>>> {
    const json::Object* o = v.object();
    if (o == nullptr) {
      r.add(IssueCode::Type, "expected an object");
      return std::nullopt;
    }
    const std::size_t mark = r.mark();
    if (o->size() > maxCount) r.add(IssueCode::Length, "expected at most " + std::to_string(maxCount) + " entries");
    std::vector<std::pair<std::string, T>> out;
    out.reserve(std::min(o->size(), maxCount));
    const auto readKey = textOf(keySpec);
    for (const auto member : *o) {
      const auto scope = r.member(member.key);
      const std::size_t before = r.mark();
      const Value keyValue(member.key);
      readKey(r, keyValue);
      if (!r.cleanSince(before)) continue;
      if (auto got = read(r, member.value)) out.emplace_back(member.key, std::move(*got));
    }
    if (!r.cleanSince(mark)) return std::nullopt;
    return out;
  };
}

template <class T>
using RecordReader = std::optional<T> (*)(Reader&, const Value&);

template <class T>
std::optional<T> finish(Reader& r, std::size_t mark, T&& value) {
  if (!r.cleanSince(mark)) return std::nullopt;
  return std::forward<T>(value);
}

// ---- records ----------------------------------------------------------------------------------

constexpr std::string_view kPointKeys[] = {"x", "y", "z"};

std::optional<Point3> readPoint(Reader& r, const Value& v) {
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
constexpr std::string_view kDeckPlacementKeys[] = {"unitId", "cargoId", "instance", "container", "x",
                                                   "y",      "z",       "length",   "width",     "height",
                                                   "step",   "orientationCode"};

// A placement in a body, or on a pallet deck (no cylinder axis, container 0).
std::optional<Placement> readPlacementAs(Reader& r, const Value& v, bool onDeck) {
  const std::size_t mark = r.mark();
  Fields f = onDeck ? Fields(r, v, kDeckPlacementKeys) : Fields(r, v, kPlacementKeys);
  Placement p;
  f.req("unitId", p.unitId, textOf(kUnitIdText));
  f.req("cargoId", p.cargoId, textOf(kIdentifier));
  f.req("instance", p.instance, integer());
  f.req("container", p.container, onDeck ? integer(0, 0) : integer());
  f.req("x", p.x, number());
  f.req("y", p.y, number());
  f.req("z", p.z, number());
  f.req("length", p.length, number());
  f.req("width", p.width, number());
  f.req("height", p.height, number());
  f.req("step", p.step, integer(1, static_cast<double>(kPlanningLimits.maxProjectUnits)));
  if (!onDeck) f.opt("cylinderAxis", p.cylinderAxis, choice<Axis>);
  f.opt("orientationCode", p.orientationCode, textOf({0, 40, kPlain}));
  return finish(r, mark, std::move(p));
}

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
  f.req("tareWeight", s.tareWeight, orNull(number(between(0, 1000000))));
  const std::size_t heightMark = r.mark();
  f.req("maxHeight", s.maxHeight, number(aboveUpTo(0, 10000)));
  f.req("maxGrossWeight", s.maxGrossWeight, number(aboveUpTo(0, 1000000)));
  f.req("gap", s.gap, number(between(0, 50)));
  if (r.cleanSince(heightMark) && f.get("maxHeight") != nullptr && f.get("deckHeight") != nullptr &&
      !(s.maxHeight > s.deckHeight)) {
    const auto scope = r.member("maxHeight");
    r.add(IssueCode::Relation, "expected a height above deckHeight");
  }
  return finish(r, mark, std::move(s));
}

std::optional<PalletRecord> readPalletRecordIn(Reader& r, const Value& v);

constexpr std::string_view kCargoKeys[] = {
    "id",       "name",     "length",    "width",       "height",      "quantity", "weight",
    "shape",    "color",    "upright",   "stackable",   "floorOnly",   "note",     "maxTopLoad",
    "unloadOrder", "rotation", "cylinderKind", "massCenter", "bearingArea", "pallet"};
constexpr std::string_view kPalletCargoKeys[] = {
    "id",       "name",     "length",    "width",       "height",    "quantity",   "weight",
    "shape",    "color",    "upright",   "stackable",   "floorOnly", "note",       "maxTopLoad",
    "unloadOrder", "rotation", "massCenter", "bearingArea"};

// A cargo row, or the one-unit box copy of a row that stands on a pallet.
std::optional<CargoItem> readCargoAs(Reader& r, const Value& v, bool onPallet) {
  const std::size_t mark = r.mark();
  Fields f = onPallet ? Fields(r, v, kPalletCargoKeys) : Fields(r, v, kCargoKeys);
  CargoItem c;
  const Bounds size = onPallet ? aboveUpTo(0, 10000) : anyNumber();
  f.req("id", c.id, textOf(kIdentifier));
  f.req("name", c.name, textOf(kLongText));
  f.req("length", c.length, number(size));
  f.req("width", c.width, number(size));
  f.req("height", c.height, number(size));
  f.req("quantity", c.quantity, onPallet ? integer(1, 1) : integer());
  f.req("weight", c.weight, orNull(number(onPallet ? between(0, 1000000) : anyNumber())));
  if (onPallet) {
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
  f.req("color", c.color, textOf({0, 20, onPallet ? unsigned{kHexColor} : unsigned{kPlain}}));
  f.req("upright", c.upright, boolean);
  f.req("stackable", c.stackable, boolean);
  f.req("floorOnly", c.floorOnly, boolean);
  f.req("note", c.note, textOf(kLongText));
  f.opt("maxTopLoad", c.maxTopLoad, orNull(number()));
  f.opt("unloadOrder", c.unloadOrder, integer(0, 99));
  f.opt("rotation", c.rotation, choice<Rotation>);
  if (!onPallet) f.opt("cylinderKind", c.cylinderKind, choice<CylinderKind>);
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
  std::int64_t ignored = 0;
  f.req("version", ignored, version(1));
  f.req("number", p.number, integer(1, static_cast<double>(kPlanningLimits.maxCargoRows)));
  f.req("spec", p.spec, readPalletSpecIn);
  f.req("items", p.items, arrayOf(readPalletItem, 1, 500));
  f.req("knownWeight", p.knownWeight, number(atLeast(0)));
  f.req("weight", p.weight, orNull(number(atLeast(0))));
  f.req("massCenter", p.massCenter, orNull(readPoint));
  return finish(r, mark, std::move(p));
}

constexpr std::string_view kTractorKeys[] = {"wheelbase",  "kingpinFromFrontAxle", "frontUnladen", "rearUnladen",
                                             "frontLimit", "rearLimit",            "grossLimit",   "combinationLimit"};

std::optional<TractorModel> readTractor(Reader& r, const Value& v) {
  const std::size_t mark = r.mark();
  Fields f(r, v, kTractorKeys);
  TractorModel t;
  f.req("wheelbase", t.wheelbase, orNull(number(aboveUpTo(0, 100000))));
  f.req("kingpinFromFrontAxle", t.kingpinFromFrontAxle, orNull(number(between(-100000, 100000))));
  f.req("frontUnladen", t.frontUnladen, orNull(number(between(0, 1000000))));
  f.req("rearUnladen", t.rearUnladen, orNull(number(between(0, 1000000))));
  f.req("frontLimit", t.frontLimit, orNull(number(aboveUpTo(0, 1000000))));
  f.req("rearLimit", t.rearLimit, orNull(number(aboveUpTo(0, 1000000))));
  f.req("grossLimit", t.grossLimit, orNull(number(aboveUpTo(0, 1000000))));
  f.req("combinationLimit", t.combinationLimit, orNull(number(aboveUpTo(0, 1000000))));
  return finish(r, mark, std::move(t));
}

constexpr std::string_view kAxleKeys[] = {"kind",       "frontSupportX", "rearSupportX", "tareCenterX", "tareWeight",
                                          "frontLimit", "rearLimit",     "grossLimit",   "tractor"};

std::optional<AxleModel> readAxleModelIn(Reader& r, const Value& v) {
  const std::size_t mark = r.mark();
  Fields f(r, v, kAxleKeys);
  AxleModel a;
  const std::size_t kindMark = r.mark();
  f.req("kind", a.kind, choice<AxleKind>);
  const bool kindKnown = r.cleanSince(kindMark) && f.get("kind") != nullptr;
  const std::size_t supportMark = r.mark();
  f.req("frontSupportX", a.frontSupportX, orNull(number(between(-100000, 100000))));
  f.req("rearSupportX", a.rearSupportX, orNull(number(between(-100000, 100000))));
  const bool supportsRead = r.cleanSince(supportMark);
  f.req("tareCenterX", a.tareCenterX, orNull(number(between(-100000, 100000))));
  f.req("tareWeight", a.tareWeight, orNull(number(between(0, 1000000))));
  f.req("frontLimit", a.frontLimit, orNull(number(aboveUpTo(0, 1000000))));
  f.req("rearLimit", a.rearLimit, orNull(number(aboveUpTo(0, 1000000))));
  f.req("grossLimit", a.grossLimit, orNull(number(aboveUpTo(0, 1000000))));
  f.opt("tractor", a.tractor, readTractor);
  if (supportsRead && a.frontSupportX && a.rearSupportX && !(*a.rearSupportX - *a.frontSupportX > 0.001)) {
    const auto scope = r.member("rearSupportX");
    r.add(IssueCode::SupportOrder, "expected the rear support more than 0.001 behind the front support");
  }
  if (kindKnown && f.get("tractor") != nullptr && a.kind != AxleKind::Semitrailer) {
    const auto scope = r.member("tractor");
    r.add(IssueCode::TractorKind, "tractor parameters apply only to semitrailers");
  }
  return finish(r, mark, std::move(a));
}

std::optional<NullablePoint3> readTareCenter(Reader& r, const Value& v) {
  const std::size_t mark = r.mark();
  Fields f(r, v, kPointKeys);
  NullablePoint3 p;
  f.req("x", p.x, orNull(number(between(0, 1000000))));
  f.req("y", p.y, orNull(number(between(0, 1000000))));
  f.req("z", p.z, orNull(number(between(0, 1000000))));
  return finish(r, mark, std::move(p));
}

constexpr std::string_view kBalanceLimitKeys[] = {"longitudinalOffsetPercent", "transverseOffsetPercent",
                                                  "verticalCenterPercent", "halfMassPercent"};

std::optional<BalanceLimits> readBalanceLimits(Reader& r, const Value& v) {
  const std::size_t mark = r.mark();
  Fields f(r, v, kBalanceLimitKeys);
  BalanceLimits l;
  f.req("longitudinalOffsetPercent", l.longitudinalOffsetPercent, orNull(number(between(0, 50))));
  f.req("transverseOffsetPercent", l.transverseOffsetPercent, orNull(number(between(0, 50))));
  f.req("verticalCenterPercent", l.verticalCenterPercent, orNull(number(between(0, 100))));
  f.req("halfMassPercent", l.halfMassPercent, orNull(number(between(50, 100))));
  return finish(r, mark, std::move(l));
}

constexpr std::string_view kCtuBalanceKeys[] = {"version", "tareWeight", "tareCenter", "profile"};
constexpr std::string_view kCustomBalanceKeys[] = {"version", "tareWeight", "tareCenter",
                                                   "profile", "reference",  "limits"};

std::optional<ContainerBalanceProfile> readBalanceProfileIn(Reader& r, const Value& v) {
  const std::size_t mark = r.mark();
  // The profile chooses the members; an unknown profile is checked against
  // the larger set so that only the profile itself is reported.
  const Value* profile = v.find("profile");
  const std::string* profileText = profile != nullptr ? profile->string() : nullptr;
  const bool ctu = profileText != nullptr && fromText<BalanceProfileKind>(*profileText) == BalanceProfileKind::Ctu2014;
  Fields f = ctu ? Fields(r, v, kCtuBalanceKeys) : Fields(r, v, kCustomBalanceKeys);
  ContainerBalanceProfile p;
  std::int64_t ignored = 0;
  f.req("version", ignored, version(1));
  f.req("tareWeight", p.tareWeight, orNull(number(between(0, 1000000))));
  f.req("tareCenter", p.tareCenter, readTareCenter);
  f.req("profile", p.profile, choice<BalanceProfileKind>);
  if (!ctu) {
    f.req("reference", p.reference, textOf(securingText(500)));
    f.req("limits", p.limits, readBalanceLimits);
  }
  return finish(r, mark, std::move(p));
}

constexpr std::string_view kEquipmentKeys[] = {"preset",  "name",  "length", "width", "height",
                                               "doorWidth", "doorHeight", "payload", "count", "gap",
                                               "floorPressureLimit", "axles", "containerBalance"};

std::optional<Equipment> readEquipmentIn(Reader& r, const Value& v) {
  const std::size_t mark = r.mark();
  Fields f(r, v, kEquipmentKeys);
  Equipment e;
  f.req("preset", e.preset, textOf({0, 200, kPlain}));
  f.req("name", e.name, textOf(kLongText));
  f.req("length", e.length, number());
  f.req("width", e.width, number());
  f.req("height", e.height, number());
  f.req("doorWidth", e.doorWidth, number());
  f.req("doorHeight", e.doorHeight, number());
  f.req("payload", e.payload, number());
  f.req("count", e.count, integer());
  f.req("gap", e.gap, number());
  f.opt("floorPressureLimit", e.floorPressureLimit, number());
  f.opt("axles", e.axles, readAxleModelIn);
  f.opt("containerBalance", e.containerBalance, readBalanceProfileIn);
  return finish(r, mark, std::move(e));
}

constexpr std::string_view kBindingKeys[] = {"unitId", "kind", "value"};

std::optional<UnitBinding> readUnitBinding(Reader& r, const Value& v) {
  const std::size_t mark = r.mark();
  Fields f(r, v, kBindingKeys);
  UnitBinding b;
  f.req("unitId", b.unitId, textOf({1, 420, kNotBlank | kNoControlFormatSeparator}));
  f.req("kind", b.kind, choice<CodeKind>);
  f.req("value", b.value, textOf({1, 256, kPlain}));
  return finish(r, mark, std::move(b));
}

// Reports every entry whose member repeats one of an earlier entry.
template <class T, class Key>
void refuseRepeats(Reader& r, std::string_view list, const std::vector<T>& items, std::string_view member, Key key,
                   const char* detail, std::optional<MessageId> message = std::nullopt) {
  std::set<std::string_view> seen;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (seen.insert(key(items[i])).second) continue;
    const auto listScope = r.member(list);
    const auto itemScope = r.index(i);
    if (member.empty()) {
      r.add(IssueCode::Duplicate, detail, message);
    } else {
      const auto memberScope = r.member(member);
      r.add(IssueCode::Duplicate, detail, message);
    }
  }
}

constexpr std::string_view kUnitIdentifierKeys[] = {"version", "bindings"};

std::optional<UnitIdentifiers> readUnitIdentifiersIn(Reader& r, const Value& v) {
  const std::size_t mark = r.mark();
  Fields f(r, v, kUnitIdentifierKeys);
  UnitIdentifiers u;
  std::int64_t ignored = 0;
  f.req("version", ignored, version(1));
  f.req("bindings", u.bindings,
        arrayOf(readUnitBinding, 0, static_cast<std::size_t>(kPlanningLimits.maxProjectUnits)));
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

std::optional<SecuringCase> readSecuringCaseIn(Reader& r, const Value& v) {
  const std::size_t mark = r.mark();
  Fields f(r, v, kSecuringCaseKeys);
  SecuringCase c;
  f.req("id", c.id, textOf(kUuidText));
  f.req("name", c.name, textOf(securingText(120)));
  f.req("unitId", c.unitId, textOf({1, 420, kNoNulOrLoneSurrogate}));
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
  f.req("epoch", s.epoch, textOf(kUuidText));
  f.req("cases", s.cases, arrayOf(readSecuringCaseIn, 0, 500));
  refuseRepeats(r, "cases", s.cases, "id", [](const SecuringCase& c) -> std::string_view { return c.id; },
                "Duplicate securing case identity", MessageId::DuplicateSecuringCaseIdentity);
  return finish(r, mark, std::move(s));
}

// A finite amount from 0 to 10,000,000,000 with at most two decimals.
std::optional<double> readAmount(Reader& r, const Value& v) {
  const auto amount = number(between(0, 10000000000.0))(r, v);
  if (!amount) return std::nullopt;
  if (!text::isCentAmount(*amount, kFleetComparisonLimits.maxRateCents)) {
    r.add(IssueCode::Range, "expected an amount with at most two decimals");
    return std::nullopt;
  }
  return amount;
}

constexpr std::string_view kFleetKeys[] = {"presetIds", "maxVehicles", "objective", "rates", "currency", "rateDate"};

std::optional<FleetComparison> readFleetComparisonIn(Reader& r, const Value& v) {
  const std::size_t mark = r.mark();
  Fields f(r, v, kFleetKeys);
  FleetComparison c;
  constexpr FleetComparisonLimits kLimits = kFleetComparisonLimits;
  f.req("presetIds", c.presetIds, arrayOf(textOf(kFleetKey), 1, static_cast<std::size_t>(kLimits.maxPresetIds)));
  refuseRepeats(r, "presetIds", c.presetIds, "", [](const std::string& s) -> std::string_view { return s; },
                "repeated preset id");
  f.req("maxVehicles", c.maxVehicles, integer(1, static_cast<double>(kLimits.maxVehicles)));
  f.req("objective", c.objective, choice<FleetObjective>);
  f.req("rates", c.rates, mapOf(kFleetKey, readAmount, static_cast<std::size_t>(kLimits.maxRates)));
  f.req("currency", c.currency, textOf({3, 3, kCurrency}));
  f.req("rateDate", c.rateDate, textOf({10, 10, kCalendarDate}));
  return finish(r, mark, std::move(c));
}

constexpr std::string_view kCatalogReferenceKeys[] = {"organizationId", "entryId", "version"};

std::optional<CatalogReference> readCatalogReference(Reader& r, const Value& v) {
  const std::size_t mark = r.mark();
  Fields f(r, v, kCatalogReferenceKeys);
  CatalogReference c;
  f.req("organizationId", c.organizationId, textOf(kUuidText));
  f.req("entryId", c.entryId, textOf(kUuidText));
  f.req("version", c.version, integer(1, text::kMaxSafeInteger));
  return finish(r, mark, std::move(c));
}

std::optional<CatalogReferences> readCatalogReferencesIn(Reader& r, const Value& v) {
  return mapOf(kIdentifier, readCatalogReference, static_cast<std::size_t>(kPlanningLimits.maxCargoRows))(r, v);
}

constexpr std::string_view kProjectKeys[] = {
    "unitIdentifiers", "securing",      "id",           "name",         "reference",
    "origin",          "destination",   "updatedAt",    "fleetComparison", "unitSystem",
    "documentLanguage", "documentSecondaryLanguage", "cargo", "catalogReferences", "equipment",
    "strategy",        "fixedPlacements", "containers", "distribution", "balanceCenter",
    "floorFirst",      "orderMode",     "planningNotes", "clearances",  "loadingMode",
    "handlingLift",    "stabilityAcceleration"};

std::optional<Project> readProjectIn(Reader& r, const Value& v) {
  const std::size_t mark = r.mark();
  Fields f(r, v, kProjectKeys);
  Project p;
  const auto units = static_cast<std::size_t>(kPlanningLimits.maxProjectUnits);
  f.opt("unitIdentifiers", p.unitIdentifiers, readUnitIdentifiersIn);
  f.opt("securing", p.securing, readSecuringDataIn);
  f.req("id", p.id, textOf(kIdentifier));
  f.req("name", p.name, textOf(kLongText));
  f.req("reference", p.reference, textOf(kLongText));
  f.req("origin", p.origin, textOf(kLongText));
  f.req("destination", p.destination, textOf(kLongText));
  f.req("updatedAt", p.updatedAt, textOf({0, 64, kDateTime}));
  f.opt("fleetComparison", p.fleetComparison, readFleetComparisonIn);
  f.opt("unitSystem", p.unitSystem, choice<UnitSystem>);
  f.opt("documentLanguage", p.documentLanguage, choice<Locale>);
  f.opt("documentSecondaryLanguage", p.documentSecondaryLanguage, choice<Locale>);
  f.req("cargo", p.cargo, arrayOf(readCargoIn, 0, static_cast<std::size_t>(kPlanningLimits.maxCargoRows)));
  f.opt("catalogReferences", p.catalogReferences, readCatalogReferencesIn);
  f.req("equipment", p.equipment, readEquipmentIn);
  f.req("strategy", p.strategy, choice<Strategy>);
  f.opt("fixedPlacements", p.fixedPlacements, arrayOf(readPlacementIn, 0, units));
  f.opt("containers", p.containers, arrayOf(readEquipmentIn, 0, 10));
  f.opt("distribution", p.distribution, choice<Distribution>);
  f.opt("balanceCenter", p.balanceCenter, boolean);
  f.opt("floorFirst", p.floorFirst, boolean);
  f.opt("orderMode", p.orderMode, choice<OrderMode>);
  f.opt("planningNotes", p.planningNotes, arrayOf(textOf({0, 500, kPlain}), 0, 20));
  f.opt("clearances", p.clearances, readClearancesIn);
  f.opt("loadingMode", p.loadingMode, choice<LoadingMode>);
  f.opt("handlingLift", p.handlingLift, number());
  f.opt("stabilityAcceleration", p.stabilityAcceleration, number());
  return finish(r, mark, std::move(p));
}

constexpr std::string_view kUnplacedKeys[] = {"cargoId", "instance", "reason"};

std::optional<UnplacedUnit> readUnplaced(Reader& r, const Value& v) {
  const std::size_t mark = r.mark();
  Fields f(r, v, kUnplacedKeys);
  UnplacedUnit u;
  f.req("cargoId", u.cargoId, textOf(kIdentifier));
  f.req("instance", u.instance, integer());
  f.req("reason", u.reason, textOf(kLongText));
  return finish(r, mark, std::move(u));
}

constexpr std::string_view kPlanKeys[] = {"placements", "unplaced", "fingerprint", "duration", "floorFirst"};

std::optional<Plan> readPlanIn(Reader& r, const Value& v) {
  const std::size_t mark = r.mark();
  Fields f(r, v, kPlanKeys);
  Plan p;
  const auto units = static_cast<std::size_t>(kPlanningLimits.maxProjectUnits);
  f.req("placements", p.placements, arrayOf(readPlacementIn, 0, units));
  f.req("unplaced", p.unplaced, arrayOf(readUnplaced, 0, units));
  f.req("fingerprint", p.fingerprint, textOf({0, 52428800, kPlain}));
  f.req("duration", p.duration, number(atLeast(0)));
  f.opt("floorFirst", p.floorFirst, boolean);
  return finish(r, mark, std::move(p));
}

template <class T>
ReadResult<T> run(RecordReader<T> read, const Value& v) {
  Reader r;
  std::optional<T> got = read(r, v);
  if (got && r.issues.empty()) return std::move(*got);
  return std::move(r.issues);
}

}  // namespace

std::string describe(const Issue& issue) {
  return issue.path.empty() ? issue.detail : issue.path + ": " + issue.detail;
}

ReadResult<Project> readProject(const Value& v) { return run<Project>(readProjectIn, v); }
ReadResult<Plan> readPlan(const Value& v) { return run<Plan>(readPlanIn, v); }
ReadResult<CargoItem> readCargoItem(const Value& v) { return run<CargoItem>(readCargoIn, v); }
ReadResult<Equipment> readEquipment(const Value& v) { return run<Equipment>(readEquipmentIn, v); }
ReadResult<Placement> readPlacement(const Value& v) { return run<Placement>(readPlacementIn, v); }
ReadResult<Clearances> readClearances(const Value& v) { return run<Clearances>(readClearancesIn, v); }
ReadResult<PalletSpec> readPalletSpec(const Value& v) { return run<PalletSpec>(readPalletSpecIn, v); }
ReadResult<PalletRecord> readPalletRecord(const Value& v) { return run<PalletRecord>(readPalletRecordIn, v); }
ReadResult<UnitIdentifiers> readUnitIdentifiers(const Value& v) {
  return run<UnitIdentifiers>(readUnitIdentifiersIn, v);
}
ReadResult<SecuringData> readSecuringData(const Value& v) { return run<SecuringData>(readSecuringDataIn, v); }
ReadResult<SecuringCase> readSecuringCase(const Value& v) { return run<SecuringCase>(readSecuringCaseIn, v); }
ReadResult<AxleModel> readAxleModel(const Value& v) { return run<AxleModel>(readAxleModelIn, v); }
ReadResult<ContainerBalanceProfile> readContainerBalanceProfile(const Value& v) {
  return run<ContainerBalanceProfile>(readBalanceProfileIn, v);
}
ReadResult<FleetComparison> readFleetComparison(const Value& v) {
  return run<FleetComparison>(readFleetComparisonIn, v);
}
ReadResult<CatalogReferences> readCatalogReferences(const Value& v) {
  return run<CatalogReferences>(readCatalogReferencesIn, v);
}

}  // namespace qb::engine
