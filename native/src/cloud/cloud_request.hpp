#pragma once
// One brokered cloud request as the page hands it over, the checks it must
// pass before anything is sent, and the HTTPS request built from it.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "cloud/route_table.hpp"
#include "cloud/session_rules.hpp"
#include "http/http_transport.hpp"
#include "protocol/protocol.hpp"

namespace qb::cloud {

// The argument of cloud_request, as the bridge decoded it.
struct CloudTransportRequest {
  std::string request_id;
  std::uint64_t epoch = 0;
  std::string method;
  std::string path;
  std::optional<std::map<std::string, std::string>> query;
  std::optional<std::string> organization;
  std::optional<nlohmann::json> body;  // JSON null is read as absent
  std::optional<std::string> expected_actor;
  std::string protocol;
  std::optional<bool> remember;
  std::optional<std::uint64_t> timeout_ms;
};

// The form every request path must have before it is matched: at most 256
// bytes of printable ASCII from "/", without "..", "//", "?" or "#".
bool isCloudPathForm(std::string_view path);

// Reads the decoded argument; the bridge has already checked its keys and types.
CloudTransportRequest cloudTransportRequestOf(const nlohmann::json& input);

// A request that passed the checks: its rule, compact body text and time-out.
struct CheckedRequest {
  const RouteRule* rule = nullptr;
  std::optional<std::string> body;
  std::chrono::milliseconds timeout{0};
};

// The checks before registration, in their order; the first failure is
// the answer and nothing is sent.
std::variant<CheckedRequest, protocol::AppError> cloudRequestChecks(const CloudTransportRequest& request,
                                                                     const RouteContract& routes,
                                                                     std::chrono::milliseconds default_timeout);

// The session check against the current session, under its lock.
std::optional<protocol::AppError> brokerPrecheck(const BrokerSession& session, const CloudTransportRequest& request,
                                                 const RouteRule& rule);

struct CloudOrigin {
  std::string origin;     // https://host[:port]
  std::string base_path;  // "/api/cloud"
  std::uint64_t answer_cap = 0;
};

// The URL (query pairs sorted and form-encoded) and the headers in their
// order: accept, origin, protocol, organization, content type, cookie.
http::PreparedRequest buildCloudRequest(const CloudOrigin& origin, const CloudTransportRequest& request,
                                  const RouteRule& rule, const std::optional<std::string>& body,
                                  std::optional<std::string> cookie, std::chrono::milliseconds timeout);

// application/x-www-form-urlencoded: letters, digits and *-._ kept, space
// as "+", every other byte percent-encoded.
std::string formEncode(std::string_view text);

// The first retry-after header as whole seconds up to 3,600, or none.
std::optional<std::uint32_t> retryAfterSeconds(const std::vector<http::Header>& headers);

// {"status","body","retryAfterSeconds"?,"epoch","session"}
protocol::Json writeCloudTransportResult(std::uint16_t status, const protocol::Json& body,
                                         std::optional<std::uint32_t> retry_after, const CloudSession& session);

}  // namespace qb::cloud
