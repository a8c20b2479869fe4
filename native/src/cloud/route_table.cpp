#include "cloud/route_table.hpp"

#include <array>
#include <stdexcept>

#include "bridge/argument_decoder.hpp"
#include "http/in_flight.hpp"
#include "protocol/protocol.hpp"

namespace qb::cloud {
namespace {

using bridge::FieldSpec;
using bridge::RecordSpec;
using bridge::ValueKind;
using bridge::ValueSpec;

constexpr std::array<std::string_view, 3> kSessions = {"none", "optional", "required"};
constexpr ValueSpec kText{ValueKind::String};
constexpr ValueSpec kTexts{ValueKind::Array, {}, nullptr, &kText};
constexpr ValueSpec kFlag{ValueKind::Boolean};
constexpr ValueSpec kSize{ValueKind::Unsigned};
constexpr std::array<FieldSpec, 8> kRuleFields = {{
    {"method", kText},
    {"pattern", kText},
    {"query", kTexts},
    {"organization", kFlag},
    {"cookieAuthority", kFlag},
    {"session", ValueSpec{ValueKind::Enum, kSessions}},
    {"maxBodyBytes", kSize},
    {"maxResponseBytes", kSize},
}};
constexpr RecordSpec kRule{"RouteRule", kRuleFields};
constexpr ValueSpec kRuleValue{ValueKind::Record, {}, &kRule};
constexpr std::array<FieldSpec, 2> kContractFields = {{
    {"contract", kText},
    {"routes", ValueSpec{ValueKind::Array, {}, nullptr, &kRuleValue}},
}};
constexpr RecordSpec kContract{"RouteContract", kContractFields};

RouteSession sessionNamed(const std::string& name) {
  if (name == "none") return RouteSession::None;
  if (name == "optional") return RouteSession::Optional;
  return RouteSession::Required;
}

std::vector<std::string_view> segments(std::string_view path) {
  std::vector<std::string_view> out;
  for (;;) {
    const auto slash = path.find('/');
    out.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) return out;
    path.remove_prefix(slash + 1);
  }
}

bool isVersion(std::string_view segment) {
  if (segment.empty() || segment.size() > 16 || segment.front() == '0') return false;
  for (const char c : segment) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool fits(std::string_view pattern, std::string_view segment) {
  if (pattern == ":version") return isVersion(segment);
  if (pattern == ":uuid") return http::isRequestId(segment);
  return pattern == segment;
}

}  // namespace

std::variant<RouteContract, std::string> parseRouteContract(std::string_view text) {
  auto parsed = protocol::parseJsonText<nlohmann::json>(text, protocol::RepeatedKeys::Refuse);
  if (auto* fault = std::get_if<std::string>(&parsed)) return *fault;
  const auto& root = std::get<nlohmann::json>(parsed);
  if (auto fault = bridge::checkValue(root, ValueSpec{ValueKind::Record, {}, &kContract})) return *fault;
  RouteContract contract;
  contract.contract = root.at("contract").get<std::string>();
  for (const auto& item : root.at("routes")) {
    RouteRule rule;
    rule.method = item.at("method").get<std::string>();
    rule.pattern = item.at("pattern").get<std::string>();
    rule.query = item.at("query").get<std::vector<std::string>>();
    rule.organization = item.at("organization").get<bool>();
    rule.cookie_authority = item.at("cookieAuthority").get<bool>();
    rule.session = sessionNamed(item.at("session").get<std::string>());
    rule.max_body_bytes = item.at("maxBodyBytes").get<std::uint64_t>();
    rule.max_response_bytes = item.at("maxResponseBytes").get<std::uint64_t>();
    contract.routes.push_back(std::move(rule));
  }
  return contract;
}

const RouteContract& loadRouteContract() {
  // Parsed once under the language's one-time initialisation; read-only after.
  static const RouteContract contract = [] {
    auto parsed = parseRouteContract(embeddedRouteDocument());
    if (auto* table = std::get_if<RouteContract>(&parsed)) return std::move(*table);
    throw std::runtime_error("desktop-cloud-routes.json is valid");
  }();
  return contract;
}

const RouteRule* matchRoute(const RouteContract& contract, std::string_view method, std::string_view path) {
  const auto wanted = segments(path);
  for (const auto& rule : contract.routes) {
    if (rule.method != method) continue;
    const auto pattern = segments(rule.pattern);
    if (pattern.size() != wanted.size()) continue;
    bool all = true;
    for (std::size_t i = 0; i < pattern.size() && all; ++i) all = fits(pattern[i], wanted[i]);
    if (all) return &rule;
  }
  return nullptr;
}

}  // namespace qb::cloud
