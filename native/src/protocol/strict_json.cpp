#include "protocol/strict_json.hpp"

#include <optional>
#include <set>
#include <vector>

namespace qb::protocol {

template <class JsonType>
std::variant<JsonType, std::string> parseJsonText(std::string_view text, RepeatedKeys repeated) {
  // The library takes a NUL byte for the end of the text and would accept
  // whatever follows it; JSON text never holds one, not even in a string.
  if (text.find('\0') != std::string_view::npos) return std::string(kNotJson);
  std::vector<std::set<std::string>> open_objects;
  std::optional<std::string> repeated_key;
  bool too_deep = false;
  auto watch = [&](int depth, typename JsonType::parse_event_t event, JsonType& parsed) {
    using Event = typename JsonType::parse_event_t;
    if ((event == Event::object_start || event == Event::array_start) && depth >= kMaxJsonDepth) {
      too_deep = true;
      return false;  // the container is dropped, not built
    }
    if (too_deep) return false;
    if (repeated == RepeatedKeys::LastWins) return true;
    switch (event) {
      case Event::object_start:
        open_objects.emplace_back();
        break;
      case Event::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      case Event::key:
        if (!open_objects.empty() && !open_objects.back().insert(parsed.template get<std::string>()).second &&
            !repeated_key) {
          repeated_key = parsed.template get<std::string>();
        }
        break;
      default:
        break;
    }
    return true;
  };
  try {
    JsonType value = JsonType::parse(text.begin(), text.end(), watch);
    if (too_deep) return std::string(kTooDeep);
    if (repeated_key) return "duplicate field `" + *repeated_key + "`";
    return value;
  } catch (const typename JsonType::exception&) {
    // The library's message quotes the text it read; a refusal never echoes input.
    return std::string(kNotJson);
  }
}

template std::variant<nlohmann::json, std::string> parseJsonText<nlohmann::json>(std::string_view, RepeatedKeys);
template std::variant<Json, std::string> parseJsonText<Json>(std::string_view, RepeatedKeys);

}  // namespace qb::protocol
