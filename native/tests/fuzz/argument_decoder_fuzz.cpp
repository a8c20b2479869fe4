// Arbitrary values through the argument decoder, against the records of the
// real command table. The first bytes pick a command, a place in a valid
// argument built from its record, and what happens there: the value at that
// place is replaced by the rest (read as JSON, else as a text), removed, or
// joined by an undeclared key. A valid argument is accepted; one changed part
// decides the whole: a part its own description accepts leaves the argument
// accepted, one it refuses refuses the argument, a removed field refuses it
// exactly when the field is required, an undeclared key always does.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/argument_decoder.hpp"
#include "bridge/command_table.hpp"
#include "fuzz_input.hpp"

namespace {

using namespace qb::bridge;
using qb::fuzz::require;

constexpr ValueSpec kMapMember{ValueKind::String};

// A value that `spec` accepts, with every optional field present.
nlohmann::json validValue(const ValueSpec& spec, int depth = 0) {
  require(depth < 32);
  switch (spec.kind) {
    case ValueKind::String:
      return "text";
    case ValueKind::Boolean:
      return true;
    case ValueKind::Unsigned:
      return 7;
    case ValueKind::AnyJson:
      return {{"any", {1, "two", nullptr}}};
    case ValueKind::Object:
      return nlohmann::json::object();
    case ValueKind::Enum:
      return spec.variants.empty() ? nlohmann::json("") : nlohmann::json(spec.variants.back());
    case ValueKind::Record: {
      nlohmann::json out = nlohmann::json::object();
      for (const auto& field : spec.record->fields) out[std::string(field.name)] = validValue(field.value, depth + 1);
      return out;
    }
    case ValueKind::Array:
      return spec.item ? nlohmann::json::array({validValue(*spec.item, depth + 1)}) : nlohmann::json::array();
    case ValueKind::StringMap:
      return {{"key", "value"}};
  }
  return nullptr;
}

// A place in the valid value: where it is and what describes the value there.
struct Place {
  nlohmann::json::json_pointer at;
  const ValueSpec* spec;
  const FieldSpec* field;  // set when the place is a record's field
};

void places(const nlohmann::json& value, const ValueSpec& spec, const nlohmann::json::json_pointer& at,
            const FieldSpec* field, std::vector<Place>& out) {
  out.push_back({at, &spec, field});
  if (spec.kind == ValueKind::Record) {
    for (const auto& f : spec.record->fields) places(value.at(std::string(f.name)), f.value, at / std::string(f.name), &f, out);
  } else if (spec.kind == ValueKind::Array && spec.item && !value.empty()) {
    places(value.at(0), *spec.item, at / 0, nullptr, out);
  } else if (spec.kind == ValueKind::StringMap) {
    places(value.at("key"), kMapMember, at / "key", nullptr, out);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<const CommandSpec*> commands = [] {
    std::vector<const CommandSpec*> out;
    for (const auto& command : commandTable()) {
      if (command.input) out.push_back(&command);
    }
    require(!out.empty());
    return out;
  }();
  if (size < 3) return 0;
  const CommandSpec& command = *commands[data[0] % commands.size()];
  const ValueSpec& spec = *command.input;
  nlohmann::json argument = validValue(spec);
  require(!checkValue(argument, spec));

  std::vector<Place> found;
  places(argument, spec, nlohmann::json::json_pointer(), nullptr, found);
  const Place& place = found[data[1] % found.size()];
  const std::string_view rest(reinterpret_cast<const char*>(data) + 3, size - 3);

  switch (data[2] % 3) {
    case 0: {  // replaced
      nlohmann::json part = qb::fuzz::valueOf(rest);
      const bool part_ok = !checkValue(part, *place.spec);
      const bool absent_ok = place.field && place.field->optional && part.is_null();
      argument[place.at] = std::move(part);
      const auto fault = checkValue(argument, spec);
      require(!fault == (part_ok || absent_ok));
      if (fault) require(!fault->empty());
      break;
    }
    case 1: {  // removed
      if (!place.field) return 0;
      argument[place.at.parent_pointer()].erase(place.at.back());
      require(!checkValue(argument, spec) == place.field->optional);
      break;
    }
    default: {  // an undeclared key beside the fields
      if (place.spec->kind != ValueKind::Record) return 0;
      std::string key(rest);
      if (!qb::fuzz::isUtf8(key)) return 0;
      bool declared = false;
      for (const auto& f : place.spec->record->fields) declared = declared || f.name == key;
      if (declared) return 0;
      argument[place.at][key] = nullptr;
      require(checkValue(argument, spec).has_value());
      break;
    }
  }
  return 0;
}
