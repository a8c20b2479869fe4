// Arbitrary Set-Cookie headers into a jar that holds both session cookies.
// The first byte picks how the rest is used: as the whole header, as the
// value of a header with the required attributes, or as its attributes. A
// header leaves the jar as it was, removes the cookie it names, or replaces
// it with a well-formed cookie whose value is in the header and whose life
// is within its cap. A header with a Domain attribute changes nothing. What
// is taken is set again by a plain header of its own, and the jar's stored
// form reads back as the same jar.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cookie_rules.hpp"

namespace {

using namespace qb::cloud;
using qb::fuzz::kNow;
using qb::fuzz::require;

constexpr std::string_view kAttributes = "; Path=/api/cloud; Secure; HttpOnly";
constexpr const char* kUser = "0f8fad5b-d9cb-469f-a165-70867728950e";

Jar fullJar() {
  Jar jar;
  jar.put(Cookie("tv_cloud_access", "old-access", kNow + 60));
  jar.put(Cookie("tv_cloud_refresh", "old-refresh", std::nullopt));
  return jar;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return out;
}

// Whether an attribute after the first ";" is named Domain, spaces around the name aside.
bool hasDomain(std::string_view header) {
  const auto first = header.find(';');
  if (first == std::string_view::npos) return false;
  std::string_view rest = header.substr(first + 1);
  for (;;) {
    const auto end = rest.find(';');
    std::string_view attribute = rest.substr(0, end);
    attribute = attribute.substr(0, attribute.find('='));
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
    while (!attribute.empty() && isSpace(attribute.front())) attribute.remove_prefix(1);
    while (!attribute.empty() && isSpace(attribute.back())) attribute.remove_suffix(1);
    if (lower(attribute) == "domain") return true;
    if (end == std::string_view::npos) return false;
    rest.remove_prefix(end + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string_view name = data[0] & 4 ? "tv_cloud_refresh" : "tv_cloud_access";
  std::string header;
  switch (data[0] % 4) {
    case 0:
    case 3:
      header = rest;
      break;
    case 1:
      header = std::string(name) + "=" + std::string(rest) + std::string(kAttributes);
      break;
    default:
      header = std::string(name) + "=v" + std::string(rest);
      break;
  }
  const Jar before = fullJar();
  Jar jar = fullJar();
  takeSetCookie(jar, header, kNow);
  qb::fuzz::requireSoundJar(jar, kNow);
  if (hasDomain(header)) require(qb::fuzz::sameJar(jar, before));

  if (!qb::fuzz::sameJar(jar, before)) {
    // One cookie went, or one came last in place of its old one.
    const bool removed = jar.cookies.size() == 1;
    const Cookie& changed = removed ? before.cookies[jar.cookies[0].name == before.cookies[0].name ? 1 : 0]
                                    : jar.cookies.back();
    require(removed || jar.cookies.size() == 2);
    if (!removed) {
      require(jar.cookies[0].name != changed.name);
      require(header.find(changed.value) != std::string::npos);
      const std::int64_t cap = changed.name == "tv_cloud_access" ? 86400 : 2592000;
      require(!changed.expires_at || *changed.expires_at <= kNow + cap);
      // Set again by a plain header of its own, it is the same cookie.
      std::string plain = changed.name + "=" + changed.value + std::string(kAttributes);
      if (changed.expires_at) plain += "; Max-Age=" + std::to_string(*changed.expires_at - kNow);
      Jar alone;
      takeSetCookie(alone, plain, kNow);
      require(alone.cookies.size() == 1 && alone.cookies[0].value == changed.value &&
              alone.cookies[0].expires_at == changed.expires_at);
    }
  }
  qb::fuzz::requireJarReadsBack(kUser, jar, kNow);
  return 0;
}
