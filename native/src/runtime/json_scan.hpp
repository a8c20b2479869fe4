#pragma once
// Checking JSON text in one pass without building a value, for texts of
// tens of megabytes that are checked on every save. The grammar is the
// strict one of the host's JSON library (no byte-order mark, no comments,
// strings of well-formed UTF-8 with valid escapes, numbers a double can
// hold), except that nothing at all may follow the value but white space.
// Long string runs are skipped many bytes a step.
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

namespace qb::runtime {

enum class JsonKind : std::uint8_t { Null, Boolean, Number, String, Object, Array };

// A string as decoded from its escapes: its whole length in bytes and its
// first bytes, which are enough to compare it with a short name.
struct JsonText {
  static constexpr std::size_t kKept = 32;
  std::size_t length = 0;
  std::array<char, kKept> kept{};

  bool operator==(std::string_view other) const {
    return length == other.size() && length <= kKept && std::string_view(kept.data(), length) == other;
  }
};

// A member's value as far as the scanner reads it: containers are reported
// when they open, before their content is checked.
struct JsonValue {
  JsonKind kind = JsonKind::Null;
  bool boolean = false;      // Boolean
  std::string_view number;   // Number: the token as written
  const JsonText* text = nullptr;  // String
};

// Sees the members of a top-level object in text order, and those of the
// objects below it that it chooses to enter.
class JsonMemberVisitor {
 public:
  // False ends the scan as a refusal.
  virtual bool member(const JsonText& name, const JsonValue& value) = 0;
  // Asked right after member() for a member whose value is an object:
  // whether that object's members are seen too. An entered object ends with
  // leave(); members of arrays are never seen.
  virtual bool enter(const JsonText& /*name*/) { return false; }
  virtual void leave() {}

 protected:
  ~JsonMemberVisitor() = default;
};

struct JsonScanRules {
  // Objects and arrays nested deeper than this are refused; the top-level
  // container is level 1.
  std::size_t max_depth = std::numeric_limits<std::size_t>::max();
  bool object_only = false;  // the value must be an object
};

// Whether `text` is exactly one JSON value, optionally surrounded by JSON
// white space (space, tab, line feed, carriage return).
bool scanJsonText(std::string_view text, const JsonScanRules& rules, JsonMemberVisitor* members = nullptr);

}  // namespace qb::runtime
