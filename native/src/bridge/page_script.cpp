#include "bridge/page_script.hpp"

#include <map>

#include <nlohmann/json.hpp>

namespace qb::bridge {
namespace {

// The script's text lives in page_script.js, which the build embeds as it
// stands; the page tests' scripted host installs the same file.
constexpr std::string_view kTemplate =
#include "bridge/page_script.inc"
    ;

std::string jsString(std::string_view text) { return nlohmann::json(std::string(text)).dump(); }

// One pass over the template, so no substituted value is ever scanned for
// markers again (the key's alphabet holds '@').
std::string expand(std::string_view text, const std::map<std::string_view, std::string>& values) {
  std::string out;
  out.reserve(text.size() + 256);
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t open = text.find('@', at);
    if (open == std::string_view::npos) break;
    const std::size_t close = text.find('@', open + 1);
    if (close == std::string_view::npos) break;
    const auto it = values.find(text.substr(open + 1, close - open - 1));
    if (it == values.end()) {
      out.append(text.substr(at, open + 1 - at));
      at = open + 1;
      continue;
    }
    out.append(text.substr(at, open - at));
    out.append(it->second);
    at = close + 1;
  }
  out.append(text.substr(at));
  return out;
}

}  // namespace

std::string pageScript(std::string_view invoke_key, std::string_view app_origin, std::string_view os_name,
                       std::string_view scheme) {
  return expand(kTemplate, {
                                {"KEY", jsString(invoke_key)},
                                {"ENDPOINT", jsString(std::string(app_origin) + std::string(kBridgePath))},
                                {"KEY_HEADER", jsString(kKeyHeader)},
                                {"CALL_HEADER", jsString(kCallHeader)},
                                {"OS", jsString(os_name)},
                                {"SCHEME", jsString(scheme)},
                                {"DELIVER", jsString(kDeliverFunction)},
                                {"OPENER", jsString(kOpenerCommand)},
                            });
}

std::string deliverCallBody() {
  return "const deliver = window[" + jsString(kDeliverFunction) +
         "]; if (typeof deliver === 'function') deliver(event, payload);";
}

}  // namespace qb::bridge
