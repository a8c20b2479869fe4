#pragma once
// The text folder: texts and numbers with JavaScript's rules, which every
// other folder stands on. Engine strings (UTF-8 that keeps unpaired
// surrogates) with their UTF-16 lengths and checks (text.hpp), the JSON core
// that reads and writes what JSON.parse and JSON.stringify do (json.hpp, with
// the shortest number text in number_text.hpp and hexadecimal digits in
// hex.hpp), and the message registry with its table of texts (messages.hpp).
// Includes nothing from the other folders.
//
// Text and number rules with JavaScript semantics.
//
// Engine strings are UTF-8 in which an unpaired surrogate is kept as its own
// three-byte sequence (generalised UTF-8, "WTF-8"), so every JavaScript
// string survives a trip through the engine. Lengths and comparisons count
// UTF-16 code units, as the interface does.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qb::engine::text {

// ---- decoding -----------------------------------------------------------------

struct CodePoint {
  char32_t cp;
  std::size_t size;  // bytes
};

// The code point at byte i (i < s.size()). A surrogate encoded on its own
// decodes as itself (that is how engine strings keep them); a byte that
// starts no valid sequence decodes as U+FFFD, one byte long.
CodePoint decodeAt(std::string_view s, std::size_t i) noexcept;

// Length of the well-formed UTF-8 sequence at byte i (no surrogates, no
// overlong forms, at most U+10FFFF), or 0 where there is none.
std::size_t wellFormedLengthAt(std::string_view s, std::size_t i) noexcept;

// ---- UTF-16 view of engine strings ----------------------------------------

// Number of UTF-16 code units (String.prototype.length).
std::size_t utf16Length(std::string_view s) noexcept;

// Three-way comparison by UTF-16 code units, JavaScript's default string
// order: negative when a sorts first, 0 when equal, positive otherwise.
int compareUtf16(std::string_view a, std::string_view b) noexcept;
inline bool lessUtf16(std::string_view a, std::string_view b) noexcept { return compareUtf16(a, b) < 0; }

// Conversions between engine strings and UTF-16 (lone surrogates kept).
std::u16string toUtf16(std::string_view s);
std::string fromUtf16(std::u16string_view units);

// Appends one code point (a lone surrogate included) in engine encoding.
void appendCodePoint(std::string& out, char32_t cp);

// Well-formed UTF-8 (no surrogates, no overlong forms, at most U+10FFFF).
bool isValidUtf8(std::string_view s) noexcept;

// ---- character classes ------------------------------------------------------

// WhiteSpace and LineTerminator of ECMAScript: what String.prototype.trim
// removes.
bool isJsWhiteSpace(char32_t cp) noexcept;
// Unicode general category Cc.
bool isControl(char32_t cp) noexcept;
// Unicode general category Cf.
bool isFormat(char32_t cp) noexcept;

// String.prototype.trim.
std::string_view trim(std::string_view s) noexcept;
// Empty after trim.
bool isBlank(std::string_view s) noexcept;

bool hasLoneSurrogate(std::string_view s) noexcept;
// NUL or an unpaired surrogate.
bool hasNulOrLoneSurrogate(std::string_view s) noexcept;
// A character of category Cc.
bool hasControl(std::string_view s) noexcept;
// A character of category Cc, Cf, Zl or Zp, or an unpaired surrogate.
bool hasControlFormatSeparatorOrLoneSurrogate(std::string_view s) noexcept;

// ---- record text rules ------------------------------------------------------

inline constexpr std::size_t kIdentifierMaxUnits = 200;
inline constexpr std::size_t kLongTextMaxUnits = 20000;

// "__proto__", "prototype" or "constructor": never a key or identifier.
bool isReservedName(std::string_view s) noexcept;
// 1..200 units and not a reserved name.
bool isIdentifier(std::string_view s) noexcept;
// At most 20,000 units.
bool isLongText(std::string_view s) noexcept;
// 8-4-4-4-12 hexadecimal digits, version 1..8, variant 8, 9, a or b; the
// all-zero and all-f forms too.
bool isUuidText(std::string_view s) noexcept;
// "#" and six hexadecimal digits.
bool isHexColor(std::string_view s) noexcept;
// Exactly `digits` characters 0-9 or a-f.
bool isLowerHex(std::string_view s, std::size_t digits) noexcept;
// A real calendar date written YYYY-MM-DD.
bool isCalendarDate(std::string_view s) noexcept;
// The ECMAScript date-time string format (YYYY[-MM[-DD]] with an optional
// THH:mm[:ss[.fraction]] and Z or ±HH:mm; years also as ±YYYYYY), with real
// calendar dates and within the range of a JavaScript Date.
bool isDateTime(std::string_view s) noexcept;

// ---- numbers ----------------------------------------------------------------

inline constexpr double kMaxSafeInteger = 9007199254740991.0;  // 2^53 - 1

constexpr bool isFinite(double x) noexcept { return x == x && x - x == 0.0; }

// Exact floor without libm, usable in constant expressions.
constexpr double floorExact(double x) noexcept {
  if (!isFinite(x) || x >= 4503599627370496.0 || x <= -4503599627370496.0) return x;  // |x| >= 2^52: integral
  const double t = static_cast<double>(static_cast<std::int64_t>(x));
  const double f = t > x ? t - 1.0 : t;
  return f == 0.0 ? x * 0.0 : f;  // keeps the sign of a zero
}

// Number.isInteger.
constexpr bool isInteger(double x) noexcept { return isFinite(x) && floorExact(x) == x; }
// Number.isSafeInteger.
constexpr bool isSafeInteger(double x) noexcept {
  return isInteger(x) && x <= kMaxSafeInteger && x >= -kMaxSafeInteger;
}

// An amount of money in whole cents: a finite number of at least 0 with at
// most two decimals (within 1e-7 of a cent) whose cents are a safe integer no
// larger than `maxCents`.
bool isCentAmount(double value, double maxCents) noexcept;

// Math.round: halves go towards +infinity; results in [-0.5, 0) and -0 give -0.
constexpr double jsRound(double x) noexcept {
  if (!isFinite(x) || floorExact(x) == x) return x;
  const double r = floorExact(x);
  const double up = x - r >= 0.5 ? r + 1.0 : r;
  return up == 0.0 && x < 0.0 ? -0.0 : up;
}

}  // namespace qb::engine::text
