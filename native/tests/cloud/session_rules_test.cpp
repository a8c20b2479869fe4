/*
 * Drives the rules by which answers, time and stored records change a BrokerSession. beginRequest
 * returns a start value carrying the request's epoch; applyAnswerToSession takes it back with the
 * status, headers and body, then updates cookies and state and says what to persist. The persisted
 * text has the form that installRestoredJar takes in for an untouched session. Time is passed in
 * as seconds, so results do not depend on when the tests run.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "cloud/session_rules.hpp"

namespace qb::cloud {
namespace {

// Seconds since 1970. Expected expiries are worked out as offsets from this moment.
constexpr std::int64_t kNow = 1800000000;
// The letters in this id matter: the capitals case needs an upper-cased copy that differs from it.
constexpr const char* kUser = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr const char* kOther = "7c9e6679-7425-40de-944b-e07fc1f90ae7";

// The route must exist in the table. The reference leads into the shared table, so it outlives the
// call.
const RouteRule& rule(std::string_view method, std::string_view path) {
  const RouteRule* found = matchRoute(loadRouteContract(), method, path);
  EXPECT_NE(found, nullptr) << method << " " << path;
  return *found;
}

// Writes each cookie as name=value@expiry in jar order, with the expiry relative to kNow. A cookie
// expiring at kNow + 60 ends in "@60", one without expiry in "@null".
std::vector<std::string> jarText(const Jar& jar) {
  std::vector<std::string> out;
  for (const auto& c : jar.cookies)
    out.push_back(c.name + "=" + c.value + "@" + (c.expires_at ? std::to_string(*c.expires_at - kNow) : "null"));
  return out;
}

TEST(CloudCookieIntake, KeepsOnlyWellFormedSessionCookies) {
  // The attributes a session cookie has to carry; the cases below leave out or change one at a
  // time.
  const std::string attrs = "; Path=/api/cloud; Secure; HttpOnly";
  struct Case {
    std::string header;
    std::vector<std::string> jar;  // after the header, starting from access=old without expiry
  };
  // A header replaces the old cookie, removes it (empty list) or is ignored (old@null stays).
  // Max-Age is capped per cookie: 90000 becomes 86400 for access, 9000000 becomes 2592000 for
  // refresh. Zero, a negative age or an empty value removes the cookie, while an unreadable age
  // discards the whole header rather than just the attribute. Attribute names ignore case, cookie
  // names do not, and the last of two Path attributes counts.
  const std::vector<Case> cases = {
      {"tv_cloud_access=new" + attrs + "; Max-Age=90000", {"tv_cloud_access=new@86400"}},
      {"tv_cloud_refresh=r" + attrs + "; Max-Age=9000000", {"tv_cloud_access=old@null", "tv_cloud_refresh=r@2592000"}},
      {"tv_cloud_access=new" + attrs, {"tv_cloud_access=new@null"}},
      {" tv_cloud_access = new ; path=/api/cloud;SECURE;httponly;max-age=+60", {"tv_cloud_access=new@60"}},
      {"tv_cloud_access=new" + attrs + "; Max-Age=0", {}},
      {"tv_cloud_access=new" + attrs + "; Max-Age=-1", {}},
      {"tv_cloud_access=" + attrs, {}},
      {"tv_cloud_access=new" + attrs + "; Max-Age=1.5", {"tv_cloud_access=old@null"}},
      {"tv_cloud_access=new" + attrs + "; Max-Age", {"tv_cloud_access=old@null"}},
      {"tv_cloud_access=new" + attrs + "; Max-Age=99999999999999999999", {"tv_cloud_access=old@null"}},
      {"tv_cloud_access=new; Path=/api; Secure; HttpOnly", {"tv_cloud_access=old@null"}},
      {"tv_cloud_access=new; Path=/api/cloud/; Secure; HttpOnly", {"tv_cloud_access=old@null"}},
      {"tv_cloud_access=new; Secure; HttpOnly", {"tv_cloud_access=old@null"}},
      {"tv_cloud_access=new" + attrs + "; Domain=cloud.test", {"tv_cloud_access=old@null"}},
      {"tv_cloud_access=new; Path=/api/cloud; HttpOnly", {"tv_cloud_access=old@null"}},
      {"tv_cloud_access=new; Path=/api/cloud; Secure", {"tv_cloud_access=old@null"}},
      {"other=new" + attrs, {"tv_cloud_access=old@null"}},
      {"TV_CLOUD_ACCESS=new" + attrs, {"tv_cloud_access=old@null"}},
      {"tv_cloud_access=a\"b" + attrs, {"tv_cloud_access=old@null"}},
      {"tv_cloud_access=a\\b" + attrs, {"tv_cloud_access=old@null"}},
      {"tv_cloud_access=" + std::string(8193, 'x') + attrs, {"tv_cloud_access=old@null"}},
      {"tv_cloud_access" + attrs, {"tv_cloud_access=old@null"}},
      {"tv_cloud_access=new; Path=/x; Path=/api/cloud; Secure; HttpOnly", {"tv_cloud_access=new@null"}},
  };
  for (const auto& c : cases) {
    Jar jar;
    // Starting with an old cookie makes a refused header, which leaves it, look different from a
    // deletion, which empties the jar.
    jar.put(Cookie("tv_cloud_access", "old", std::nullopt));
    takeSetCookie(jar, c.header, kNow);
    EXPECT_EQ(jarText(jar), c.jar) << c.header;
  }
  Jar big;
  // The length limit is inclusive: a value of 8192 characters is stored, while the 8193 in the
  // cases above are refused.
  takeSetCookie(big, "tv_cloud_access=" + std::string(8192, 'x') + attrs, kNow);
  EXPECT_EQ(big.cookies.size(), 1u);
}

struct Answer {
  std::uint16_t status;
  const char* body;
  std::vector<std::string> cookies;
};

TEST(CloudSessionTransitions, FollowTheAnswerCasesInOrder) {
  const std::string set = "tv_cloud_access=a; Path=/api/cloud; Secure; HttpOnly; Max-Age=600";
  const std::string pending = std::string(R"({"code":"auth_session_pending","expectedUserId":")") + kUser + "\"}";
  const std::string user = std::string(R"({"user":{"id":")") + kUser + R"(","email":"a@b.c"},"organizations":[]})";
  std::string upper = kUser;
  // The cast to unsigned char is needed because toupper is undefined for negative char values.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string user_upper = std::string(R"({"user":{"id":")") + upper + "\"}}";
  const std::string other = std::string(R"({"user":{"id":")") + kOther + "\"}}";
  // The user_id, epoch_raise and jar_empty fields describe the session after the answer. The jar
  // starts with a refresh cookie, so jar_empty tells whether it was wiped.
  struct Case {
    const char* name;
    SessionState from;
    std::string method, path;
    std::uint16_t status;
    std::string body;
    bool sets_cookie;
    SessionState to;
    std::optional<std::string> user_id;
    std::uint64_t epoch_raise;  // beyond the request's own
    bool jar_empty;
  };
  // The pending code counts only with status 503; the same body under 401 leaves the session
  // signed out. Ids are compared without regard to case, but the spelling the service sent is
  // kept. While provisional, a different or null user empties the jar and raises the epoch by one;
  // a null user while signed in ends the sign-in but leaves jar and epoch alone. DELETE empties
  // the jar even on a 500 that also sets a cookie.
  const std::vector<Case> cases = {
      {"503 pending", SessionState::SignedOut, "POST", "/session", 503, pending, true, SessionState::Provisional,
       std::nullopt, 0, false},
      {"401 pending code", SessionState::SignedOut, "POST", "/session", 401, pending, true, SessionState::SignedOut,
       std::nullopt, 0, false},
      {"expected id in capitals", SessionState::Provisional, "GET", "/session", 200, user_upper, false,
       SessionState::SignedIn, upper, 0, false},
      {"another id while provisional", SessionState::Provisional, "GET", "/session", 200, other, false,
       SessionState::SignedOut, std::nullopt, 1, true},
      {"user null while provisional", SessionState::Provisional, "GET", "/session", 200, R"({"user":null})", false,
       SessionState::SignedOut, std::nullopt, 1, true},
      {"user null while signed in", SessionState::SignedIn, "GET", "/session", 200, R"({"user":null})", false,
       SessionState::SignedOut, std::nullopt, 0, false},
      {"DELETE with 500", SessionState::SignedIn, "DELETE", "/session", 500, R"({"code":"x"})", true,
       SessionState::SignedOut, std::nullopt, 0, true},
      {"sign in", SessionState::SignedOut, "POST", "/session", 200, user, true, SessionState::SignedIn, kUser, 0,
       false},
  };
  for (const auto& c : cases) {
    BrokerSession session;
    session.jar.put(Cookie("tv_cloud_refresh", "r", std::nullopt));
    session.state = c.from;
    // Each starting state needs its matching id: a provisional session knows whom it expects, a
    // signed-in one who it is.
    if (c.from == SessionState::Provisional) session.expected_user_id = kUser;
    if (c.from == SessionState::SignedIn) session.user_id = kUser;
    const RouteRule& r = rule(c.method, c.path);
    // Must run before the answer is applied. start.epoch is the baseline for the epoch check
    // below, so a raise made by beginRequest itself is not counted in epoch_raise.
    const auto start = beginRequest(session, r, c.method, c.path, false);
    std::vector<http::Header> headers;
    if (c.sets_cookie) headers.emplace_back("set-cookie", set);
    auto applied = applyAnswerToSession(session, r, c.method, start, c.status, headers,
                                        protocol::Json::parse(c.body), kNow);
    ASSERT_TRUE(std::holds_alternative<AppliedAnswer>(applied)) << c.name;
    EXPECT_EQ(session.state, c.to) << c.name;
    EXPECT_EQ(session.user_id, c.user_id) << c.name;
    EXPECT_EQ(session.epoch, start.epoch + c.epoch_raise) << c.name;
    EXPECT_EQ(session.jar.cookies.empty(), c.jar_empty) << c.name;
    // Whatever the outcome, an answer ends the request and has to release the busy flag.
    EXPECT_FALSE(session.busy) << c.name;
  }
}

TEST(CloudSessionTransitions, AnAnswerOfAnEarlierEpochChangesNothingButBusy) {
  BrokerSession session;
  const RouteRule& r = rule("POST", "/session");
  const auto start = beginRequest(session, r, "POST", "/session", true);
  EXPECT_TRUE(session.busy);
  // start still holds the earlier epoch, so the answer below no longer belongs to the session.
  session.epoch += 1;  // a forget in between
  std::vector<http::Header> headers;
  // Cookie, status and body would together make a complete sign-in, so the epoch alone is the
  // reason for refusing them.
  headers.emplace_back("set-cookie", "tv_cloud_access=a; Path=/api/cloud; Secure; HttpOnly");
  auto applied = applyAnswerToSession(session, r, "POST", start, 200,
                                      headers, protocol::Json::parse(std::string(R"({"user":{"id":")") + kUser + "\"}}"), kNow);
  ASSERT_TRUE(std::holds_alternative<protocol::AppError>(applied));
  EXPECT_EQ(std::get<protocol::AppError>(applied).code, protocol::ErrorCode::EpochSuperseded);
  EXPECT_TRUE(session.jar.cookies.empty());
  // The flag is cleared even for a superseded answer; otherwise the session would go on showing as
  // busy after its request had ended.
  EXPECT_FALSE(session.busy);
}

TEST(CloudSessionSnapshot, TheOnlyCookieExpiringSignsOutButKeepsTheUserId) {
  BrokerSession session;
  session.state = SessionState::SignedIn;
  session.user_id = kUser;
  // Expires ten seconds after kNow, so the same session can be looked at on both sides of the
  // limit by passing a different time.
  session.jar.put(Cookie("tv_cloud_access", "a", kNow + 10));
  const auto before = snapshotSession(session, kNow);
  EXPECT_EQ(before.jar_expires_at, secondsText(kNow + 10));
  EXPECT_EQ(cookieHeader(session, kNow), std::optional<std::string>("tv_cloud_access=a"));
  // Expiry is inclusive: at exactly kNow + 10 the cookie no longer counts. With no cookie left the
  // header is nullopt, not an empty string.
  const auto after = snapshotSession(session, kNow + 10);
  EXPECT_EQ(after.state, SessionState::SignedOut);
  EXPECT_EQ(after.user_id, std::optional<std::string>(kUser));
  EXPECT_EQ(after.expected_user_id, std::nullopt);
  EXPECT_EQ(after.jar_expires_at, std::nullopt);
  EXPECT_EQ(cookieHeader(session, kNow + 10), std::nullopt);
}

// A restored expiry may be far beyond what a clock's nanoseconds hold.
TEST(CloudSessionSnapshot, ShowsAFarExpiryAsItsTextAndOnePastTheYear9999AsEmpty) {
  // Signed 64-bit nanoseconds reach about 9.2 billion seconds past 1970, so even the first case
  // lies beyond them. The last second of the year 9999 still has a text; one second more gives an
  // empty string. That differs from nullopt, which stands for no expiry at all.
  const struct {
    std::int64_t expires_at;
    const char* shown;
  } cases[] = {
      {10000000000, "2286-11-20T17:46:40Z"},
      {253402300799, "9999-12-31T23:59:59Z"},
      {253402300800, ""},
      {std::numeric_limits<std::int64_t>::max(), ""},
  };
  for (const auto& c : cases) {
    BrokerSession session;
    session.jar.put(Cookie("tv_cloud_access", "a", c.expires_at));
    EXPECT_EQ(snapshotSession(session, kNow).jar_expires_at, std::optional<std::string>(c.shown)) << c.expires_at;
  }
  EXPECT_EQ(secondsText(0), "1970-01-01T00:00:00Z");
  // Times before 1970 have to round down: -1 belongs to the last second of the previous day, where
  // division that truncates would put it on day zero.
  EXPECT_EQ(secondsText(-1), "1969-12-31T23:59:59Z");
}

TEST(CloudSessionPersistence, ARememberedSignInWritesARecordThatReadsBack) {
  BrokerSession session;
  const RouteRule& r = rule("POST", "/session");
  const auto start = beginRequest(session, r, "POST", "/session", true);
  std::vector<http::Header> headers;
  // One cookie with Max-Age and one without, so the record shows both a number and null under
  // expires_at.
  headers.emplace_back("set-cookie", "tv_cloud_access=a1; Path=/api/cloud; Secure; HttpOnly; Max-Age=60");
  headers.emplace_back("set-cookie", "tv_cloud_refresh=r1; Path=/api/cloud; Secure; HttpOnly");
  auto applied = std::get<AppliedAnswer>(applyAnswerToSession(
      session, r, "POST", start, 200, headers, protocol::Json::parse(std::string(R"({"user":{"id":")") + kUser + "\"}}"),
      kNow));
  ASSERT_EQ(applied.persist.kind, JarPersistOp::Kind::Write);
  EXPECT_EQ(applied.persist.epoch, 2u);
  // Compares the whole text, so field order and names are pinned as well. The relative Max-Age=60
  // is stored as the absolute second 1800000060, which keeps its meaning however much later the
  // record is read.
  EXPECT_EQ(applied.persist.record.view(),
            std::string(R"({"version":1,"user_id":")") + kUser + R"(","saved_at":")" + secondsText(kNow) +
                R"(","jar":{"cookies":[{"name":"tv_cloud_access","value":"a1","expires_at":)" +
                std::to_string(kNow + 60) + R"(},{"name":"tv_cloud_refresh","value":"r1","expires_at":null}]}})");
  // Reading back at the same kNow keeps both cookies; the first would be dropped from sixty
  // seconds later on.
  const auto record = readJarRecord(applied.persist.record, kNow);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->user_id, std::optional<std::string>(kUser));
  EXPECT_THAT(jarText(record->jar), ::testing::ElementsAre("tv_cloud_access=a1@60", "tv_cloud_refresh=r1@null"));

  // Not remembered: nothing to write, the cookies live in memory.
  BrokerSession plain;
  // Leaving the remember choice out has the same effect on storage as declining it.
  const auto s2 = beginRequest(plain, r, "POST", "/session", std::nullopt);
  auto kept = std::get<AppliedAnswer>(applyAnswerToSession(
      plain, r, "POST", s2, 200, headers, protocol::Json::parse(std::string(R"({"user":{"id":")") + kUser + "\"}}"), kNow));
  EXPECT_EQ(kept.persist.kind, JarPersistOp::Kind::Nothing);
  EXPECT_EQ(kept.snapshot.storage, SessionStorage::Memory);
}

TEST(CloudSessionRestore, TamperedRecordsInstallNothingBad) {
  // Both arguments are pasted in as raw JSON, so the caller supplies the quotes and can pass
  // values of the wrong form.
  const auto record = [](const std::string& user, const std::string& cookies) {
    return vault::SecretBytes(R"({"version":1,"user_id":)" + user + R"(,"saved_at":"x","jar":{"cookies":[)" + cookies +
                              "]}}");
  };
  const std::string uuid = std::string("\"") + kUser + "\"";
  const std::string good = R"({"name":"tv_cloud_refresh","value":"r"})";
  struct Case {
    const char* name;
    vault::SecretBytes bytes;
    SessionState state;
    std::vector<std::string> jar;
  };
  std::vector<Case> cases;
  cases.push_back({"good", record(uuid, good), SessionState::SignedIn, {"tv_cloud_refresh=r@null"}});
  // The raw string holds JSON escapes, which parsing turns into a real carriage return and line
  // feed. Sent on in a Cookie header, they would end the line and start another header. Only this
  // cookie is dropped; the good one beside it is still installed.
  cases.push_back({"CR/LF value", record(uuid, R"({"name":"tv_cloud_access","value":"a\r\nX-Evil: 1"},)" + good),
                   SessionState::SignedIn, {"tv_cloud_refresh=r@null"}});
  // With its only cookie dropped the record has nothing to sign in with, so the valid user id
  // alone does not make the session signed in.
  cases.push_back({"foreign name", record(uuid, R"({"name":"session","value":"a"})"), SessionState::SignedOut, {}});
  // The later of two cookies with the same name replaces the earlier one, leaving a single entry.
  cases.push_back({"repeated name", record(uuid, good + "," + R"({"name":"tv_cloud_refresh","value":"s"})"),
                   SessionState::SignedIn, {"tv_cloud_refresh=s@null"}});
  // 9000 is above the 8192 characters that the Set-Cookie intake accepts for a value.
  cases.push_back({"9000 bytes",
                   record(uuid, R"({"name":"tv_cloud_access","value":")" + std::string(9000, 'x') + "\"}," + good),
                   SessionState::SignedIn, {"tv_cloud_refresh=r@null"}});
  // An expiry equal to kNow already counts as past, as it does in snapshots.
  cases.push_back({"expired", record(uuid, R"({"name":"tv_cloud_access","value":"a","expires_at":)" +
                                               std::to_string(kNow) + "}," + good),
                   SessionState::SignedIn, {"tv_cloud_refresh=r@null"}});
  // A fault in the record itself, unlike one in a single cookie, discards everything: here the
  // good cookie is not installed either.
  cases.push_back({"user id not a UUID", record(R"("admin")", good), SessionState::SignedOut, {}});
  cases.push_back({"version 2", vault::SecretBytes(std::string_view(R"({"version":2,"saved_at":"x","jar":{"cookies":[]}})")),
                   SessionState::SignedOut, {}});
  cases.push_back({"not JSON", vault::SecretBytes(std::string_view("tv_cloud_access=a")), SessionState::SignedOut, {}});
  for (const auto& c : cases) {
    BrokerSession session;
    // The result does not tell whether anything was installed: it is true even for text that is
    // not JSON, as long as the session was untouched.
    EXPECT_TRUE(installRestoredJar(session, c.bytes, vault::Revocation::None, kNow)) << c.name;
    EXPECT_EQ(session.state, c.state) << c.name;
    EXPECT_EQ(jarText(session.jar), c.jar) << c.name;
  }
  // Only an untouched session takes a record.
  BrokerSession touched;
  // A changed epoch is enough to count as touched, even with an empty jar and no user.
  touched.epoch = 2;
  EXPECT_FALSE(installRestoredJar(touched, record(uuid, good), vault::Revocation::Pending, kNow));
  EXPECT_TRUE(touched.jar.cookies.empty());
  // A refused restore leaves no trace, so the pending revocation passed in is not noted on the
  // session either.
  EXPECT_EQ(touched.stale_vault_record, std::nullopt);
}

}  // namespace
}  // namespace qb::cloud
