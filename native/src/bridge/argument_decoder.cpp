#include "bridge/argument_decoder.hpp"

namespace qb::bridge {
namespace {

std::string_view typeName(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return "a boolean";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
      return "an integer";
    case nlohmann::json::value_t::number_float:
      return "a floating point number";
    case nlohmann::json::value_t::string:
      return "a string";
    case nlohmann::json::value_t::array:
      return "an array";
    case nlohmann::json::value_t::object:
      return "an object";
    default:
      return "a value";
  }
}

std::string_view expectation(const ValueSpec& spec) {
  switch (spec.kind) {
    case ValueKind::String:
    case ValueKind::Enum:
      return "a string";
    case ValueKind::Boolean:
      return "a boolean";
    case ValueKind::Unsigned:
      return "an unsigned integer";
    case ValueKind::AnyJson:
      return "any value";
    case ValueKind::Object:
    case ValueKind::Record:
    case ValueKind::StringMap:
      return "an object";
    case ValueKind::Array:
      return "an array";
  }
  return "a value";
}

std::string at(std::string_view path) {
  return path.empty() ? std::string() : " at `" + std::string(path) + "`";
}

std::string join(std::string_view path, std::string_view key) {
  return path.empty() ? std::string(key) : std::string(path) + "." + std::string(key);
}

std::string listed(std::span<const std::string_view> names) {
  std::string out;
  for (const auto name : names) {
    if (!out.empty()) out += ", ";
    out += "`" + std::string(name) + "`";
  }
  return out;
}

std::string fieldNames(const RecordSpec& record) {
  std::string out;
  for (const auto& field : record.fields) {
    if (!out.empty()) out += ", ";
    out += "`" + std::string(field.name) + "`";
  }
  return out;
}

bool isUnsigned(const nlohmann::json& value) {
  if (value.is_number_unsigned()) return true;
  return value.is_number_integer() && value.get<std::int64_t>() >= 0;
}

std::optional<std::string> check(const nlohmann::json& value, const ValueSpec& spec, const std::string& path);

std::optional<std::string> checkRecord(const nlohmann::json& value, const RecordSpec& record,
                                       const std::string& path) {
  for (const auto& [key, member] : value.items()) {
    bool declared = false;
    for (const auto& field : record.fields) declared = declared || field.name == key;
    if (!declared) {
      return "unknown field `" + join(path, key) + "`, expected " +
             (record.fields.empty() ? std::string("no fields") : "one of " + fieldNames(record));
    }
  }
  for (const auto& field : record.fields) {
    const auto found = value.find(field.name);
    if (found == value.end() || (field.optional && found->is_null())) {
      if (!field.optional) return "missing field `" + join(path, field.name) + "`";
      continue;
    }
    if (auto fault = check(*found, field.value, join(path, field.name))) return fault;
  }
  return std::nullopt;
}

std::optional<std::string> check(const nlohmann::json& value, const ValueSpec& spec, const std::string& path) {
  auto wrongType = [&] {
    return "invalid type" + at(path) + ": " + std::string(typeName(value)) + ", expected " +
           std::string(expectation(spec));
  };
  switch (spec.kind) {
    case ValueKind::AnyJson:
      return std::nullopt;
    case ValueKind::String:
      if (!value.is_string()) return wrongType();
      return std::nullopt;
    case ValueKind::Boolean:
      if (!value.is_boolean()) return wrongType();
      return std::nullopt;
    case ValueKind::Unsigned:
      if (!isUnsigned(value)) return wrongType();
      return std::nullopt;
    case ValueKind::Object:
      if (!value.is_object()) return wrongType();
      return std::nullopt;
    case ValueKind::Enum: {
      if (!value.is_string()) return wrongType();
      const auto& text = value.get_ref<const std::string&>();
      for (const auto variant : spec.variants) {
        if (variant == text) return std::nullopt;
      }
      return "unknown variant `" + text + "`" + at(path) + ", expected one of " + listed(spec.variants);
    }
    case ValueKind::Record:
      if (!value.is_object()) return wrongType();
      return checkRecord(value, *spec.record, path);
    case ValueKind::Array: {
      if (!value.is_array()) return wrongType();
      for (std::size_t i = 0; i < value.size(); ++i) {
        if (auto fault = check(value[i], *spec.item, path + "[" + std::to_string(i) + "]")) return fault;
      }
      return std::nullopt;
    }
    case ValueKind::StringMap: {
      if (!value.is_object()) return wrongType();
      for (const auto& [key, member] : value.items()) {
        if (!member.is_string()) {
          return "invalid type at `" + join(path, key) + "`: " + std::string(typeName(member)) +
                 ", expected a string";
        }
      }
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> checkValue(const nlohmann::json& value, const ValueSpec& spec) {
  return check(value, spec, std::string());
}

std::string argumentFault(std::string_view command, std::string_view fault) {
  return "invalid args `input` for command `" + std::string(command) + "`: " + std::string(fault);
}

std::string missingInputFault(std::string_view command) {
  return "command " + std::string(command) + " missing required key input";
}

std::string bytesForInputFault(std::string_view command) {
  return "command " + std::string(command) +
         " expected a value for key input but the IPC call used a bytes payload";
}

}  // namespace qb::bridge
