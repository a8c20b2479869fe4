// A cloud answer full of hostile Set-Cookie headers, as one signing in would
// carry them: CR/LF inside a value, a Domain, 9,000 bytes, 500 cookies. Only
// well-formed session cookies reach the jar, the remembered record holds
// exactly them and reads back, and the next request sends only them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cloud/session_rules.hpp"
#include "vault/vault.hpp"

namespace qb::cloud {
namespace {

constexpr std::int64_t kNow = 1800000000;
constexpr const char* kUser = "0f8fad5b-d9cb-469f-a165-70867728950e";
const std::string kAttributes = "; Path=/api/cloud; Secure; HttpOnly";

const RouteRule& rule(std::string_view method, std::string_view path) {
  const RouteRule* found = matchRoute(loadRouteContract(), method, path);
  EXPECT_NE(found, nullptr);
  return *found;
}

std::vector<std::string> jarText(const Jar& jar) {
  std::vector<std::string> out;
  for (const auto& c : jar.cookies) out.push_back(c.name + "=" + c.value);
  return out;
}

struct Applied {
  BrokerSession session;
  AppliedAnswer answer;
};

// A remembered sign-in answered with `cookies`.
Applied signIn(const std::vector<std::string>& cookies) {
  Applied out;
  const RouteRule& r = rule("POST", "/session");
  const auto start = beginRequest(out.session, r, "POST", "/session", true);
  std::vector<http::Header> headers;
  for (const auto& cookie : cookies) headers.emplace_back("set-cookie", cookie);
  const auto body = protocol::Json::parse(std::string(R"({"user":{"id":")") + kUser + "\"}}");
  auto applied = applyAnswerToSession(out.session, r, "POST", start, 200, headers, body, kNow);
  EXPECT_TRUE(std::holds_alternative<AppliedAnswer>(applied));
  out.answer = std::get<AppliedAnswer>(std::move(applied));
  return out;
}

TEST(HostileCookies, OnlyTheWellFormedSessionCookiesOfAnAnswerAreKept) {
  // The good cookie comes first: a hostile one taken later would replace it.
  std::vector<std::string> headers = {
      "tv_cloud_refresh=good-refresh" + kAttributes + "; Max-Age=600",
      "tv_cloud_access=a\r\nSet-Cookie: tv_cloud_refresh=planted" + kAttributes,
      "tv_cloud_refresh=r\rX-Evil: 1" + kAttributes,
      "tv_cloud_access=scoped" + kAttributes + "; Domain=cloud.test",
      "tv_cloud_access=scoped" + kAttributes + "; domain=",
      "tv_cloud_access=" + std::string(9000, 'x') + kAttributes,
      "tv_cloud_refresh=" + std::string(9000, 'y'),
  };
  for (int i = 0; i < 500; ++i) headers.push_back("cookie" + std::to_string(i) + "=v" + kAttributes);
  const Applied applied = signIn(headers);
  EXPECT_EQ(jarText(applied.session.jar), (std::vector<std::string>{"tv_cloud_refresh=good-refresh"}));
  EXPECT_EQ(applied.session.state, SessionState::SignedIn);
  BrokerSession next = applied.session;
  EXPECT_EQ(cookieHeader(next, kNow), std::optional<std::string>("tv_cloud_refresh=good-refresh"));

  ASSERT_EQ(applied.answer.persist.kind, JarPersistOp::Kind::Write);
  const auto& record = applied.answer.persist.record;
  EXPECT_LE(record.size(), vault::kMaxSecretBytes);
  EXPECT_EQ(record.view().find("planted"), std::string_view::npos);
  const auto read = readJarRecord(record, kNow);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(jarText(read->jar), jarText(applied.session.jar));
}

// 500 good cookies of the two names: one per name stays, the last of each,
// and the record still fits the store.
TEST(HostileCookies, FiveHundredCookiesOfTheSessionNamesLeaveOnePerName) {
  std::vector<std::string> headers;
  for (int i = 0; i < 500; ++i) {
    headers.push_back(std::string(i % 2 ? "tv_cloud_refresh" : "tv_cloud_access") + "=v" + std::to_string(i) +
                      std::string(4000, 'z') + kAttributes);
  }
  const Applied applied = signIn(headers);
  ASSERT_EQ(applied.session.jar.cookies.size(), 2u);
  EXPECT_EQ(applied.session.jar.cookies[0].value, "v498" + std::string(4000, 'z'));
  EXPECT_EQ(applied.session.jar.cookies[1].value, "v499" + std::string(4000, 'z'));
  EXPECT_LE(applied.answer.persist.record.size(), vault::kMaxSecretBytes);
  ASSERT_TRUE(readJarRecord(applied.answer.persist.record, kNow).has_value());
}

// Only the routes that hold the cookie authority may set cookies at all.
TEST(HostileCookies, AnAnswerOfAnotherRouteSetsNone) {
  const auto& routes = loadRouteContract().routes;
  const auto other = std::find_if(routes.begin(), routes.end(), [](const RouteRule& r) { return !r.cookie_authority; });
  ASSERT_NE(other, routes.end());
  BrokerSession session;
  session.jar.put(Cookie("tv_cloud_access", "kept", std::nullopt));
  const auto start = beginRequest(session, *other, other->method, other->pattern, std::nullopt);
  std::vector<http::Header> headers;
  headers.emplace_back("set-cookie", "tv_cloud_access=planted" + kAttributes);
  headers.emplace_back("set-cookie", "tv_cloud_refresh=planted" + kAttributes);
  (void)applyAnswerToSession(session, *other, other->method, start, 200, headers, protocol::Json::object(), kNow);
  EXPECT_EQ(jarText(session.jar), (std::vector<std::string>{"tv_cloud_access=kept"}));
}

}  // namespace
}  // namespace qb::cloud
