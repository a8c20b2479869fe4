#pragma once
// Strict decoding of a command's one argument, `input`. Records list their
// keys; an undeclared key, a missing required key, a value of the wrong JSON
// type or an enumeration value outside its list fails the call as a whole.
// (A repeated key is caught while the body is parsed, see protocol/strict_json.hpp.)
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qb::bridge {

enum class ValueKind : std::uint8_t {
  String,
  Boolean,
  Unsigned,   // a non-negative integer (64 bits)
  AnyJson,    // any value, null included
  Object,     // any JSON object
  Enum,       // a text out of `variants`
  Record,     // the declared fields of `record`
  Array,      // every item of the kind `item`
  StringMap,  // an object whose members are all texts
};

struct RecordSpec;

struct ValueSpec {
  ValueKind kind = ValueKind::AnyJson;
  std::span<const std::string_view> variants = {};
  const RecordSpec* record = nullptr;
  const ValueSpec* item = nullptr;
};

// An optional field may be absent or null; a required one must be present.
struct FieldSpec {
  std::string_view name;
  ValueSpec value;
  bool optional = false;
};

struct RecordSpec {
  std::string_view name;
  std::span<const FieldSpec> fields;
};

// None when `value` decodes as `spec`; otherwise the reader's description of
// the first fault, naming the key it concerns.
std::optional<std::string> checkValue(const nlohmann::json& value, const ValueSpec& spec);

// The refusal texts of the argument decoder.
std::string argumentFault(std::string_view command, std::string_view fault);
std::string missingInputFault(std::string_view command);
std::string bytesForInputFault(std::string_view command);

}  // namespace qb::bridge
