#pragma once
// What the session cookie targets check every jar against, read off the
// rules independently of the host's own reader.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "cloud/session_rules.hpp"
#include "fuzz_input.hpp"

namespace qb::fuzz {

inline constexpr std::int64_t kNow = 1800000000;

inline bool sessionCookieName(std::string_view name) { return name == "tv_cloud_access" || name == "tv_cloud_refresh"; }

// 1 to 8,192 visible ASCII bytes but for the quote, comma, semicolon and backslash.
inline bool sessionCookieValue(std::string_view value) {
  if (value.empty() || value.size() > 8192) return false;
  for (const char c : value) {
    if (c < '!' || c > '~' || c == '"' || c == ',' || c == ';' || c == '\\') return false;
  }
  return true;
}

// Every cookie well formed, one per name, none expired.
inline void requireSoundJar(const cloud::Jar& jar, std::int64_t now) {
  require(jar.cookies.size() <= 2);
  for (const auto& cookie : jar.cookies) {
    require(sessionCookieName(cookie.name) && sessionCookieValue(cookie.value));
    require(!cookie.expires_at || *cookie.expires_at > now);
  }
  require(jar.cookies.size() < 2 || jar.cookies[0].name != jar.cookies[1].name);
}

inline bool sameJar(const cloud::Jar& a, const cloud::Jar& b) {
  if (a.cookies.size() != b.cookies.size()) return false;
  for (std::size_t i = 0; i < a.cookies.size(); ++i) {
    const auto& x = a.cookies[i];
    const auto& y = b.cookies[i];
    if (x.name != y.name || x.value != y.value || x.expires_at != y.expires_at) return false;
  }
  return true;
}

// The text of whole seconds since 1970: "YYYY-MM-DDTHH:MM:SSZ" for the years
// 0 to 9999, empty outside them.
inline std::string expectedSecondsText(std::int64_t seconds) {
  using namespace std::chrono;
  constexpr std::int64_t kFirst = -62167219200;  // 0000-01-01T00:00:00Z
  constexpr std::int64_t kLast = 253402300799;   // 9999-12-31T23:59:59Z
  if (seconds < kFirst || seconds > kLast) return {};
  std::int64_t day = seconds / 86400;
  std::int64_t in_day = seconds % 86400;
  if (in_day < 0) {
    in_day += 86400;
    --day;
  }
  const year_month_day date{sys_days(days(day))};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(in_day / 3600), static_cast<int>(in_day / 60 % 60), static_cast<int>(in_day % 60));
  return text;
}

// The jar's stored form reads back as the same jar and user, and a session
// holding it shows the page its earliest expiry as text and sends every
// cookie in its header.
inline void requireJarReadsBack(const std::optional<std::string>& user_id, const cloud::Jar& jar, std::int64_t now) {
  const vault::SecretBytes stored = cloud::writeJarRecord(user_id, jar, now);
  const auto again = cloud::readJarRecord(stored, now);
  require(again.has_value() && again->user_id == user_id && sameJar(again->jar, jar));

  cloud::BrokerSession session;
  require(cloud::installRestoredJar(session, stored, vault::Revocation::None, now));
  const cloud::CloudSession shown = cloud::snapshotSession(session, now);
  std::optional<std::int64_t> earliest;
  std::string header;
  for (const auto& cookie : jar.cookies) {
    if (cookie.expires_at && (!earliest || *cookie.expires_at < *earliest)) earliest = cookie.expires_at;
    header += (header.empty() ? "" : "; ") + cookie.name + "=" + cookie.value;
  }
  require(shown.jar_expires_at == (earliest ? std::optional(expectedSecondsText(*earliest)) : std::nullopt));
  (void)protocol::writeCompact(cloud::writeCloudSession(shown));  // throws on text that is not UTF-8
  const auto sent = cloud::cookieHeader(session, now);
  require(sent == (header.empty() ? std::nullopt : std::optional(header)));
}

}  // namespace qb::fuzz
