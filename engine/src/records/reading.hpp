/*
 * Turns parsed JSON values into typed records and gathers the issues found on the way instead of
 * stopping at the first. A call to run makes one Reader and hands it to a record reader, which
 * lays a Fields over its object and pulls the members out through req and opt. Those two extend
 * the shared path, call a member reader and store its result on success. A composite reader takes
 * a mark before it starts and compares it at the end, so an issue at any depth empties the whole
 * result. The path is shared state that Scope guards cut back, so they have to end in reverse
 * order of their making.
 */
#pragma once
// What the readers of each record family share: the reader that collects
// issues under the member's path, the members of one object against its
// declared keys, the member readers (numbers, integers, texts, choices,
// null, arrays, maps) and the readers one family takes from another.
// Internal to records/; the entry points are in records/json.hpp.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "records/json.hpp"
#include "text/text.hpp"

namespace qb::engine::reading {

using json::Value;

// Stands for a side without a limit: x <= kInf holds for each finite x, so Bounds needs no
// separate flag for it.
inline constexpr double kInf = std::numeric_limits<double>::infinity();

// Collects issues under the path of the member being read.
class Reader {
 public:
  // Remembers the path length from before a segment was added and cuts the path back to it on
  // destruction, so early returns restore it too. It refers to the Reader, which must outlive it.
  class Scope {
   public:
    Scope(Reader& reader, std::size_t length) : reader_(reader), length_(length) {}
    // A copy would cut the path a second time, perhaps after another segment was added. member and
    // index can still return a Scope by value, because the result is built in place.
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    ~Scope() { reader_.path_.resize(length_); }

   private:
    Reader& reader_;
    std::size_t length_;
  };

  // Keep the result in a named local: a discarded guard removes the segment at once. With the path
  // at cargo[2], the key note gives cargo[2].note, while a key with a space goes quoted into
  // brackets.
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

  // Entries count from zero and no dot precedes the bracket, so the third entry of cargo is
  // cargo[2].
  [[nodiscard]] Scope index(std::size_t i) {
    const std::size_t length = path_.size();
    path_.push_back('[');
    path_ += std::to_string(i);
    path_.push_back(']');
    return Scope(*this, length);
  }

  // Copies the path as it stands, so the location survives the unwinding of the guards. The scope
  // of the faulty member must therefore still be open at the call.
  void add(IssueCode code, std::string detail, std::optional<MessageId> message = std::nullopt) {
    issues.push_back(Issue{path_, code, std::move(detail), message});
  }

  // A mark is the issue count at one moment. An equal count later means nothing was reported in
  // between, which holds as long as issues are appended and not removed. Marks can be nested
  // freely.
  std::size_t mark() const { return issues.size(); }
  bool cleanSince(std::size_t mark) const { return issues.size() == mark; }

  std::vector<Issue> issues;

 private:
  // A key that starts with a digit is not plain, so the key 7 appears quoted and can't be mistaken
  // for the index [7]. An empty key goes into brackets as well, since it would otherwise leave no
  // trace in the path. Letters outside ASCII also fail the test.
  static bool isPlainName(std::string_view key) {
    if (key.empty() || (key[0] >= '0' && key[0] <= '9')) return false;
    return std::all_of(key.begin(), key.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
    });
  }

  std::string path_;
};

std::string formatBound(double v);

// ---- members of one object -------------------------------------------------------------

// The members of an object against the keys its record declares.
class Fields {
 public:
  Fields(Reader& reader, const Value& value, std::span<const std::string_view> declared);

  bool isObject() const { return object_ != nullptr; }
  Reader& reader() { return reader_; }

  // Null means absent, but also a key that is not in the declared table. A member added to a
  // record must be added to its table too, or req reports it missing even when the JSON holds it.
  const Value* get(std::string_view key) const {
    const auto it = std::find(declared_.begin(), declared_.end(), key);
    return it == declared_.end() ? nullptr : slots_[static_cast<std::size_t>(it - declared_.begin())];
  }

  // A required member: absent is an issue.
  template <class T, class F>
  void req(std::string_view key, T& out, F&& read) {
    const Value* v = get(key);
    if (v == nullptr) {
      // For a value that is not an object the missing keys stay unreported, so one wrong type does
      // not bring an issue for each required member.
      if (object_ != nullptr) {
        const auto scope = reader_.member(key);
        reader_.add(IssueCode::Missing, "required key is missing");
      }
      return;
    }
    const auto scope = reader_.member(key);
    // A failed read leaves out at its initial value. Rules that compare several members must first
    // make sure that those reads passed, or they would judge defaults.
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
  // A view, not a copy: the key tables are constants at namespace scope and so outlive the Fields
  // built on them.
  std::span<const std::string_view> declared_;
  // Runs parallel to declared_: the slot at position i belongs to the key at position i.
  std::vector<const Value*> slots_;
  const json::Object* object_ = nullptr;
};

// ---- member readers: (Reader&, const Value&) -> std::optional<T> ---------------------------

struct Bounds {
  // With the defaults both sides are infinite and closed, so each finite number passes. An open
  // side excludes the limit itself.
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

// With aboveUpTo(0, 50) the value 0 is refused while 0.001 and 50 pass. The comparisons are
// negated so that NaN, for which each comparison is false, counts as out of bounds.
inline bool inBounds(double x, const Bounds& b) {
  if (b.minOpen ? !(x > b.min) : !(x >= b.min)) return false;
  if (b.maxOpen ? !(x < b.max) : !(x <= b.max)) return false;
  return true;
}

std::string boundsText(const Bounds& b);

// The bounds are copied into the returned closure, so it can be handed on to orNull or arrayOf.
// The checks run from type to finiteness to range and stop at the first failure, which gives at
// most one issue per number.
inline auto number(Bounds b = anyNumber()) {
  return [b](Reader& r, const Value& v) -> std::optional<double> {
    const double* d = v.number();
    if (d == nullptr) {
      r.add(IssueCode::Type, "expected a number");
      return std::nullopt;
    }
    // Has to precede the bounds: infinity would pass the default ones, since it is not above kInf.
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

inline auto integer(double min = -text::kMaxSafeInteger, double max = text::kMaxSafeInteger) {
  return [min, max](Reader& r, const Value& v) -> std::optional<std::int64_t> {
    const double* d = v.number();
    if (d == nullptr) {
      r.add(IssueCode::Type, "expected an integer");
      return std::nullopt;
    }
    // Must come before the cast at the end: converting a double outside the range of int64 is
    // undefined, and a fraction would be cut off without notice.
    if (!text::isSafeInteger(*d)) {
      r.add(IssueCode::Range, "expected a safe integer");
      return std::nullopt;
    }
    // Both ends are inclusive, so integer(0, 0) accepts just zero.
    if (*d < min || *d > max) {
      r.add(IssueCode::Range, "expected an integer from " + formatBound(min) + " to " + formatBound(max));
      return std::nullopt;
    }
    return static_cast<std::int64_t>(*d);
  };
}

// The record's version number, which must be exactly `expected`.
inline auto version(std::int64_t expected) {
  return [expected](Reader& r, const Value& v) -> std::optional<std::int64_t> {
    const double* d = v.number();
    // A wrong type and a wrong number give the same Choice issue: the text "1" is refused just
    // like the number 2 when 1 is expected.
    if (d == nullptr || *d != static_cast<double>(expected)) {
      r.add(IssueCode::Choice, "expected " + std::to_string(expected));
      return std::nullopt;
    }
    return expected;
  };
}

// Nothing is converted: 0, 1 and the text "true" are type issues. Unlike number and integer this
// is the reader itself, so it is passed without a call.
inline std::optional<bool> boolean(Reader& r, const Value& v) {
  const bool* b = v.boolean();
  if (b == nullptr) {
    r.add(IssueCode::Type, "expected a boolean");
    return std::nullopt;
  }
  return *b;
}

// Extra rules of a text beyond its length.
enum TextRule : unsigned {
  // Each rule is one bit, so a TextSpec can join several with |, as kFleetKey does. Zero leaves
  // the length as the sole check.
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
  // Both limits are inclusive and count UTF-16 units, not bytes: an emoji outside the basic plane
  // takes four bytes in UTF-8 but counts as two.
  std::size_t minUnits = 0;
  std::size_t maxUnits = std::numeric_limits<std::size_t>::max();
  unsigned rules = kPlain;
};

// Checks the form alone: XYZ passes, while eur and EURO fail.
inline bool isCurrency(std::string_view s) {
  return s.size() == 3 && std::all_of(s.begin(), s.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

inline auto textOf(TextSpec spec) {
  return [spec](Reader& r, const Value& v) -> std::optional<std::string> {
    const std::string* s = v.string();
    if (s == nullptr) {
      r.add(IssueCode::Type, "expected a text");
      return std::nullopt;
    }
    // A unit takes one to three bytes, so most texts need no count.
    const std::size_t bytes = s->size();
    // The byte count is the most units a text can have, and a third of it, rounded up, the fewest.
    // For limits of 1 to 420, 400 bytes mean 134 to 400 units and need no count; 600 bytes may be
    // 200 units or 600, so they are counted.
    const bool surelyFits = bytes <= spec.maxUnits && (bytes + 2) / 3 >= spec.minUnits;
    // On the short way minUnits is merely a number that passes the next check, not the real
    // length.
    const std::size_t units = surelyFits ? spec.minUnits : text::utf16Length(*s);
    if (units < spec.minUnits || units > spec.maxUnits) {
      r.add(IssueCode::Length, "expected " + std::to_string(spec.minUnits) + " to " + std::to_string(spec.maxUnits) +
                                   " UTF-16 units");
      return std::nullopt;
    }
    const unsigned rules = spec.rules;
    // Ends the read at the first broken rule, so a text gets one issue at most and the order below
    // decides which.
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

inline constexpr TextSpec kIdentifier{1, text::kIdentifierMaxUnits, kNotReserved};
inline constexpr TextSpec kLongText{0, text::kLongTextMaxUnits, kPlain};
inline constexpr TextSpec kUnitIdText{1, 420, kPlain};
// Length is tested before form, so 35 units give a Length issue and 36 units of the wrong form a
// Format issue.
inline constexpr TextSpec kUuidText{36, 36, kUuid};
// Securing texts hold no NUL and no unpaired surrogate.
constexpr TextSpec securingText(std::size_t maxUnits) { return {0, maxUnits, kNoNulOrLoneSurrogate}; }
// Keys of the fleet settings: vehicle keys and preset ids.
inline constexpr TextSpec kFleetKey{1, static_cast<std::size_t>(kFleetComparisonLimits.maxKeyLength),
                             kNoControl | kNotReserved};

// A value that is no text gives a Type issue, an unknown text a Choice issue. Both list the
// permitted texts, and that list is built on failure alone.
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
  // The outer optional tells whether the read passed, the inner one whether there was a value: 5
  // gives a held 5, null a held empty optional, and a refused value an empty outer one. The
  // closure is mutable because read may itself be a mutable closure, as those of arrayOf are.
  return [read](Reader& r, const Value& v) mutable -> std::optional<std::optional<T>> {
    std::optional<std::optional<T>> out;
    if (v.isNull()) {
      // Fills the outer optional with an empty inner one. Assigning nullopt to out instead would
      // signal a failed read.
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
    // A wrong count is reported but does not end the read, so issues inside the entries come out
    // in the same pass.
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
    // Refused entries were left out of the vector, which shifts the later ones. Returning it just
    // when nothing was reported keeps position i equal to JSON index i.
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
      // The returned text is dropped; what counts is whether an issue was added since before. A
      // refused key skips its value, so the entry gets no second issue.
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

// Callers pass the record with std::move. With an lvalue T would be deduced as a reference, which
// std::optional can't hold.
template <class T>
std::optional<T> finish(Reader& r, std::size_t mark, T&& value) {
  if (!r.cleanSince(mark)) return std::nullopt;
  return std::forward<T>(value);
}

template <class T>
ReadResult<T> run(RecordReader<T> read, const Value& v) {
  Reader r;
  std::optional<T> got = read(r, v);
  // Asks for both a value and an empty list, so a reader that reports an issue yet returns a value
  // still fails. In turn, a reader that returns nullopt must have added an issue, or the caller
  // gets a failure without a reason.
  if (got && r.issues.empty()) return std::move(*got);
  return std::move(r.issues);
}

// Reports every entry whose member repeats one of an earlier entry.
template <class T, class Key>
void refuseRepeats(Reader& r, std::string_view list, const std::vector<T>& items, std::string_view member, Key key,
                   const char* detail, std::optional<MessageId> message = std::nullopt) {
  // Holds views, so key must return a view into the item itself; a view of a temporary string
  // would dangle by the next turn.
  std::set<std::string_view> seen;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // The first of several equal entries is accepted: for a, b, a, a the entries 2 and 3 are
    // reported.
    if (seen.insert(key(items[i])).second) continue;
    // The path is built from the list name down, so call this while the scope of the record that
    // owns the list is current, not that of the list.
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

inline constexpr std::string_view kPointKeys[] = {"x", "y", "z"};

// Readers one family takes from another (reading_<family>.cpp).
std::optional<Placement> readPlacementIn(Reader& r, const Value& v);
std::optional<CargoItem> readCargoIn(Reader& r, const Value& v);
std::optional<Clearances> readClearancesIn(Reader& r, const Value& v);
std::optional<Equipment> readEquipmentIn(Reader& r, const Value& v);
std::optional<UnitIdentifiers> readUnitIdentifiersIn(Reader& r, const Value& v);
std::optional<SecuringData> readSecuringDataIn(Reader& r, const Value& v);

}  // namespace qb::engine::reading
