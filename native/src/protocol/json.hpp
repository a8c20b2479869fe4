#pragma once
// JSON that the host writes for the page keeps its members in the order the
// records list them, so host answers are written as ordered JSON.
#include <string>

#include <nlohmann/json.hpp>

namespace qb::protocol {

using Json = nlohmann::ordered_json;

// Compact text; text that is not UTF-8 is written with replacement characters
// rather than failing, so writing a record never fails.
inline std::string writeCompact(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace qb::protocol
