#include "cloud/cloud_request.hpp"

#include <algorithm>

#include "http/in_flight.hpp"
#include "vault/secret.hpp"

namespace qb::cloud {
namespace {

using protocol::AppError;
using protocol::ErrorCode;

bool isProtocol(std::string_view text) {
  if (text.empty() || text.size() > 3) return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Code points below 0x20 and from 0x7F to 0x9F (U+0080..U+009F is C2 80..C2 9F).
bool hasControl(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7f) return true;
    if (byte == 0xc2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9f) return true;
    }
  }
  return false;
}

}  // namespace

bool isCloudPathForm(std::string_view path) {
  if (path.empty() || path.size() > 256 || path.front() != '/') return false;
  if (path.find("..") != std::string_view::npos || path.find("//") != std::string_view::npos) return false;
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x21 || byte > 0x7e || c == '?' || c == '#') return false;
  }
  return true;
}

CloudTransportRequest cloudTransportRequestOf(const nlohmann::json& input) {
  CloudTransportRequest out;
  out.request_id = input.at("requestId").get<std::string>();
  out.epoch = input.at("epoch").get<std::uint64_t>();
  out.method = input.at("method").get<std::string>();
  out.path = input.at("path").get<std::string>();
  if (const auto query = input.find("query"); query != input.end()) {
    out.query.emplace();
    for (const auto& [key, value] : query->items()) out.query->emplace(key, value.get<std::string>());
  }
  if (const auto organization = input.find("organization"); organization != input.end())
    out.organization = organization->get<std::string>();
  if (const auto body = input.find("body"); body != input.end() && !body->is_null()) out.body = *body;
  if (const auto actor = input.find("expectedActor"); actor != input.end())
    out.expected_actor = actor->get<std::string>();
  out.protocol = input.at("protocol").get<std::string>();
  if (const auto remember = input.find("remember"); remember != input.end()) out.remember = remember->get<bool>();
  if (const auto timeout = input.find("timeoutMs"); timeout != input.end())
    out.timeout_ms = timeout->get<std::uint64_t>();
  return out;
}

std::variant<CheckedRequest, AppError> cloudRequestChecks(const CloudTransportRequest& request,
                                                          const RouteContract& routes,
                                                          std::chrono::milliseconds default_timeout) {
  if (!http::isRequestId(request.request_id)) return AppError(ErrorCode::InvalidRequest);
  if (!isProtocol(request.protocol)) return AppError(ErrorCode::InvalidRequest);
  if (!isCloudPathForm(request.path)) return AppError(ErrorCode::RouteNotAllowed);
  CheckedRequest out;
  out.rule = matchRoute(routes, request.method, request.path);
  if (out.rule == nullptr) return AppError(ErrorCode::RouteNotAllowed);
  const RouteRule& rule = *out.rule;
  if (rule.organization ? !(request.organization && http::isRequestId(*request.organization))
                        : request.organization.has_value())
    return AppError(ErrorCode::InvalidRequest);
  if (request.query) {
    for (const auto& [key, value] : *request.query) {
      if (std::find(rule.query.begin(), rule.query.end(), key) == rule.query.end())
        return AppError(ErrorCode::InvalidRequest);
      if (value.size() > 200 || hasControl(value)) return AppError(ErrorCode::InvalidRequest);
    }
  }
  if (request.expected_actor && !http::isRequestId(*request.expected_actor)) return AppError(ErrorCode::InvalidRequest);
  if (request.body) {
    if (request.method == "GET" || rule.max_body_bytes == 0) return AppError(ErrorCode::InvalidRequest);
    try {
      // nlohmann's objects keep their members in byte order of the keys.
      out.body = request.body->dump();
    } catch (const nlohmann::json::exception&) {
      return AppError(ErrorCode::InvalidRequest);  // text that is not UTF-8
    }
    if (out.body->size() > rule.max_body_bytes) return AppError(ErrorCode::RequestTooLarge);
  }
  const auto limit = static_cast<std::uint64_t>(default_timeout.count());
  const std::uint64_t wanted = request.timeout_ms && *request.timeout_ms <= limit ? *request.timeout_ms : limit;
  out.timeout = std::chrono::milliseconds(std::max<std::uint64_t>(1000, wanted));
  return out;
}

std::optional<AppError> brokerPrecheck(const BrokerSession& session, const CloudTransportRequest& request,
                                       const RouteRule& rule) {
  if (rule.session == RouteSession::None && !rule.cookie_authority) return std::nullopt;
  if (request.epoch != session.epoch) return AppError(ErrorCode::EpochSuperseded);
  if (session.state == SessionState::Provisional && rule.cookie_authority && request.method == "POST")
    return AppError(ErrorCode::AuthPendingCheckRequired);
  switch (rule.session) {
    case RouteSession::None:
      return std::nullopt;
    case RouteSession::Optional:
      if (!request.expected_actor || session.state != SessionState::SignedIn || !session.user_id) return std::nullopt;
      if (equalsIgnoringCase(*request.expected_actor, *session.user_id)) return std::nullopt;
      return AppError(ErrorCode::ActorMismatch);
    case RouteSession::Required:
      if (session.state == SessionState::Provisional) return AppError(ErrorCode::AuthPendingCheckRequired);
      if (session.state == SessionState::SignedIn && request.expected_actor) {
        if (session.user_id && equalsIgnoringCase(*request.expected_actor, *session.user_id)) return std::nullopt;
        return AppError(ErrorCode::ActorMismatch);
      }
      return AppError(ErrorCode::UnknownActor);
  }
  return AppError(ErrorCode::UnknownActor);
}

std::string formEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
        c == '.' || c == '_') {
      out += c;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xf];
    }
  }
  return out;
}

http::PreparedRequest buildCloudRequest(const CloudOrigin& origin, const CloudTransportRequest& request,
                                  const RouteRule& rule, const std::optional<std::string>& body,
                                  std::optional<std::string> cookie, std::chrono::milliseconds timeout) {
  http::PreparedRequest out;
  out.method = request.method;
  out.url = origin.origin + origin.base_path + request.path;
  if (request.query && !request.query->empty()) {
    // The map holds its keys in ascending order.
    bool first = true;
    for (const auto& [key, value] : *request.query) {
      out.url += first ? '?' : '&';
      first = false;
      out.url += formEncode(key);
      out.url += '=';
      out.url += formEncode(value);
    }
  }
  out.headers.emplace_back("accept", "application/json");
  out.headers.emplace_back("origin", origin.origin);
  out.headers.emplace_back("x-quillabrandt-protocol", request.protocol);
  if (request.organization) out.headers.emplace_back("x-organization-id", *request.organization);
  if (body) out.headers.emplace_back("content-type", "application/json");
  if (cookie) {
    out.headers.emplace_back("cookie", std::move(*cookie));
    vault::wipe(*cookie);  // what a short text leaves behind in place
  }
  if (body) out.body = std::vector<std::uint8_t>(body->begin(), body->end());
  out.timeout = timeout;
  out.answer_cap = std::min(rule.max_response_bytes, origin.answer_cap);
  return out;
}

std::optional<std::uint32_t> retryAfterSeconds(const std::vector<http::Header>& headers) {
  for (const auto& header : headers) {
    if (header.name != "retry-after") continue;
    std::string_view text = header.value;
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<std::uint64_t>(c - '0');
      if (value > 4294967295ULL) return std::nullopt;
    }
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, 3600));
  }
  return std::nullopt;
}

protocol::Json writeCloudTransportResult(std::uint16_t status, const protocol::Json& body,
                                         std::optional<std::uint32_t> retry_after, const CloudSession& session) {
  protocol::Json out = protocol::Json::object();
  out["status"] = status;
  out["body"] = body;
  if (retry_after) out["retryAfterSeconds"] = *retry_after;
  out["epoch"] = session.epoch;
  out["session"] = writeCloudSession(session);
  return out;
}

}  // namespace qb::cloud
