// Arbitrary text through the strict JSON reader. The first byte picks where
// the rest goes: the whole text, or spliced into one member of a valid
// record, so that the repeated-key check runs inside nested objects. The
// strict and the lenient mode must agree on everything but repeated keys,
// both JSON types must accept the same texts, an accepted value must write
// back to a text that reads as the same value, and a refusal must name no
// text but a repeated key.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "protocol/json.hpp"
#include "protocol/strict_json.hpp"
#include "fuzz_input.hpp"

namespace {

using qb::protocol::Json;
using qb::protocol::parseJsonText;
using qb::protocol::RepeatedKeys;
using qb::fuzz::require;
using qb::fuzz::splice;

// Records with one member's value left open ("@").
constexpr std::string_view kRecords[] = {
    "@",
    R"({"input":@})",
    R"({"input":{"kind":"text","mediaType":"text/plain","payload":@}})",
    R"({"a":1,"b":{"c":@,"d":[1,2,{"e":null}]},"f":"g"})",
    R"([@,{"k":@,"l":true}])",
    R"({"routes":[{"method":"GET","pattern":@}],"contract":"1.6.0"})",
};

template <class J>
void checkOne(const std::string& text) {
  auto strict = parseJsonText<J>(text, RepeatedKeys::Refuse);
  auto lenient = parseJsonText<J>(text, RepeatedKeys::LastWins);
  if (auto* fault = std::get_if<std::string>(&strict)) {
    if (*fault == qb::protocol::kNotJson) {
      require(std::holds_alternative<std::string>(lenient));
    } else {
      // Only a repeated key is named; the text itself is JSON.
      require(fault->starts_with("duplicate field `"));
      require(std::holds_alternative<J>(lenient));
    }
    return;
  }
  const J& value = std::get<J>(strict);
  require(std::holds_alternative<J>(lenient) && std::get<J>(lenient) == value);
  const std::string written = value.dump();
  auto again = parseJsonText<J>(written, RepeatedKeys::Refuse);
  require(std::holds_alternative<J>(again) && std::get<J>(again) == value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string text = splice(kRecords[data[0] % std::size(kRecords)], rest);
  checkOne<nlohmann::json>(text);
  checkOne<Json>(text);
  // Both types accept the same texts.
  const bool plain = std::holds_alternative<nlohmann::json>(parseJsonText<nlohmann::json>(text, RepeatedKeys::Refuse));
  const bool ordered = std::holds_alternative<Json>(parseJsonText<Json>(text, RepeatedKeys::Refuse));
  require(plain == ordered);
  return 0;
}
