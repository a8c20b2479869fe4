/*
 * Reads JSON text into `Value` trees and writes such trees as text. `Parser` descends recursively
 * through the text with one shared position and one error slot; its methods return false at the
 * first failure, and callers pass that straight up. `writeValue` walks a tree and sends the pieces
 * through a `TextSink`, a buffer in front of the output string that has to be flushed before the
 * text is complete. Objects keep their members in insertion order, and the canonical layout sorts
 * them only while writing. Lone surrogates survive both ways, as three bytes in memory and as an
 * escape in the text.
 */
#include "text/json.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "text/text.hpp"
#include "text/hex.hpp"
#include "text/number_text.hpp"

namespace qb::engine::json {

// ---- Object -------------------------------------------------------------------

const Value* Object::find(std::string_view key) const {
  // Keys and values lie in two vectors that share an index. The pointer returned holds until the
  // next insertion or removal, which may move the values.
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    if (keys_[i] == key) return &values_[i];
  }
  return nullptr;
}

Value* Object::find(std::string_view key) {
  // Casting the constness away is allowed because this overload is called on an object that is not
  // constant.
  return const_cast<Value*>(static_cast<const Object*>(this)->find(key));
}

// An existing key keeps its place and gets the new value; a new one goes to the end. This keeps
// the keys distinct, which comparison and sorting rely on.
Value& Object::set(std::string key, Value value) {
  if (Value* existing = find(key)) {
    *existing = std::move(value);
    return *existing;
  }
  keys_.push_back(std::move(key));
  values_.push_back(std::move(value));
  return values_.back();
}

void Object::reserve(std::size_t n) {
  keys_.reserve(n);
  values_.reserve(n);
}

bool Object::erase(std::string_view key) {
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    if (keys_[i] == key) {
      // Both vectors lose the same index, so the remaining pairs stay matched and in order.
      keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(i));
      values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(i));
      return true;
    }
  }
  return false;
}

// Order does not matter: {"a":1,"b":2} equals {"b":2,"a":1}. With distinct keys, equal sizes and
// every key of one found in the other are enough.
bool operator==(const Object& a, const Object& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const Value* other = b.find(a.keys_[i]);
    if (other == nullptr || !(*other == a.values_[i])) return false;
  }
  return true;
}

// ---- output -------------------------------------------------------------------

namespace {

// One name for both kinds of output, so the templates below can be written once for a string and
// for a sink.
void appendCodePointTo(std::string& out, char32_t cp) { text::appendCodePoint(out, cp); }
void appendCodePointTo(TextSink& out, char32_t cp) { text::appendCodePoint(out.target(), cp); }

// Number.prototype.toString's text, written in a small block first.
template <class Out>
void appendNumberTo(Out& out, double x) {
  char digits[number_text::kMaxLength];
  out.append(digits, number_text::format(x, digits));
}

// ---- strings ----------------------------------------------------------------------

template <class Out>
void appendQuotedTo(Out& out, std::string_view s) {
  out.push_back('"');
  // `run` marks where the text not yet copied begins. Plain stretches are copied in one piece, and
  // after each escape `run` must move past it, or the raw character would be written as well.
  std::size_t run = 0;
  const auto flush = [&](std::size_t i) {
    out.append(s.data() + run, i - run);
  };
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    // Bytes from 0x80 up pass as they are, except ED, which may begin a stored surrogate and needs
    // a closer look.
    if (c >= 0x20 && c != '"' && c != '\\' && c != 0xED) {
      ++i;
      continue;
    }
    if (c == 0xED) {
      // ED A0..BF starts a surrogate on its own.
      if (i + 2 >= s.size() || static_cast<unsigned char>(s[i + 1]) < 0xA0) {
        // A second byte below A0 means an ordinary character, such as U+D55C stored as ED 95 9C,
        // so it stays in the run.
        ++i;
        continue;
      }
      flush(i);
      // Puts the code unit together from the six low bits of the second and third bytes: ED A0 BD
      // gives D000 + 800 + 3D = D83D.
      const auto unitAt = [&](std::size_t j) -> unsigned {
        return 0xD000u | ((static_cast<unsigned char>(s[j + 1]) & 0x3Fu) << 6) |
               (static_cast<unsigned char>(s[j + 2]) & 0x3Fu);
      };
      const unsigned unit = unitAt(i);
      // A high then a low surrogate stored apart are still one character.
      if (unit < 0xDC00 && i + 5 < s.size() && static_cast<unsigned char>(s[i + 3]) == 0xED &&
          static_cast<unsigned char>(s[i + 4]) >= 0xB0) {
        const unsigned low = unitAt(i + 3);
        // D83D followed by DE00 gives 10000 + F400 + 200 = 1F600, written as one character instead
        // of two escapes.
        appendCodePointTo(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        i += 6;
      } else {
        out += "\\u";
        hex::appendByte(out, static_cast<std::uint8_t>(unit >> 8));
        hex::appendByte(out, static_cast<std::uint8_t>(unit & 0xFF));
        i += 3;
      }
      run = i;
      continue;
    }
    flush(i);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        hex::appendByte(out, c);
    }
    ++i;
    run = i;
  }
  flush(s.size());
  out.push_back('"');
}

}  // namespace

void TextSink::flush() {
  if (n_ == 0) return;
  // Asking for the missing bytes alone could mean a new allocation at nearly every flush. With
  // capacity 1000, size 990 and 256 bytes waiting, this reserves 2256, so the cost of copying
  // stays in proportion to the text.
  if (out_.capacity() - out_.size() < n_) out_.reserve(2 * out_.capacity() + n_);
  out_.append(buf_, n_);
  n_ = 0;
}

void appendNumber(std::string& out, double x) { appendNumberTo(out, x); }
void appendNumber(TextSink& out, double x) { appendNumberTo(out, x); }

void appendJsonNumber(std::string& out, double x) {
  TextSink sink(out);
  appendJsonNumber(sink, x);
}

// JSON has no way to write infinity or NaN. Here they become null, whereas `writeValue` treats
// them as an error.
void appendJsonNumber(TextSink& out, double x) {
  if (text::isFinite(x)) {
    appendNumberTo(out, x);
  } else {
    out += "null";
  }
}

// Takes infinities and NaN too, which the error message in `writeValue` depends on.
std::string numberToString(double x) {
  std::string out;
  appendNumber(out, x);
  return out;
}

void appendQuoted(std::string& out, std::string_view s) { appendQuotedTo(out, s); }
void appendQuoted(TextSink& out, std::string_view s) { appendQuotedTo(out, s); }

std::string quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  appendQuoted(out, s);
  return out;
}

// ---- writer -----------------------------------------------------------------------

namespace {

// Up to this many members are sorted in an array on the stack.
constexpr std::size_t kSmallObject = 32;

// compareUtf16(a, b) < 0. Where the first differing bytes are both ASCII
// they are the first differing code units; otherwise the full comparison
// decides.
bool keyBefore(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  std::size_t i = 0;
  while (i < n && a[i] == b[i]) ++i;
  // When one key begins the other, the shorter comes first; equal keys give false.
  if (i == n) return a.size() < b.size();
  const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
  if (x < 0x80 && y < 0x80) return x < y;
  // Byte order and UTF-16 order part ways above ASCII: U+1F600 begins with the unit D83D and sorts
  // before U+FF01, though its first byte F0 is greater than EF.
  return text::compareUtf16(a, b) < 0;
}

// Stops at the first value that cannot be written. What was sent before it stays in the output, so
// after false the text is a fragment.
bool writeValue(TextSink& out, const Value& v, Layout layout, WriteError* error) {
  switch (v.type()) {
    case Type::Null:
      out += "null";
      return true;
    case Type::Boolean:
      out += v.asBool() ? "true" : "false";
      return true;
    case Type::Number: {
      const double d = v.asNumber();
      if (!text::isFinite(d)) {
        if (error != nullptr) error->message = "cannot write a number that is not finite: " + numberToString(d);
        return false;
      }
      appendNumberTo(out, d);
      return true;
    }
    case Type::String:
      appendQuotedTo(out, v.asString());
      return true;
    case Type::Array: {
      out.push_back('[');
      bool first = true;
      for (const Value& item : v.asArray()) {
        if (!first) out.push_back(',');
        first = false;
        if (!writeValue(out, item, layout, error)) return false;
      }
      out.push_back(']');
      return true;
    }
    case Type::Object: {
      const Object& o = v.asObject();
      out.push_back('{');
      const auto member = [&](std::size_t i, bool first) {
        if (!first) out.push_back(',');
        appendQuotedTo(out, o.keyAt(i));
        out.push_back(':');
        return writeValue(out, o.valueAt(i), layout, error);
      };
      // Objects with fewer than two members need no sorting and take the plain loop at the end.
      if (layout == Layout::Canonical && o.size() > 1 && o.size() <= kSmallObject) {
        // Records have a few members: sorted by insertion, without a heap buffer.
        std::array<std::uint32_t, kSmallObject> order;
        const std::size_t n = o.size();
        for (std::size_t i = 0; i < n; ++i) {
          // `order` holds member indexes, sorted up to position i. Keys c, a, b give 0, then 1 0,
          // then 1 2 0, which writes a, b, c. The object itself is not touched.
          std::size_t j = i;
          while (j > 0 && keyBefore(o.keyAt(i), o.keyAt(order[j - 1]))) {
            order[j] = order[j - 1];
            --j;
          }
          order[j] = static_cast<std::uint32_t>(i);
        }
        for (std::size_t i = 0; i < n; ++i) {
          if (!member(order[i], i == 0)) return false;
        }
      } else if (layout == Layout::Canonical && o.size() > 1) {
        std::vector<std::uint32_t> order(o.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
        std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
          return text::compareUtf16(o.keyAt(a), o.keyAt(b)) < 0;
        });
        for (std::size_t i = 0; i < order.size(); ++i) {
          if (!member(order[i], i == 0)) return false;
        }
      } else {
        for (std::size_t i = 0; i < o.size(); ++i) {
          if (!member(i, i == 0)) return false;
        }
      }
      out.push_back('}');
      return true;
    }
  }
  // Reached only if the type is none of the enumerators above.
  return false;
}

}  // namespace

// Appends to what `out` already holds. The sink hands over its last bytes when it goes out of
// scope, and after a failure `out` may end in a partial value.
bool writeTo(std::string& out, const Value& value, Layout layout, WriteError* error) {
  TextSink sink(out);
  return writeValue(sink, value, layout, error);
}

Result<std::string, WriteError> write(const Value& value, Layout layout) {
  std::string out;
  WriteError error;
  bool written = false;
  {
    // The inner block ends the sink's life before `out` is returned; without it the last buffered
    // bytes would be missing from the result.
    TextSink sink(out);
    written = writeValue(sink, value, layout, &error);
  }
  if (!written) return error;
  return out;
}

// ---- parser -----------------------------------------------------------------------

class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  Result<Value, ParseError> run() {
    Value out;
    skipSpace();
    if (!parseValue(out, 0)) return error_;
    skipSpace();
    // The whole text has to be one value: `1 2` reads the 1 and then fails at the 2.
    if (pos_ != s_.size()) {
      fail("unexpected text after the value", pos_);
      return error_;
    }
    return out;
  }

 private:
  // More significant digits than this never change a correctly rounded double;
  // later ones only matter as "some digit is not zero".
  static constexpr std::size_t kMaxDigits = 1100;
  // Objects with more members than this find repeated keys through a hash.
  static constexpr std::size_t kLinearKeys = 16;

  // Returns false so that callers can record the failure and leave in one statement. The offset
  // counts bytes from the start of the text.
  bool fail(const char* message, std::size_t at) {
    error_.message = message;
    error_.offset = at;
    return false;
  }
  bool failEnd() { return fail("unexpected end of JSON text", s_.size()); }

  void skipSpace() {
    while (pos_ < s_.size()) {
      const char c = s_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
      ++pos_;
    }
  }

  bool literal(std::string_view word, Value&& value, Value& out) {
    // Near the end `substr` gives a shorter piece, which simply does not match. Letters after the
    // word, as in `truex`, are left for the caller to reject.
    if (s_.substr(pos_, word.size()) != word) return fail("unexpected character", pos_);
    pos_ += word.size();
    out = std::move(value);
    return true;
  }

  // `depth` is the number of arrays and objects already open around this value. Everything that is
  // no other kind of value goes to `parseNumber`, which also reports stray characters.
  bool parseValue(Value& out, std::size_t depth) {
    if (pos_ >= s_.size()) return failEnd();
    switch (s_[pos_]) {
      case '{': return parseObject(out, depth + 1);
      case '[': return parseArray(out, depth + 1);
      case '"': {
        std::string s;
        if (!parseString(s)) return false;
        out = Value(std::move(s));
        return true;
      }
      case 't': return literal("true", Value(true), out);
      case 'f': return literal("false", Value(false), out);
      case 'n': return literal("null", Value(nullptr), out);
      default: return parseNumber(out);
    }
  }

  bool enter(std::size_t depth) {
    // Each level is another round of recursion, so the bound keeps deeply nested input from
    // exhausting the call stack.
    if (depth > kMaxDepth) return fail("nesting of arrays and objects deeper than 256 levels", pos_);
    return true;
  }

  bool parseArray(Value& out, std::size_t depth) {
    if (!enter(depth)) return false;
    ++pos_;
    Array items;
    skipSpace();
    // The empty array is settled before the loop. Inside it a value must follow every comma, so
    // `[1,]` fails at the bracket.
    if (pos_ < s_.size() && s_[pos_] == ']') {
      ++pos_;
      out = Value(std::move(items));
      return true;
    }
    for (;;) {
      skipSpace();
      // The element is created first and parsed in place, which saves moving a finished subtree
      // into the list.
      items.emplace_back();
      if (!parseValue(items.back(), depth)) return false;
      skipSpace();
      if (pos_ >= s_.size()) return failEnd();
      if (s_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (s_[pos_] == ']') {
        ++pos_;
        out = Value(std::move(items));
        return true;
      }
      return fail("expected ',' or ']'", pos_);
    }
  }

  // The 64-bit FNV-1a hash of the key's bytes; the multiplication is meant to wrap around.
  static std::uint64_t hashKey(std::string_view key) {
    std::uint64_t h = 14695981039346656037ull;
    for (char c : key) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return h;
  }

  // Position of `key` among the members read so far, or npos.
  static std::size_t findKey(const Object& o, std::vector<std::uint32_t>& table, const std::string& key) {
    const auto& keys = o.keys_;
    // Small objects are searched directly and never build a table.
    if (keys.size() <= kLinearKeys) {
      for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == key) return i;
      }
      return std::string::npos;
    }
    // Keeps at least two slots per key, and a rebuild aims for four or more. With 17 keys the size
    // goes from 64 to 128, which lasts up to 64 keys.
    if (table.size() < keys.size() * 2) {
      std::size_t size = 64;
      while (size < keys.size() * 4) size *= 2;
      table.assign(size, 0);
      for (std::size_t i = 0; i < keys.size(); ++i) insertKey(table, keys, i);
    }
    const std::size_t mask = table.size() - 1;
    // The table size is a power of two, so the mask works as a remainder. At most half the slots
    // are taken, so the probe is sure to reach an empty one.
    for (std::size_t slot = hashKey(key) & mask;; slot = (slot + 1) & mask) {
      const std::uint32_t entry = table[slot];
      // Zero marks an empty slot, which is why entries hold the index plus one.
      if (entry == 0) return std::string::npos;
      if (keys[entry - 1] == key) return entry - 1;
    }
  }

  // Does not look for an equal key; the caller has to know that this one is new.
  static void insertKey(std::vector<std::uint32_t>& table, const std::vector<std::string>& keys, std::size_t i) {
    const std::size_t mask = table.size() - 1;
    std::size_t slot = hashKey(keys[i]) & mask;
    while (table[slot] != 0) slot = (slot + 1) & mask;
    table[slot] = static_cast<std::uint32_t>(i + 1);
  }

  bool parseObject(Value& out, std::size_t depth) {
    if (!enter(depth)) return false;
    ++pos_;
    Object o;
    std::vector<std::uint32_t> table;  // open addressing, entries are index + 1
    skipSpace();
    if (pos_ < s_.size() && s_[pos_] == '}') {
      ++pos_;
      out = Value(std::move(o));
      return true;
    }
    for (;;) {
      skipSpace();
      if (pos_ >= s_.size()) return failEnd();
      if (s_[pos_] != '"') return fail("expected a string key", pos_);
      std::string key;
      if (!parseString(key)) return false;
      skipSpace();
      if (pos_ >= s_.size()) return failEnd();
      if (s_[pos_] != ':') return fail("expected ':'", pos_);
      ++pos_;
      skipSpace();
      // A repeated key keeps its first place and takes the later value.
      const std::size_t existing = findKey(o, table, key);
      if (existing != std::string::npos) {
        if (!parseValue(o.values_[existing], depth)) return false;
      } else {
        // Key and value slot are added together before the value is parsed, so the two vectors
        // keep the same length.
        o.keys_.push_back(std::move(key));
        o.values_.emplace_back();
        // An empty table means that the object is still searched directly or that a rebuild is
        // due; in both cases `findKey` sees to it.
        if (!table.empty()) {
          if (table.size() < o.keys_.size() * 2) {
            table.clear();  // rebuilt larger on the next lookup
          } else {
            insertKey(table, o.keys_, o.keys_.size() - 1);
          }
        }
        if (!parseValue(o.values_.back(), depth)) return false;
      }
      skipSpace();
      if (pos_ >= s_.size()) return failEnd();
      if (s_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (s_[pos_] == '}') {
        ++pos_;
        out = Value(std::move(o));
        return true;
      }
      return fail("expected ',' or '}'", pos_);
    }
  }

  // Four hexadecimal digits at `at`; -1 when they are not.
  int hex4(std::size_t at) const {
    if (at + 4 > s_.size()) return -1;
    int v = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const int h = hex::digitValue(s_[at + k]);
      if (h < 0) return -1;
      v = v * 16 + h;
    }
    return v;
  }

  // Starts at the opening quote and ends just after the closing one. Text is appended without
  // clearing `out`, so callers pass an empty string.
  bool parseString(std::string& out) {
    const std::size_t open = pos_;
    ++pos_;
    std::size_t run = pos_;
    for (;;) {
      if (pos_ >= s_.size()) return fail("unterminated string", open);
      const auto c = static_cast<unsigned char>(s_[pos_]);
      if (c == '"') {
        out.append(s_.data() + run, pos_ - run);
        ++pos_;
        return true;
      }
      if (c < 0x20) return fail("control character in string", pos_);
      if (c < 0x80 && c != '\\') {
        ++pos_;
        continue;
      }
      if (c >= 0x80) {
        const std::size_t n = text::wellFormedLengthAt(s_, pos_);
        if (n == 0) return fail("invalid UTF-8 in string", pos_);
        pos_ += n;
        continue;
      }
      // Copies the plain text before the backslash; `run` is set again once the escape has been
      // read.
      out.append(s_.data() + run, pos_ - run);
      if (pos_ + 1 >= s_.size()) return fail("unterminated string", open);
      const char e = s_[pos_ + 1];
      switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          const int unit = hex4(pos_ + 2);
          if (unit < 0) return fail("invalid \\u escape", pos_);
          pos_ += 6;
          if (unit >= 0xD800 && unit <= 0xDBFF && pos_ + 1 < s_.size() && s_[pos_] == '\\' && s_[pos_ + 1] == 'u') {
            const int low = hex4(pos_ + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
              text::appendCodePoint(out, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                                             (static_cast<char32_t>(low) - 0xDC00));
              pos_ += 6;
              run = pos_;
              continue;
            }
          }
          // Also takes a surrogate without its partner, which is kept rather than refused.
          text::appendCodePoint(out, static_cast<char32_t>(unit));
          run = pos_;
          continue;
        }
        default:
          return fail("invalid escape in string", pos_);
      }
      pos_ += 2;
      run = pos_;
    }
  }

  static bool isDigit(char c) { return c >= '0' && c <= '9'; }

  // Checks the grammar first, then gathers the significant digits and a power of ten, and converts
  // them by the cheapest way that is still correctly rounded.
  bool parseNumber(Value& out) {
    const std::size_t start = pos_;
    bool negative = false;
    if (s_[pos_] == '-') {
      negative = true;
      ++pos_;
    }
    if (pos_ >= s_.size()) return fail("invalid number", start);
    const std::size_t intStart = pos_;
    if (s_[pos_] == '0') {
      ++pos_;
      if (pos_ < s_.size() && isDigit(s_[pos_])) return fail("leading zeros are not allowed", start);
    } else if (isDigit(s_[pos_])) {
      while (pos_ < s_.size() && isDigit(s_[pos_])) ++pos_;
    } else {
      return fail(negative ? "invalid number" : "unexpected character", start);
    }
    const std::size_t intEnd = pos_;
    std::size_t fracStart = pos_, fracEnd = pos_;
    if (pos_ < s_.size() && s_[pos_] == '.') {
      ++pos_;
      fracStart = pos_;
      while (pos_ < s_.size() && isDigit(s_[pos_])) ++pos_;
      fracEnd = pos_;
      if (fracEnd == fracStart) return fail("invalid number", start);
    }
    std::int64_t exponent = 0;
    if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      ++pos_;
      bool expNegative = false;
      if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) {
        expNegative = s_[pos_] == '-';
        ++pos_;
      }
      const std::size_t expStart = pos_;
      while (pos_ < s_.size() && isDigit(s_[pos_])) {
        // The exponent stops growing once it reaches a thousand million, so a long run of digits
        // cannot overflow it; the digits are still consumed.
        if (exponent < 1000000000) exponent = exponent * 10 + (s_[pos_] - '0');
        ++pos_;
      }
      if (pos_ == expStart) return fail("invalid number", start);
      if (expNegative) exponent = -exponent;
    }

    // Significant digits (no leading zeros), the rest only as a sticky digit.
    std::array<char, kMaxDigits + 2> digits;
    std::size_t count = 0;
    bool truncatedNonZero = false;
    std::int64_t dropped = 0;
    // Leading zeros carry no value and are passed over. Digits beyond the limit are counted,
    // because each one still makes the number ten times larger.
    const auto take = [&](char c) {
      if (count == 0 && c == '0') return;
      if (count < kMaxDigits) {
        digits[count++] = c;
      } else {
        ++dropped;
        if (c != '0') truncatedNonZero = true;
      }
    };
    for (std::size_t i = intStart; i < intEnd; ++i) take(s_[i]);
    std::int64_t fractionDigits = 0;
    for (std::size_t i = fracStart; i < fracEnd; ++i) {
      // Zeros right after the point are not stored but do shift the value: 0.0025 keeps the digits
      // 25 with four fraction digits, which means 25 × 10^-4.
      if (count == 0 && s_[i] == '0') {
        ++fractionDigits;
        continue;
      }
      take(s_[i]);
      ++fractionDigits;
    }
    // The power of ten that belongs to the stored digits. 12.50e3 gives 1250 and 3 - 2 = 1; the
    // trailing zero is then dropped, leaving 125 × 10^2. A dropped fraction digit counts in both
    // terms and cancels out.
    std::int64_t e10 = exponent - fractionDigits + dropped;
    double value = 0;
    if (count == 0) {
      value = 0;
    } else {
      if (truncatedNonZero) {
        // Stands for all the digits left out. It keeps a number that lies just above the middle
        // between two doubles from being taken for an exact tie. It fills one more place, so the
        // power drops by one.
        digits[count++] = '1';
        --e10;
      } else {
        while (count > 1 && digits[count - 1] == '0') {
          --count;
          ++e10;
        }
      }
      // The exponent in scientific notation: 125 × 10^2 is 1.25 × 10^4, and 3 - 1 + 2 = 4. It
      // tells the size of the number however many digits there are.
      const std::int64_t scientific = static_cast<std::int64_t>(count) - 1 + e10;
      std::uint64_t m = 0;
      // Nineteen digits fit into 64 unsigned bits; twenty may not.
      if (count <= 19) {
        for (std::size_t i = 0; i < count; ++i) m = m * 10 + static_cast<std::uint64_t>(digits[i] - '0');
      }
      // Fifteen digits stay below 2^53, and 10^22 is the largest power of ten that a double holds
      // exactly.
      if (count <= 15 && e10 >= -22 && e10 <= 22) {
        // Both operands exact: one correctly rounded operation.
        const double dm = static_cast<double>(m);
        value = e10 >= 0 ? dm * number_text::kPow10[static_cast<std::size_t>(e10)]
                       : dm / number_text::kPow10[static_cast<std::size_t>(-e10)];
      } else if (count <= 19 && number_text::exactDecimalToDouble(m, e10, value)) {
        // read exactly
      } else if (scientific > 310) {
        // The largest double is about 1.8 × 10^308, so this is out of range for certain; closer
        // cases go to `readScientific`. The text is accepted, but `writeValue` will refuse the
        // resulting infinity.
        value = std::numeric_limits<double>::infinity();
      } else if (scientific < -330) {
        // Less than half the smallest double, about 4.9 × 10^-324, so it rounds to zero.
        value = 0;
      } else {
        value = number_text::readScientific(std::string_view(digits.data(), count), e10);
      }
    }
    // The sign comes last, so -0 is read as negative zero.
    out = Value(negative ? -value : value);
    return true;
  }

  std::string_view s_;
  std::size_t pos_ = 0;
  ParseError error_;
};

Result<Value, ParseError> parse(std::string_view text) {
  try {
    return Parser(text).run();
  } catch (const std::bad_alloc&) {
    // Running out of memory is reported like any other parse error, with offset 0 because no
    // position is to blame.
    return ParseError{"out of memory", 0};
  }
}

}  // namespace qb::engine::json

namespace qb::engine {

// Texts that differ only in spacing or member order give the same result. A number such as 1e999
// passes the parser as infinity and then throws at the writing step.
std::string jsonRoundtripOperation(std::string_view request_json) {
  auto parsed = json::parse(request_json);
  if (!parsed) {
    throw std::runtime_error("invalid JSON at byte " + std::to_string(parsed.error().offset) + ": " +
                             parsed.error().message);
  }
  auto text = json::write(parsed.value(), json::Layout::Canonical);
  if (!text) throw std::runtime_error(text.error().message);
  return std::move(text).value();
}

}  // namespace qb::engine
