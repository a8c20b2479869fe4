#pragma once
// The compiled-in table of cloud requests the host may send: the contract
// version it shares with the interface and one rule per admitted request.
// Matching takes the first rule that fits; a request no rule fits is refused.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "protocol/protocol.hpp"

namespace qb::cloud {

enum class RouteSession { None, Optional, Required };

struct RouteRule {
  std::string method;   // upper case, compared byte for byte
  std::string pattern;  // below the base path; ":uuid" and ":version" segments are parameters
  std::vector<std::string> query;
  bool organization = false;
  bool cookie_authority = false;
  RouteSession session = RouteSession::Required;
  std::uint64_t max_body_bytes = 0;
  std::uint64_t max_response_bytes = 0;
  bool operator==(const RouteRule&) const = default;
};

struct RouteContract {
  std::string contract;
  std::vector<RouteRule> routes;
};

// The embedded document "desktop-cloud-routes.json".
std::string_view embeddedRouteDocument();

// Strict: both root keys and all eight rule keys required, no others, no
// repeated key, a known session value, sizes as non-negative integers.
std::variant<RouteContract, std::string> parseRouteContract(std::string_view text);

// The embedded table, parsed on first use and shared for the life of the
// process. The document is a build input that always parses; if it ever did
// not, this throws std::runtime_error("desktop-cloud-routes.json is valid").
const RouteContract& loadRouteContract();

// Whether the table speaks the host's contract (exactly its version text).
inline bool speaksHostContract(const RouteContract& contract) {
  return contract.contract == protocol::kContractVersion;
}

// The first rule whose method and pattern fit, or nullptr. The path has
// already been checked for its form by the caller.
const RouteRule* matchRoute(const RouteContract& contract, std::string_view method, std::string_view path);

}  // namespace qb::cloud
