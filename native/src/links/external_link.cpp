#include "links/external_link.hpp"

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

#include "bridge/call.hpp"
#include "runtime/hex.hpp"

// The build generates links/external_hosts.inc (a raw string literal) from
// the interface's list, ui/src/shell/external-hosts.json; the copy below
// stands in until it does, and a test holds the two equal.
namespace {
constexpr const char* kExternalHostsJson =
#if __has_include("links/external_hosts.inc")
#include "links/external_hosts.inc"
#else
    R"(["quillabrandt.example","www.quillabrandt.example","openrouter.ai"])"
#endif
    ;
}  // namespace

namespace qb::links {
namespace {

bool isAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

// Percent-encodes what the WHATWG set for this component encodes; bytes of
// 0x80 and above (UTF-8 of non-ASCII text) always.
std::string encode(std::string_view text, std::string_view set) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80 || set.find(c) != std::string_view::npos) {
      out += '%';
      out += runtime::hexDigit(byte >> 4, runtime::HexLetters::Upper);
      out += runtime::hexDigit(byte, runtime::HexLetters::Upper);
    } else {
      out += c;
    }
  }
  return out;
}

bool isSingleDot(std::string_view s) { return s == "." || equalsIgnoringCase(s, "%2e"); }
bool isDoubleDot(std::string_view s) {
  return s == ".." || equalsIgnoringCase(s, ".%2e") || equalsIgnoringCase(s, "%2e.") || equalsIgnoringCase(s, "%2e%2e");
}

// The path of a special URL with its dot segments resolved, as the path
// state does; `path` starts with "/" or is empty.
std::string normalisePath(std::string_view path) {
  std::vector<std::string> segments;
  if (path.empty()) return "/";
  std::string_view rest = path.substr(1);
  for (;;) {
    const std::size_t slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    const bool last = slash == std::string_view::npos;
    if (isDoubleDot(segment)) {
      if (!segments.empty()) segments.pop_back();
      if (last) segments.emplace_back();
    } else if (isSingleDot(segment)) {
      if (last) segments.emplace_back();
    } else {
      segments.push_back(encode(segment, "\"<>`{}"));
    }
    if (last) break;
    rest = rest.substr(slash + 1);
  }
  std::string out;
  for (const auto& segment : segments) out += "/" + segment;
  return out.empty() ? "/" : out;
}

}  // namespace

const std::vector<std::string>& allowedHosts() {
  static const std::vector<std::string> hosts = nlohmann::json::parse(kExternalHostsJson).get<std::vector<std::string>>();
  return hosts;
}

std::optional<std::string> checkExternalLink(std::string_view link, std::span<const std::string> hosts) {
  if (link.size() > kMaxLinkBytes) return std::nullopt;
  // Parsers strip or skip these in different places; none belongs in a link.
  for (const char c : link) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F || c == '\\') return std::nullopt;
  }
  // Scheme: an absolute URL only, and only https.
  const std::size_t colon = link.find(':');
  if (colon == std::string_view::npos || colon == 0 || !isAsciiAlpha(link[0])) return std::nullopt;
  if (!equalsIgnoringCase(link.substr(0, colon), "https")) return std::nullopt;
  std::string_view rest = link.substr(colon + 1);
  // Exactly two slashes: "https:host" and "https:///host" parse too, leniently.
  if (rest.size() < 3 || rest[0] != '/' || rest[1] != '/' || rest[2] == '/') return std::nullopt;
  rest.remove_prefix(2);

  const std::size_t authority_end = rest.find_first_of("/?#");
  const std::string_view authority = rest.substr(0, authority_end);
  rest = authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);
  if (authority.find('@') != std::string_view::npos) return std::nullopt;  // user information
  if (authority.find_first_of("[]") != std::string_view::npos) return std::nullopt;

  std::string_view host = authority;
  std::optional<std::string> port;
  if (const std::size_t port_colon = authority.find(':'); port_colon != std::string_view::npos) {
    host = authority.substr(0, port_colon);
    const std::string_view digits = authority.substr(port_colon + 1);
    if (!std::all_of(digits.begin(), digits.end(), isDigit)) return std::nullopt;
    unsigned long value = 0;
    for (const char d : digits) {
      value = value * 10 + static_cast<unsigned long>(d - '0');
      if (value > 65535) return std::nullopt;
    }
    if (!digits.empty() && value != 443) port = std::to_string(value);
  }
  if (host.empty() || host.back() == '.') return std::nullopt;
  std::string normal_host;
  for (const char c : host) {
    const auto byte = static_cast<unsigned char>(c);
    // No percent-decoding and no international names: the allowed names are
    // plain ASCII, so either could only disguise one.
    if (byte >= 0x80 || c == '%') return std::nullopt;
    normal_host += lower(c);
  }
  if (std::find(hosts.begin(), hosts.end(), normal_host) == hosts.end()) return std::nullopt;

  // The rest is not examined, only written the way the parser writes it.
  std::optional<std::string_view> query;
  std::optional<std::string_view> fragment;
  if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
    fragment = rest.substr(hash + 1);
    rest = rest.substr(0, hash);
  }
  if (const std::size_t question = rest.find('?'); question != std::string_view::npos) {
    query = rest.substr(question + 1);
    rest = rest.substr(0, question);
  }
  std::string url = "https://" + normal_host;
  if (port) url += ":" + *port;
  url += normalisePath(rest);
  if (query) url += "?" + encode(*query, "\"<>'");
  if (fragment) url += "#" + encode(*fragment, "\"<>`");
  return url;
}

void installLinkCommands(bridge::Dispatcher& dispatcher, Opener opener, std::vector<std::string> hosts) {
  dispatcher.setHandler("host_open_external",
                        [opener = std::move(opener), hosts = std::move(hosts)](const bridge::Call& call) {
                          const auto url = checkExternalLink(call.input().at("url").get<std::string>(), hosts);
                          if (!url) {
                            call.answer(protocol::CommandOutcome::failure(protocol::ErrorCode::RouteNotAllowed));
                            return;
                          }
                          const bool opened = opener && static_cast<bool>(opener(*url));
                          call.answer(opened ? protocol::CommandOutcome::success()
                                             : protocol::CommandOutcome::failure(protocol::ErrorCode::Internal));
                        });
}

}  // namespace qb::links
