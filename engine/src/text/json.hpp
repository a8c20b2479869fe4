#pragma once
// The engine's JSON core. It reads what JSON.parse reads and writes what
// JSON.stringify writes, so that the same value gives the same text natively,
// in WebAssembly and in the interface:
// - an absent member is not a null member (lookups answer "absent" apart);
// - strings keep unpaired surrogates (engine strings, see text.hpp);
// - a repeated key keeps its first position and takes its last value;
// - numbers print as Number.prototype.toString prints them;
// - the canonical layout sorts keys by UTF-16 code units.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <concepts>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace qb::engine {

// A value or an error, returned across module edges instead of throwing.
template <class T, class E>
class Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit on purpose
  Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT
  bool ok() const noexcept { return state_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  const E& error() const& { return std::get<1>(state_); }
  E&& error() && { return std::get<1>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

 private:
  std::variant<T, E> state_;
};

namespace json {

enum class Type : std::uint8_t { Null, Boolean, Number, String, Array, Object };

class Value;
class Parser;
using Array = std::vector<Value>;

// Members in insertion order with unique keys.
class Object {
 public:
  struct Member {
    const std::string& key;
    const Value& value;
  };
  class const_iterator {
   public:
    using difference_type = std::ptrdiff_t;
    using value_type = Member;
    const_iterator() = default;
    const_iterator(const Object* object, std::size_t index) : object_(object), index_(index) {}
    Member operator*() const;
    const_iterator& operator++() {
      ++index_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator old = *this;
      ++index_;
      return old;
    }
    bool operator==(const const_iterator& other) const { return index_ == other.index_; }

   private:
    const Object* object_ = nullptr;
    std::size_t index_ = 0;
  };

  std::size_t size() const noexcept { return keys_.size(); }
  bool empty() const noexcept { return keys_.empty(); }
  const std::string& keyAt(std::size_t i) const { return keys_[i]; }
  const Value& valueAt(std::size_t i) const;
  Value& valueAt(std::size_t i);
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, keys_.size()}; }

  // nullptr when the key is absent.
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  bool contains(std::string_view key) const { return find(key) != nullptr; }

  // Replaces the value of an existing key in place, or appends the member.
  Value& set(std::string key, Value value);
  // Room for n members, for builders that know their count.
  void reserve(std::size_t n);
  // True when the key was there.
  bool erase(std::string_view key);

  // Same members with equal values, in any order (as JavaScript compares
  // parsed data).
  friend bool operator==(const Object& a, const Object& b);

 private:
  friend class Parser;
  std::vector<std::string> keys_;
  std::vector<Value> values_;
};

class Value {
 public:
  Value() noexcept : data_(nullptr) {}
  Value(std::nullptr_t) noexcept : data_(nullptr) {}  // NOLINT: implicit on purpose
  Value(bool b) noexcept : data_(b) {}                // NOLINT
  Value(double d) noexcept : data_(d) {}              // NOLINT
  template <std::integral I>
    requires(!std::same_as<I, bool>)
  Value(I i) noexcept : data_(static_cast<double>(i)) {}  // NOLINT
  Value(std::string s) noexcept : data_(std::move(s)) {}  // NOLINT
  Value(std::string_view s) : data_(std::string(s)) {}   // NOLINT
  Value(const char* s) : data_(std::string(s)) {}        // NOLINT
  Value(Array a) noexcept : data_(std::move(a)) {}        // NOLINT
  Value(Object o) noexcept : data_(std::move(o)) {}       // NOLINT
  template <class T>
  Value(const T*) = delete;  // no silent pointer-to-bool

  Type type() const noexcept { return static_cast<Type>(data_.index()); }
  bool isNull() const noexcept { return type() == Type::Null; }
  bool isBool() const noexcept { return type() == Type::Boolean; }
  bool isNumber() const noexcept { return type() == Type::Number; }
  bool isString() const noexcept { return type() == Type::String; }
  bool isArray() const noexcept { return type() == Type::Array; }
  bool isObject() const noexcept { return type() == Type::Object; }

  // nullptr when the value is of another type.
  const bool* boolean() const noexcept { return std::get_if<bool>(&data_); }
  const double* number() const noexcept { return std::get_if<double>(&data_); }
  const std::string* string() const noexcept { return std::get_if<std::string>(&data_); }
  const Array* array() const noexcept { return std::get_if<Array>(&data_); }
  Array* array() noexcept { return std::get_if<Array>(&data_); }
  const Object* object() const noexcept { return std::get_if<Object>(&data_); }
  Object* object() noexcept { return std::get_if<Object>(&data_); }

  // Checked access: throws std::bad_variant_access on another type.
  bool asBool() const { return std::get<bool>(data_); }
  double asNumber() const { return std::get<double>(data_); }
  const std::string& asString() const { return std::get<std::string>(data_); }
  const Array& asArray() const { return std::get<Array>(data_); }
  Array& asArray() { return std::get<Array>(data_); }
  const Object& asObject() const { return std::get<Object>(data_); }
  Object& asObject() { return std::get<Object>(data_); }

  // Member of an object; nullptr when this is no object or the key is absent.
  const Value* find(std::string_view key) const {
    const Object* o = object();
    return o != nullptr ? o->find(key) : nullptr;
  }

  // Numbers compare as doubles (so -0 equals 0), objects ignore member order.
  friend bool operator==(const Value& a, const Value& b) { return a.data_ == b.data_; }

 private:
  std::variant<std::nullptr_t, bool, double, std::string, Array, Object> data_;
};

inline Object::Member Object::const_iterator::operator*() const {
  return {object_->keys_[index_], object_->values_[index_]};
}
inline const Value& Object::valueAt(std::size_t i) const { return values_[i]; }
inline Value& Object::valueAt(std::size_t i) { return values_[i]; }

// ---- reading ----------------------------------------------------------------

// Deepest nesting of arrays and objects that the parser accepts.
inline constexpr std::size_t kMaxDepth = 256;

struct ParseError {
  std::string message;
  std::size_t offset = 0;  // byte offset into the text
  friend bool operator==(const ParseError&, const ParseError&) = default;
};

// Parses UTF-8 JSON text exactly as JSON.parse would (RFC 8259 grammar), with
// nesting bounded by kMaxDepth. Numbers beyond the double range read as
// infinities, as in JavaScript. Never throws.
Result<Value, ParseError> parse(std::string_view text);

// ---- writing ----------------------------------------------------------------

enum class Layout : std::uint8_t {
  Compact,    // JSON.stringify(value): members in their order, no white space
  Canonical,  // members sorted by key in UTF-16 code unit order, no white space
};

struct WriteError {
  std::string message;
  friend bool operator==(const WriteError&, const WriteError&) = default;
};

// JSON text appended to a string through a small block, flushed when it
// goes: writers add a few bytes at a time, and each append to a std::string
// is an out-of-line call (in WebAssembly, libc++'s string is not inlined).
class TextSink {
 public:
  explicit TextSink(std::string& out) : out_(out) {}
  TextSink(const TextSink&) = delete;
  TextSink& operator=(const TextSink&) = delete;
  ~TextSink() { flush(); }

  void push_back(char c) {
    if (n_ == kSize) flush();
    buf_[n_++] = c;
  }
  void append(const char* s, std::size_t len) {
    if (len == 0) return;
    if (len > kSize - n_) {
      flush();
      if (len > kSize / 2) {
        out_.append(s, len);
        return;
      }
    }
    std::memcpy(buf_ + n_, s, len);
    n_ += len;
  }
  void append(std::size_t count, char c) {
    for (std::size_t i = 0; i < count; ++i) push_back(c);
  }
  TextSink& operator+=(const char* s) {
    append(s, std::strlen(s));
    return *this;
  }
  void flush();
  // Room for `more` bytes after what is written so far, for a writer that
  // knows about how much it writes: one allocation instead of a growing
  // string's copies.
  void reserve(std::size_t more) {
    flush();
    out_.reserve(out_.size() + more);
  }
  // The string itself, with everything written so far.
  std::string& target() {
    flush();
    return out_;
  }

 private:
  static constexpr std::size_t kSize = 1024;
  std::string& out_;
  char buf_[kSize];
  std::size_t n_ = 0;
};

// Fails only on a number that is not finite.
Result<std::string, WriteError> write(const Value& value, Layout layout = Layout::Compact);
// Appends to `out`; on failure `out` holds a partial text.
bool writeTo(std::string& out, const Value& value, Layout layout, WriteError* error = nullptr);

// Number.prototype.toString (and JSON.stringify for finite numbers): the
// shortest digits that read back to the same double; "NaN", "Infinity" and
// "-Infinity" for the rest.
std::string numberToString(double x);
void appendNumber(std::string& out, double x);

void appendNumber(TextSink& out, double x);
// A number as JSON.stringify writes it: null when it is not finite.
void appendJsonNumber(std::string& out, double x);
void appendJsonNumber(TextSink& out, double x);

// A JSON string literal, escaped as JSON.stringify escapes.
std::string quote(std::string_view s);
void appendQuoted(std::string& out, std::string_view s);
void appendQuoted(TextSink& out, std::string_view s);

// Canonical text of a value (Layout::Canonical).
inline Result<std::string, WriteError> canonical(const Value& value) { return write(value, Layout::Canonical); }

}  // namespace json

// Engine operation "json.roundtrip": the request read and written back in the
// canonical layout.
std::string jsonRoundtripOperation(std::string_view request_json);

}  // namespace qb::engine
