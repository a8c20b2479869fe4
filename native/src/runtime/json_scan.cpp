#include "runtime/json_scan.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <string_view>
#include <system_error>
#include <vector>

#include "runtime/utf8.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qb::runtime {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A byte that ends a plain run of string text: the closing quotation mark,
// an escape, a control character (refused), or the start of a multi-byte
// sequence (checked on its own).
bool endsRun(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte == '"' || byte == '\\' || byte < 0x20 || byte >= 0x80;
}

#if defined(__SSE2__) && !defined(QB_JSON_SCAN_PORTABLE)

// Where the bytes of 16 from `at` end a run, one bit each. Compared as
// signed bytes, everything from 0x80 up is below the space too.
unsigned runEnds(const char* at) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')),
                                                 _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'))),
                                    _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20)));
  return static_cast<unsigned>(_mm_movemask_epi8(hits));
}

// The first byte from `at` that ends a run, or `end`. Most strings are short,
// so the first 16 bytes are tried alone; a long run, such as a
// multi-megabyte base64 ciphertext, goes 64 bytes a step.
const char* findRunEnd(const char* at, const char* end) {
  if (end - at >= 16) {
    if (const unsigned hits = runEnds(at)) return at + std::countr_zero(hits);
    at += 16;
  }
  while (end - at >= 64) {
    if ((runEnds(at) | runEnds(at + 16) | runEnds(at + 32) | runEnds(at + 48)) != 0) break;
    at += 64;
  }
  while (end - at >= 16) {
    if (const unsigned hits = runEnds(at)) return at + std::countr_zero(hits);
    at += 16;
  }
  while (at != end && !endsRun(*at)) ++at;
  return at;
}

#else

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHigh = 0x8080808080808080ULL;

// The high bit of a byte is set where that byte ends a run, and possibly in
// later bytes too (a borrow carries upward only from a true hit), so the word
// is non-zero exactly when it holds such a byte, and the lowest set bit marks
// the first one.
std::uint64_t runEnds(std::uint64_t word) {
  const std::uint64_t quote = word ^ (kOnes * '"');
  const std::uint64_t escape = word ^ (kOnes * '\\');
  return (((quote - kOnes) & ~quote) | ((escape - kOnes) & ~escape) | (word - kOnes * 0x20) | word) & kHigh;
}

std::uint64_t load(const char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

const char* firstEnd(const char* at, std::uint64_t hits) {
  if constexpr (std::endian::native == std::endian::little) {
    return at + (std::countr_zero(hits) >> 3);
  } else {
    while (!endsRun(*at)) ++at;
    return at;
  }
}

// The first byte from `at` that ends a run, or `end`, a word at a time.
const char* findRunEnd(const char* at, const char* end) {
  while (end - at >= 16) {
    const std::uint64_t low = runEnds(load(at));
    const std::uint64_t high = runEnds(load(at + 8));
    if ((low | high) != 0) return low != 0 ? firstEnd(at, low) : firstEnd(at + 8, high);
    at += 16;
  }
  if (end - at >= 8) {
    if (const std::uint64_t hits = runEnds(load(at))) return firstEnd(at, hits);
    at += 8;
  }
  while (at != end && !endsRun(*at)) ++at;
  return at;
}

#endif

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::size_t encodeUtf8(char32_t scalar, char* out) {
  if (scalar < 0x80) {
    out[0] = static_cast<char>(scalar);
    return 1;
  }
  if (scalar < 0x800) {
    out[0] = static_cast<char>(0xC0 | (scalar >> 6));
    out[1] = static_cast<char>(0x80 | (scalar & 0x3F));
    return 2;
  }
  if (scalar < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (scalar >> 12));
    out[1] = static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (scalar & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (scalar >> 18));
  out[1] = static_cast<char>(0x80 | ((scalar >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (scalar & 0x3F));
  return 4;
}

void keep(JsonText& text, const char* from, std::size_t count) {
  if (text.length < JsonText::kKept) {
    std::memcpy(text.kept.data() + text.length, from, std::min(count, JsonText::kKept - text.length));
  }
  text.length += count;
}

// An exponent this large already puts any number past a double's range.
constexpr std::int64_t kExponentCap = 1'000'000'000'000;
constexpr std::int64_t kLargestDecimalExponent = std::numeric_limits<double>::max_exponent10;

class Scanner {
 public:
  Scanner(std::string_view text, const JsonScanRules& rules, JsonMemberVisitor* members)
      : at_(text.data()), end_(text.data() + text.size()), rules_(rules), members_(members) {}

  bool run() {
    skipSpace();
    if (rules_.object_only && (at_ == end_ || *at_ != '{')) return false;
    for (;;) {
      // A value starts here.
      if (at_ == end_) return false;
      const bool reported = reporting();
      JsonValue value;
      const char first = *at_;
      if (first == '{' || first == '[') {
        const bool object = first == '{';
        value.kind = object ? JsonKind::Object : JsonKind::Array;
        if (reported && !members_->member(name_, value)) return false;
        // The top-level object's members are seen; a member object's when entered.
        const bool seen = object && members_ != nullptr && (open_.empty() || (reported && members_->enter(name_)));
        ++at_;
        open_.push_back(object);
        seen_.push_back(seen);
        if (open_.size() > rules_.max_depth) return false;
        skipSpace();
        if (at_ != end_ && *at_ == (object ? '}' : ']')) {
          ++at_;
          close();
        } else {
          if (object && !key()) return false;
          continue;
        }
      } else {
        if (!scalar(value, reported)) return false;
        if (reported && !members_->member(name_, value)) return false;
      }
      // After a value: close what ends here, up to the next value.
      for (;;) {
        skipSpace();
        if (open_.empty()) return at_ == end_;
        if (at_ == end_) return false;
        const char next = *at_++;
        const bool object = open_.back();
        if (next == ',') {
          skipSpace();
          if (object && !key()) return false;
          break;
        }
        if (next != (object ? '}' : ']')) return false;
        close();
      }
    }
  }

 private:
  // Whether the value or name that starts here belongs to an object whose
  // members the visitor sees.
  bool reporting() const { return members_ != nullptr && !open_.empty() && open_.back() && seen_.back(); }

  void close() {
    const bool entered = seen_.back() && open_.size() > 1;
    open_.pop_back();
    seen_.pop_back();
    if (entered) members_->leave();
  }

  void skipSpace() {
    while (at_ != end_ && isSpace(*at_)) ++at_;
  }

  // A member name and its colon, up to the value. Only the names of the
  // members a caller sees are kept.
  bool key() {
    if (at_ == end_ || *at_ != '"') return false;
    ++at_;
    if (!string(reporting() ? &name_ : nullptr)) return false;
    skipSpace();
    if (at_ == end_ || *at_ != ':') return false;
    ++at_;
    skipSpace();
    return true;
  }

  bool scalar(JsonValue& value, bool reported) {
    switch (*at_) {
      case '"':
        ++at_;
        value.kind = JsonKind::String;
        value.text = &text_;
        return string(reported ? &text_ : nullptr);
      case 't':
        value.kind = JsonKind::Boolean;
        value.boolean = true;
        return literal("true");
      case 'f':
        value.kind = JsonKind::Boolean;
        return literal("false");
      case 'n':
        value.kind = JsonKind::Null;
        return literal("null");
      default:
        value.kind = JsonKind::Number;
        return number(value.number);
    }
  }

  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - at_) < word.size() || std::memcmp(at_, word.data(), word.size()) != 0) {
      return false;
    }
    at_ += word.size();
    return true;
  }

  // From just past the opening quotation mark to just past the closing one,
  // decoded into `text` unless it is null.
  bool string(JsonText* text) {
    if (text != nullptr) text->length = 0;
    for (;;) {
      const char* run_end = findRunEnd(at_, end_);
      if (text != nullptr) keep(*text, at_, static_cast<std::size_t>(run_end - at_));
      at_ = run_end;
      if (at_ == end_) return false;
      const auto byte = static_cast<unsigned char>(*at_);
      if (byte == '"') {
        ++at_;
        return true;
      }
      if (byte == '\\') {
        if (!escape(text)) return false;
      } else if (byte < 0x20) {
        return false;
      } else {
        const std::size_t length = wellFormedPrefix({at_, static_cast<std::size_t>(end_ - at_)});
        if (length == 0) return false;
        if (text != nullptr) keep(*text, at_, length);
        at_ += length;
      }
    }
  }

  bool escape(JsonText* text) {
    if (end_ - at_ < 2) return false;
    char decoded;
    switch (at_[1]) {
      case '"':
      case '\\':
      case '/':
        decoded = at_[1];
        break;
      case 'b':
        decoded = '\b';
        break;
      case 'f':
        decoded = '\f';
        break;
      case 'n':
        decoded = '\n';
        break;
      case 'r':
        decoded = '\r';
        break;
      case 't':
        decoded = '\t';
        break;
      case 'u':
        return unicodeEscape(text);
      default:
        return false;
    }
    at_ += 2;
    if (text != nullptr) keep(*text, &decoded, 1);
    return true;
  }

  // The code unit of a "\uXXXX" at `at`, or -1.
  int codeUnitAt(const char* at) const {
    if (end_ - at < 6 || at[0] != '\\' || at[1] != 'u') return -1;
    int unit = 0;
    for (int k = 2; k < 6; ++k) {
      const int digit = hexDigit(at[k]);
      if (digit < 0) return -1;
      unit = unit * 16 + digit;
    }
    return unit;
  }

  // A surrogate must come as a high and low pair.
  bool unicodeEscape(JsonText* text) {
    const int first = codeUnitAt(at_);
    if (first < 0 || (first >= 0xDC00 && first <= 0xDFFF)) return false;
    at_ += 6;
    auto scalar = static_cast<char32_t>(first);
    if (first >= 0xD800 && first <= 0xDBFF) {
      const int second = codeUnitAt(at_);
      if (second < 0xDC00 || second > 0xDFFF) return false;
      at_ += 6;
      scalar = 0x10000 + ((scalar - 0xD800) << 10) + static_cast<char32_t>(second - 0xDC00);
    }
    if (text != nullptr) {
      char bytes[4];
      keep(*text, bytes, encodeUtf8(scalar, bytes));
    }
    return true;
  }

  // A number by the JSON grammar that a double can hold: the JSON library
  // reads every number that fits no 64-bit integer as a double and refuses
  // one that overflows it, so the decimal exponent of the first significant
  // digit decides, and only at the edge is the value itself read.
  bool number(std::string_view& token) {
    const char* const start = at_;
    if (*at_ == '-') ++at_;
    if (at_ == end_ || !isDigit(*at_)) return false;
    const bool zero_lead = *at_ == '0';
    const char* const digits = at_;
    if (zero_lead) {
      ++at_;
    } else {
      while (at_ != end_ && isDigit(*at_)) ++at_;
    }
    const std::int64_t whole_digits = at_ - digits;
    bool significant = !zero_lead;
    std::int64_t fraction_zeros = 0;  // before the first significant digit
    if (at_ != end_ && *at_ == '.') {
      ++at_;
      const char* const fraction = at_;
      for (; at_ != end_ && isDigit(*at_); ++at_) {
        if (significant) continue;
        if (*at_ == '0') {
          ++fraction_zeros;
        } else {
          significant = true;
        }
      }
      if (at_ == fraction) return false;
    }
    std::int64_t exponent = 0;
    if (at_ != end_ && (*at_ == 'e' || *at_ == 'E')) {
      ++at_;
      bool negative = false;
      if (at_ != end_ && (*at_ == '+' || *at_ == '-')) negative = *at_++ == '-';
      const char* const exponent_digits = at_;
      for (; at_ != end_ && isDigit(*at_); ++at_) {
        if (exponent < kExponentCap) exponent = exponent * 10 + (*at_ - '0');
      }
      if (at_ == exponent_digits) return false;
      if (negative) exponent = -exponent;
    }
    token = {start, static_cast<std::size_t>(at_ - start)};
    if (!significant) return true;  // zero
    const std::int64_t magnitude = (zero_lead ? -(fraction_zeros + 1) : whole_digits - 1) + exponent;
    if (magnitude != kLargestDecimalExponent) return magnitude < kLargestDecimalExponent;
    double value = 0;
    return std::from_chars(start, at_, value).ec == std::errc{};
  }

  const char* at_;
  const char* const end_;
  const JsonScanRules& rules_;
  JsonMemberVisitor* const members_;
  std::vector<bool> open_;  // one per open container: true for an object
  std::vector<bool> seen_;  // one per open container: its members are reported
  JsonText name_;           // the latest member name
  JsonText text_;           // the latest string value
};

}  // namespace

bool scanJsonText(std::string_view text, const JsonScanRules& rules, JsonMemberVisitor* members) {
  return Scanner(text, rules, members).run();
}

}  // namespace qb::runtime
