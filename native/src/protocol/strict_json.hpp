#pragma once
// Parsing JSON text with the strictness the bridge's records ask for. The
// JSON library keeps the last of two equal keys silently; records refuse a
// repeated key, so the check happens while parsing.
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "protocol/json.hpp"

namespace qb::protocol {

enum class RepeatedKeys { Refuse, LastWins };

// The fault of text that is not JSON at all.
inline constexpr std::string_view kNotJson = "not JSON";
// Containers nested deeper than this are refused: the JSON library writes
// and compares values recursively, so a deeper value could overflow the
// stack of whoever handles it.
inline constexpr int kMaxJsonDepth = 256;
inline constexpr std::string_view kTooDeep = "nested too deeply";

// The value, or a description of the fault (not JSON, text after the value,
// a repeated key, nesting past kMaxJsonDepth). Whitespace around the value
// is allowed.
template <class JsonType>
std::variant<JsonType, std::string> parseJsonText(std::string_view text, RepeatedKeys repeated);

extern template std::variant<nlohmann::json, std::string> parseJsonText<nlohmann::json>(std::string_view,
                                                                                        RepeatedKeys);
extern template std::variant<Json, std::string> parseJsonText<Json>(std::string_view, RepeatedKeys);

// For a transport that parses the page's argument object: repeated keys are
// refused anywhere in it, since the value the library would keep cannot be
// told apart afterwards.
inline std::variant<nlohmann::json, std::string> parseCallBody(std::string_view text) {
  return parseJsonText<nlohmann::json>(text, RepeatedKeys::Refuse);
}

}  // namespace qb::protocol
