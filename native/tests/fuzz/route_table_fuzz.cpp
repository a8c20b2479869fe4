// Arbitrary text through the cloud route table: read as a whole table, spliced
// as one value into the embedded table, or matched as a method and path
// against it. Whatever table is accepted carries the values its text holds,
// and every rule in it admits a path made from its own pattern (itself or an
// earlier rule fits first); a match is always the first rule that fits.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "cloud/route_table.hpp"
#include "fuzz_input.hpp"

namespace {

using namespace qb::cloud;
using qb::fuzz::require;

constexpr std::string_view kRuleKeys[] = {"method",         "pattern", "query",        "organization",
                                          "cookieAuthority", "session", "maxBodyBytes", "maxResponseBytes"};

// A path the pattern admits: each parameter segment filled with a value of its form.
std::string pathFor(std::string_view pattern) {
  std::string out;
  for (;;) {
    const auto slash = pattern.find('/');
    const std::string_view segment = pattern.substr(0, slash);
    if (segment == ":version") {
      out += "12";
    } else if (segment == ":uuid") {
      out += "123e4567-e89b-42d3-a456-426614174000";
    } else {
      out += segment;
    }
    if (slash == std::string_view::npos) return out;
    out += '/';
    pattern.remove_prefix(slash + 1);
  }
}

// The first rule that fits, tried rule by rule; it points into `contract`.
const RouteRule* firstFit(const RouteContract& contract, std::string_view method, std::string_view path) {
  for (const auto& rule : contract.routes) {
    RouteContract one{contract.contract, {rule}};
    if (matchRoute(one, method, path)) return &rule;
  }
  return nullptr;
}

void checkTable(const RouteContract& contract, const nlohmann::json& text) {
  require(contract.contract == text.at("contract").get<std::string>());
  require(contract.routes.size() == text.at("routes").size());
  for (std::size_t i = 0; i < contract.routes.size(); ++i) {
    const RouteRule& rule = contract.routes[i];
    const nlohmann::json& item = text.at("routes").at(i);
    require(rule.method == item.at("method").get<std::string>() && rule.pattern == item.at("pattern").get<std::string>());
    require(rule.max_body_bytes == item.at("maxBodyBytes").get<std::uint64_t>());
    const std::string path = pathFor(rule.pattern);
    const RouteRule* match = matchRoute(contract, rule.method, path);
    require(match != nullptr && match <= &rule && match->method == rule.method);
    require(match == firstFit(contract, rule.method, path));
  }
}

void readTable(const std::string& text) {
  auto parsed = parseRouteContract(text);
  if (auto* fault = std::get_if<std::string>(&parsed)) {
    require(!fault->empty());
    return;
  }
  checkTable(std::get<RouteContract>(parsed), nlohmann::json::parse(text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const nlohmann::json embedded = nlohmann::json::parse(embeddedRouteDocument());
  if (size < 3) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 3, size - 3);
  switch (data[0] % 3) {
    case 0:
      readTable(std::string(rest));
      break;
    case 1: {  // one value of the embedded table replaced
      nlohmann::json table = embedded;
      nlohmann::json value = qb::fuzz::valueOf(rest);
      const std::size_t route = data[1] % (table["routes"].size() + 1);
      const std::size_t key = data[2] % (std::size(kRuleKeys) + 2);
      if (route == table["routes"].size()) {
        table[key % 2 ? "contract" : "routes"] = std::move(value);
      } else if (key >= std::size(kRuleKeys)) {
        table["routes"][route] = std::move(value);
      } else {
        table["routes"][route][std::string(kRuleKeys[key])] = std::move(value);
      }
      readTable(table.dump());
      break;
    }
    default: {  // a request matched against the embedded table
      const auto cut = rest.find(' ');
      if (cut == std::string_view::npos) return 0;
      const std::string_view method = rest.substr(0, cut);
      const std::string_view path = rest.substr(cut + 1);
      const RouteContract& contract = loadRouteContract();
      const RouteRule* match = matchRoute(contract, method, path);
      require(match == firstFit(contract, method, path));
      if (match) require(match->method == method);
      break;
    }
  }
  return 0;
}
