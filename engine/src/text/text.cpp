/*
 * Reads engine strings as bytes in a UTF-8 form that also admits surrogates as three-byte
 * sequences, so any UTF-16 text survives a round trip through fromUtf16 and toUtf16. Decoding goes
 * through decodeAt, which turns malformed bytes into U+FFFD one at a time; the length, comparison,
 * trimming and scanning functions step by the size it returns. On top of these sit yes-or-no
 * checks for identifiers, UUIDs, colours, dates and amounts, which report bad input as false.
 * There is no mutable shared state, and trim returns a view into its argument rather than a copy.
 */
#include "text/text.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

#include "text/hex.hpp"

namespace qb::engine::text {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isContinuation(unsigned char b) noexcept { return (b & 0xC0) == 0x80; }

bool isSurrogate(char32_t cp) noexcept { return cp >= 0xD800 && cp <= 0xDFFF; }

// Yields the UTF-16 code units of an engine string one by one.
class Utf16Units {
 public:
  Utf16Units(std::string_view s, std::size_t from) noexcept : s_(s), i_(from) {}
  // False at the end.
  bool next(char16_t& unit) noexcept {
    // A low surrogate owed from the previous call goes out before more bytes are decoded. Zero can
    // mean "none pending" because low surrogates start at 0xDC00.
    if (pending_ != 0) {
      unit = pending_;
      pending_ = 0;
      return true;
    }
    if (i_ >= s_.size()) return false;
    const CodePoint c = decodeAt(s_, i_);
    i_ += c.size;
    if (c.cp >= 0x10000) {
      // For U+1F600, v is 0xF600: the top ten bits give 0xD83D now, and the low ten bits give
      // 0xDE00 on the next call.
      const char32_t v = c.cp - 0x10000;
      unit = static_cast<char16_t>(0xD800 + (v >> 10));
      pending_ = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
    } else {
      unit = static_cast<char16_t>(c.cp);
    }
    return true;
  }

 private:
  std::string_view s_;
  std::size_t i_;
  char16_t pending_ = 0;
};

struct Range {
  char32_t first, last;
};

// Unicode general category Cf (as JavaScript's \p{Cf} sees it).
constexpr std::array<Range, 21> kFormat = {{
    {0xAD, 0xAD},       {0x600, 0x605},     {0x61C, 0x61C},     {0x6DD, 0x6DD},   {0x70F, 0x70F},
    {0x890, 0x891},     {0x8E2, 0x8E2},     {0x180E, 0x180E},   {0x200B, 0x200F}, {0x202A, 0x202E},
    {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB}, {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
}};

template <class Pred>
bool anyCodePoint(std::string_view s, Pred pred) noexcept {
  for (std::size_t i = 0; i < s.size();) {
    const CodePoint c = decodeAt(s, i);
    if (pred(c.cp)) return true;
    i += c.size;
  }
  return false;
}

bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }

bool allHex(std::string_view s) noexcept { return std::all_of(s.begin(), s.end(), hex::isDigit); }

// Reads `count` decimal digits at `pos`; false when they are not all digits.
bool readDigits(std::string_view s, std::size_t& pos, std::size_t count, std::int64_t& out) noexcept {
  // On failure neither pos nor out has changed, since both are written only after the last digit
  // has been accepted.
  if (pos + count > s.size()) return false;
  std::int64_t v = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const char c = s[pos + k];
    if (!isDigit(c)) return false;
    v = v * 10 + (c - '0');
  }
  pos += count;
  out = v;
  return true;
}

bool isLeapYear(std::int64_t y) noexcept { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must already be known to lie in 1 to 12, as it indexes the table directly; the callers test
// the month first.
std::int64_t daysInMonth(std::int64_t y, std::int64_t m) noexcept {
  static constexpr std::int64_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeapYear(y) ? 29 : kDays[m - 1];
}

// Days from 1970-01-01 to a proleptic Gregorian date.
std::int64_t daysFromCivil(std::int64_t y, std::int64_t m, std::int64_t d) noexcept {
  // Years are counted from March, so January and February belong to the year before and the leap
  // day falls at the very end of a year.
  y -= m <= 2 ? 1 : 0;
  // Division truncates toward zero, so negative years are shifted to round down: year -1 gives era
  // -1 and yoe 399, keeping yoe within 0 to 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  // With March as month 0, (153 × month + 2) / 5 gives the days before that month: 0, 31, 61 and
  // so on.
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days, and 719468 is the day number of 1970-01-01 counted from
  // 0000-03-01. That date gives era 4 and doe 135080, so 584388 + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

}  // namespace

// i must be below s.size(). The returned size is at least 1 even for malformed input, which is
// what keeps the callers' loops moving forward.
CodePoint decodeAt(std::string_view s, std::size_t i) noexcept {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {b0, 1};
  std::size_t need = 0;
  char32_t cp = 0;
  // These bounds apply to the second byte only. Narrowing them refuses overlong forms after 0xE0
  // and 0xF0, and values above U+10FFFF after 0xF4. 0xED is deliberately not narrowed, so encoded
  // surrogates decode as themselves.
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    // Stray continuation bytes, the overlong leads 0xC0 and 0xC1, and anything above 0xF4 end up
    // here.
    return {kReplacement, 1};
  }
  // i + need is the index of the last byte of the sequence, so it has to be inside the string; a
  // truncated sequence costs just its first byte.
  if (i + need >= s.size()) return {kReplacement, 1};
  for (std::size_t k = 1; k <= need; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if (k == 1 ? (b < lo || b > hi) : !isContinuation(b)) return {kReplacement, 1};
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, need + 1};
}

std::size_t wellFormedLengthAt(std::string_view s, std::size_t i) noexcept {
  const CodePoint c = decodeAt(s, i);
  // A genuine U+FFFD in the text is three bytes long, so size 1 on a non-ASCII result marks
  // malformed bytes. Surrogates decode but are not valid UTF-8, so they give 0 too.
  if (c.cp >= 0x80 && (c.size == 1 || isSurrogate(c.cp))) return 0;
  return c.size;
}

std::size_t utf16Length(std::string_view s) noexcept {
  std::size_t units = 0;
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      ++units;
      ++i;
      continue;
    }
    const CodePoint c = decodeAt(s, i);
    units += c.cp >= 0x10000 ? 2 : 1;
    i += c.size;
  }
  return units;
}

// Byte order and UTF-16 order disagree above the surrogates: U+FF5E starts with 0xEF and U+1F600
// with 0xF0, yet the unit 0xFF5E is greater than 0xD83D. Hence the first difference is decided on
// code units, not bytes.
int compareUtf16(std::string_view a, std::string_view b) noexcept {
  const std::size_t n = std::min(a.size(), b.size());
  std::size_t i = 0;
  while (i < n && a[i] == b[i]) ++i;
  if (i == n) return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
  // Equal bytes before i: back up to the start of the code point that differs.
  while (i > 0 && isContinuation(static_cast<unsigned char>(a[i]))) --i;
  Utf16Units ua(a, i), ub(b, i);
  for (;;) {
    char16_t x = 0, y = 0;
    const bool hasX = ua.next(x), hasY = ub.next(y);
    if (!hasX || !hasY) return hasX == hasY ? 0 : (hasX ? 1 : -1);
    if (x != y) return x < y ? -1 : 1;
  }
}

std::u16string toUtf16(std::string_view s) {
  std::u16string out;
  // Enough for the whole result: no sequence yields more units than it has bytes, four bytes
  // giving two units and a malformed byte one.
  out.reserve(s.size());
  Utf16Units units(s, 0);
  char16_t u = 0;
  while (units.next(u)) out.push_back(u);
  return out;
}

void appendCodePoint(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string fromUtf16(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char32_t u = units[i];
    // Only a high surrogate directly followed by a low one is joined; the pair then becomes a
    // single four-byte sequence.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      appendCodePoint(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else {
      // A lone surrogate is written as three bytes like any other value in that range, and
      // decodeAt reads it back unchanged.
      appendCodePoint(out, u);
    }
  }
  return out;
}

bool isValidUtf8(std::string_view s) noexcept {
  for (std::size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t n = wellFormedLengthAt(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

bool isJsWhiteSpace(char32_t cp) noexcept {
  switch (cp) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

bool isControl(char32_t cp) noexcept { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

bool isFormat(char32_t cp) noexcept {
  // Relies on kFormat being sorted with no overlaps: the range just before the first one starting
  // above cp is the only one that can hold it. For 0x604 the search stops at 0x61C and the range
  // 0x600 to 0x605 is tested.
  const auto it = std::upper_bound(kFormat.begin(), kFormat.end(), cp,
                                   [](char32_t v, const Range& r) { return v < r.first; });
  return it != kFormat.begin() && cp <= std::prev(it)->last;
}

std::string_view trim(std::string_view s) noexcept {
  std::size_t begin = 0;
  while (begin < s.size()) {
    const CodePoint c = decodeAt(s, begin);
    if (!isJsWhiteSpace(c.cp)) break;
    begin += c.size;
  }
  std::size_t end = s.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && isContinuation(static_cast<unsigned char>(s[start]))) --start;
    const CodePoint c = decodeAt(s, start);
    // The character found by stepping back must end exactly at end; otherwise the tail is
    // malformed and stays. For "a" followed by U+00A0, start moves from 2 to 1, the size is 2, and
    // end becomes 1.
    if (start + c.size != end || !isJsWhiteSpace(c.cp)) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

bool isBlank(std::string_view s) noexcept { return trim(s).empty(); }

// A proper pair is stored as one four-byte character, so a surrogate that the decoder yields was
// encoded on its own. Malformed bytes arrive as U+FFFD and do not count.
bool hasLoneSurrogate(std::string_view s) noexcept { return anyCodePoint(s, isSurrogate); }

bool hasNulOrLoneSurrogate(std::string_view s) noexcept {
  return anyCodePoint(s, [](char32_t cp) { return cp == 0 || isSurrogate(cp); });
}

bool hasControl(std::string_view s) noexcept { return anyCodePoint(s, isControl); }

bool hasControlFormatSeparatorOrLoneSurrogate(std::string_view s) noexcept {
  return anyCodePoint(s, [](char32_t cp) {
    // U+2028 and U+2029 have their own general categories, so neither isControl nor isFormat
    // covers them.
    return isControl(cp) || isFormat(cp) || cp == 0x2028 || cp == 0x2029 || isSurrogate(cp);
  });
}

bool isReservedName(std::string_view s) noexcept {
  return s == "__proto__" || s == "prototype" || s == "constructor";
}

bool isIdentifier(std::string_view s) noexcept {
  // A cheap bound before counting: a UTF-16 unit takes at most three bytes here, so a string over
  // four bytes per allowed unit is certainly too long.
  if (s.empty() || s.size() > 4 * kIdentifierMaxUnits) return false;
  return utf16Length(s) <= kIdentifierMaxUnits && !isReservedName(s);
}

bool isLongText(std::string_view s) noexcept {
  // Units never outnumber bytes, so a string short enough in bytes passes without being counted.
  return s.size() <= kLongTextMaxUnits || utf16Length(s) <= kLongTextMaxUnits;
}

bool isUuidText(std::string_view s) noexcept {
  if (s.size() != 36 || s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-') return false;
  for (std::size_t i = 0; i < 36; ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) continue;
    if (!hex::isDigit(s[i])) return false;
  }
  const auto only = [&](char c) {
    for (std::size_t i = 0; i < 36; ++i) {
      // Setting bit 0x20 lowercases letters and leaves digits alone. It relies on the loop above
      // having admitted only hex digits and the four hyphens.
      if (s[i] != '-' && (s[i] | 0x20) != c) return false;
    }
    return true;
  };
  // The all-zero and all-f forms carry no valid version digit, so they are accepted before that
  // test.
  if (only('0') || only('f')) return true;
  const char version = s[14];
  const char variant = static_cast<char>(s[19] | 0x20);
  return version >= '1' && version <= '8' && (variant == '8' || variant == '9' || variant == 'a' || variant == 'b');
}

bool isHexColor(std::string_view s) noexcept { return s.size() == 7 && s[0] == '#' && allHex(s.substr(1)); }

bool isLowerHex(std::string_view s, std::size_t digits) noexcept {
  return s.size() == digits &&
         std::all_of(s.begin(), s.end(), [](char c) { return isDigit(c) || (c >= 'a' && c <= 'f'); });
}

bool isCalendarDate(std::string_view s) noexcept {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  std::size_t pos = 0;
  std::int64_t y = 0, m = 0, d = 0;
  if (!readDigits(s, pos, 4, y)) return false;
  ++pos;
  if (!readDigits(s, pos, 2, m)) return false;
  ++pos;
  if (!readDigits(s, pos, 2, d)) return false;
  // The order matters: the month is range-checked before daysInMonth uses it as an index.
  return m >= 1 && m <= 12 && d >= 1 && d <= daysInMonth(y, m);
}

// Parses from left to right with month, day and time optional; parts left out keep their defaults,
// so "2024" stands for the first instant of that year. A time without a zone is computed with
// offset 0.
bool isDateTime(std::string_view s) noexcept {
  std::size_t pos = 0;
  std::int64_t year = 0, month = 1, day = 1, hour = 0, minute = 0, second = 0, millis = 0, offset = 0;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    const bool negative = s[0] == '-';
    pos = 1;
    if (!readDigits(s, pos, 6, year)) return false;
    if (negative && year == 0) return false;  // -000000 is not a year
    if (negative) year = -year;
  } else if (!readDigits(s, pos, 4, year)) {
    return false;
  }
  if (pos < s.size() && s[pos] == '-') {
    ++pos;
    if (!readDigits(s, pos, 2, month) || month < 1 || month > 12) return false;
    if (pos < s.size() && s[pos] == '-') {
      ++pos;
      if (!readDigits(s, pos, 2, day) || day < 1 || day > daysInMonth(year, month)) return false;
    }
  }
  if (pos < s.size() && s[pos] == 'T') {
    ++pos;
    if (!readDigits(s, pos, 2, hour) || pos >= s.size() || s[pos] != ':') return false;
    ++pos;
    if (!readDigits(s, pos, 2, minute) || minute > 59) return false;
    bool fractionNonZero = false;
    if (pos < s.size() && s[pos] == ':') {
      ++pos;
      if (!readDigits(s, pos, 2, second) || second > 59) return false;
      if (pos < s.size() && s[pos] == '.') {
        ++pos;
        const std::size_t start = pos;
        while (pos < s.size() && isDigit(s[pos])) {
          const std::size_t k = pos - start;
          if (k < 3) millis = millis * 10 + (s[pos] - '0');
          // Digits past the third do not reach millis but are still noted here, so that
          // 24:00:00.0001 is refused although its millis is 0.
          if (s[pos] != '0') fractionNonZero = true;
          ++pos;
        }
        if (pos == start) return false;
        // Short fractions are scaled up to milliseconds: ".5" reads as 5 and is multiplied by ten
        // twice, giving 500.
        for (std::size_t k = pos - start; k < 3; ++k) millis *= 10;
      }
    }
    // Hour 24 is allowed only as the exact end of a day.
    if (hour > 24 || (hour == 24 && (minute != 0 || second != 0 || fractionNonZero))) return false;
    if (pos < s.size() && s[pos] == 'Z') {
      ++pos;
    } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
      const bool negative = s[pos] == '-';
      ++pos;
      std::int64_t oh = 0, om = 0;
      if (!readDigits(s, pos, 2, oh) || oh > 23 || pos >= s.size() || s[pos] != ':') return false;
      ++pos;
      if (!readDigits(s, pos, 2, om) || om > 59) return false;
      offset = (oh * 60 + om) * 60000 * (negative ? -1 : 1);
    }
  }
  // Anything left unread, such as a zone without a time, makes the text invalid.
  if (pos != s.size()) return false;
  const std::int64_t ms = daysFromCivil(year, month, day) * 86400000 + hour * 3600000 + minute * 60000 +
                          second * 1000 + millis - offset;
  // JavaScript dates reach 100 million days either side of 1970. The test comes after the offset
  // is subtracted, so it is the UTC instant that must fit.
  return ms >= -8640000000000000 && ms <= 8640000000000000;
}

bool isCentAmount(double value, double maxCents) noexcept {
  if (!isFinite(value) || value < 0) return false;
  // Multiplying leaves binary noise, so nearness to a whole number is tested instead of equality:
  // 1.15 gives about 114.99999999999999 and passes as 115, while 1.005 lands about half a cent
  // away and fails.
  const double cents = value * 100;
  const double rounded = jsRound(cents);
  const double diff = rounded - cents;
  return isSafeInteger(rounded) && rounded <= maxCents && (diff < 0 ? -diff : diff) < 1e-7;
}

}  // namespace qb::engine::text
