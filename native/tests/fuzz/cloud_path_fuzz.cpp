// Arbitrary cloud request paths and query values through the checks before
// anything is sent. The first byte picks the use of the rest: "METHOD path"
// checked as a request against the embedded route table, or a query value
// form-encoded. A path passes the form check exactly when an independent
// reading of the form does (at most 256 visible ASCII bytes from "/", no
// "..", "//", "?" or "#"); a request is refused as `route_not_allowed`
// unless its path has the form and a rule fits, and one that passes goes
// to the origin's base path followed by the very path. A path made from any
// rule's own pattern passes. A form-encoded value holds only the kept bytes
// and escapes, and reads back as the value.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "cloud/cloud_request.hpp"
#include "cloud/route_table.hpp"
#include "fuzz_input.hpp"

namespace {

using namespace qb::cloud;
using qb::fuzz::require;
using qb::protocol::AppError;
using qb::protocol::ErrorCode;

bool pathForm(std::string_view path) {
  if (path.empty() || path.size() > 256 || path[0] != '/') return false;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const char c = path[i];
    if (c <= ' ' || c > '~' || c == '?' || c == '#') return false;
    if (i > 0 && ((c == '.' && path[i - 1] == '.') || (c == '/' && path[i - 1] == '/'))) return false;
  }
  return true;
}

std::string pathFor(std::string_view pattern) {
  std::string out;
  for (;;) {
    const auto slash = pattern.find('/');
    const std::string_view segment = pattern.substr(0, slash);
    out += segment == ":version" ? "3" : segment == ":uuid" ? "0f8fad5b-d9cb-469f-a165-70867728950e" : std::string(segment);
    if (slash == std::string_view::npos) return out;
    out += '/';
    pattern.remove_prefix(slash + 1);
  }
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string formDecode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%') {
      require(i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0);
      out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      require((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
              c == '.' || c == '_');
      out += c;
    }
  }
  return out;
}

void checkRequest(std::string_view method, std::string_view path) {
  require(isCloudPathForm(path) == pathForm(path));
  const RouteContract& routes = loadRouteContract();
  CloudTransportRequest request;
  request.request_id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  request.method = std::string(method);
  request.path = std::string(path);
  request.protocol = "1";
  request.organization = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
  const auto checked = cloudRequestChecks(request, routes, std::chrono::milliseconds(30000));
  const RouteRule* rule = pathForm(path) ? matchRoute(routes, method, path) : nullptr;
  if (rule == nullptr) {
    require(std::holds_alternative<AppError>(checked) && std::get<AppError>(checked).code == ErrorCode::RouteNotAllowed);
    return;
  }
  if (const auto* error = std::get_if<AppError>(&checked)) {
    require(error->code == ErrorCode::InvalidRequest);  // the organization of a rule without one
    request.organization.reset();
  }
  const auto again = cloudRequestChecks(request, routes, std::chrono::milliseconds(30000));
  if (const auto* passed = std::get_if<CheckedRequest>(&again)) {
    require(passed->rule == rule);
    const CloudOrigin origin{"https://cloud.test", "/api/cloud", 1 << 20};
    const auto built = buildCloudRequest(origin, request, *rule, std::nullopt, std::nullopt, passed->timeout);
    require(built.url == "https://cloud.test/api/cloud" + std::string(path) && built.method == method);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool own_patterns = [] {
    for (const auto& rule : loadRouteContract().routes) {
      const std::string path = pathFor(rule.pattern);
      require(isCloudPathForm(path) && matchRoute(loadRouteContract(), rule.method, path) != nullptr);
    }
    return true;
  }();
  (void)own_patterns;
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] % 2 == 0) {
    const auto space = rest.find(' ');
    if (space == std::string_view::npos) return 0;
    checkRequest(rest.substr(0, space), rest.substr(space + 1));
  } else {
    require(formDecode(formEncode(rest)) == rest);
  }
  return 0;
}
