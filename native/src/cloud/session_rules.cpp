#include "cloud/session_rules.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <limits>

#include "http/in_flight.hpp"

namespace qb::cloud {
namespace {

constexpr std::int64_t kAccessLifetimeCap = 86400;
constexpr std::int64_t kRefreshLifetimeCap = 2592000;

bool isCookieName(std::string_view name) { return name == kAccessCookie || name == kRefreshCookie; }

bool isCookieValue(std::string_view value) {
  if (value.size() > kMaxCookieValueBytes) return false;
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x21 || byte > 0x7e || c == '"' || c == ',' || c == ';' || c == '\\') return false;
  }
  return true;
}

std::string_view trim(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// A decimal integer with an optional sign, within 64 bits.
std::optional<std::int64_t> signedInteger(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (fault != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::int64_t> earliestExpiry(const Jar& jar) {
  std::optional<std::int64_t> earliest;
  for (const auto& cookie : jar.cookies)
    if (cookie.expires_at && (!earliest || *cookie.expires_at < *earliest)) earliest = cookie.expires_at;
  return earliest;
}

std::string_view stateName(SessionState state) {
  switch (state) {
    case SessionState::SignedOut:
      return "signedOut";
    case SessionState::Provisional:
      return "provisional";
    case SessionState::SignedIn:
      return "signedIn";
  }
  return "signedOut";
}

std::string_view storageName(SessionStorage storage) {
  switch (storage) {
    case SessionStorage::Vault:
      return "vault";
    case SessionStorage::Memory:
      return "memory";
    case SessionStorage::None:
      return "none";
  }
  return "none";
}

protocol::Json optionalText(const std::optional<std::string>& text) {
  return text ? protocol::Json(*text) : protocol::Json(nullptr);
}

void signOut(BrokerSession& session) {
  session.state = SessionState::SignedOut;
  session.user_id.reset();
  session.expected_user_id.reset();
  session.remembered = false;
}

// The user id of a body {"user":{"id":<UUID>}}.
std::optional<std::string> bodyUserId(const protocol::Json& body) {
  if (!body.is_object()) return std::nullopt;
  const auto user = body.find("user");
  if (user == body.end() || !user->is_object()) return std::nullopt;
  const auto id = user->find("id");
  if (id == user->end() || !id->is_string() || !http::isRequestId(id->get_ref<const std::string&>())) return std::nullopt;
  return id->get<std::string>();
}

bool userExplicitlyAbsent(const protocol::Json& body) {
  if (!body.is_object()) return false;
  const auto user = body.find("user");
  return user != body.end() && user->is_null();
}

// The awaited user id of a pending sign-in answer.
std::optional<std::string> pendingSignIn(std::uint16_t status, const protocol::Json& body) {
  if (status != 503 || !body.is_object()) return std::nullopt;
  const auto code = body.find("code");
  if (code == body.end() || !code->is_string() || code->get_ref<const std::string&>() != "auth_session_pending")
    return std::nullopt;
  const auto expected = body.find("expectedUserId");
  if (expected == body.end() || !expected->is_string() || !http::isRequestId(expected->get_ref<const std::string&>()))
    return std::nullopt;
  return expected->get<std::string>();
}

void enterProvisional(BrokerSession& session, std::string expected, const RequestStart& start) {
  session.state = SessionState::Provisional;
  session.expected_user_id = std::move(expected);
  session.user_id.reset();
  session.remembered = start.sign_in ? start.remember : false;
}

// Wipes every string in a parsed value before it goes.
void wipeStrings(nlohmann::json& value) {
  if (value.is_string()) {
    vault::wipe(value.get_ref<std::string&>());
  } else if (value.is_array() || value.is_object()) {
    for (auto& item : value) wipeStrings(item);
  }
}

}  // namespace

Cookie::Cookie(Cookie&& other) noexcept
    : name(std::move(other.name)), value(std::move(other.value)), expires_at(other.expires_at) {
  vault::wipe(other.name);
  vault::wipe(other.value);
}

Cookie& Cookie::operator=(const Cookie& other) {
  if (this != &other) {
    vault::wipe(name);
    vault::wipe(value);
    name = other.name;
    value = other.value;
    expires_at = other.expires_at;
  }
  return *this;
}

Cookie& Cookie::operator=(Cookie&& other) noexcept {
  if (this != &other) {
    vault::wipe(name);
    vault::wipe(value);
    name = std::move(other.name);
    value = std::move(other.value);
    expires_at = other.expires_at;
    vault::wipe(other.name);
    vault::wipe(other.value);
  }
  return *this;
}

Cookie::~Cookie() {
  vault::wipe(name);
  vault::wipe(value);
}

const Cookie* Jar::find(std::string_view name) const {
  for (const auto& cookie : cookies)
    if (cookie.name == name) return &cookie;
  return nullptr;
}

void Jar::remove(std::string_view name) {
  std::erase_if(cookies, [name](const Cookie& cookie) { return cookie.name == name; });
}

void Jar::put(Cookie cookie) {
  remove(cookie.name);
  cookies.push_back(std::move(cookie));
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string secondsText(std::int64_t seconds) {
  // A stored expiry may lie anywhere in 64 bits, far past what the system
  // clock's nanoseconds hold: the range is checked on the seconds first.
  constexpr std::int64_t kFirst = -62167219200;  // 0000-01-01T00:00:00Z
  constexpr std::int64_t kLast = 253402300799;   // 9999-12-31T23:59:59Z
  if (seconds < kFirst || seconds > kLast) return {};
  using namespace std::chrono;
  const sys_seconds when{std::chrono::seconds(seconds)};
  const auto day = floor<days>(when);
  const year_month_day date{day};
  const hh_mm_ss time{when - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

protocol::Json writeCloudSession(const CloudSession& session) {
  protocol::Json out = protocol::Json::object();
  out["epoch"] = session.epoch;
  out["state"] = stateName(session.state);
  out["userId"] = optionalText(session.user_id);
  out["expectedUserId"] = optionalText(session.expected_user_id);
  out["remembered"] = session.remembered;
  out["storage"] = storageName(session.storage);
  out["jarExpiresAt"] = optionalText(session.jar_expires_at);
  out["busy"] = session.busy;
  if (session.stale_vault_record) {
    out["staleVaultRecord"] = *session.stale_vault_record == StaleRecord::Pending ? "pending" : "unprotected";
  }
  return out;
}

void pruneExpired(Jar& jar, std::int64_t now) {
  std::erase_if(jar.cookies, [now](const Cookie& cookie) { return cookie.expires_at && *cookie.expires_at <= now; });
}

CloudSession snapshotSession(BrokerSession& session, std::int64_t now) {
  pruneExpired(session.jar, now);
  if (session.jar.cookies.empty() && session.state != SessionState::SignedOut) {
    session.state = SessionState::SignedOut;
    session.expected_user_id.reset();
  }
  CloudSession out;
  out.epoch = session.epoch;
  out.state = session.state;
  out.user_id = session.user_id;
  out.expected_user_id = session.expected_user_id;
  out.remembered = session.remembered;
  out.storage = session.storage;
  if (const auto earliest = earliestExpiry(session.jar)) out.jar_expires_at = secondsText(*earliest);
  out.busy = session.busy;
  out.stale_vault_record = session.stale_vault_record;
  return out;
}

std::optional<std::string> cookieHeader(BrokerSession& session, std::int64_t now) {
  pruneExpired(session.jar, now);
  if (session.jar.cookies.empty()) return std::nullopt;
  std::size_t length = 0;
  for (const auto& cookie : session.jar.cookies) length += cookie.name.size() + 1 + cookie.value.size() + 2;
  std::string header;
  header.reserve(length);
  for (const auto& cookie : session.jar.cookies) {
    if (!header.empty()) header += "; ";
    header += cookie.name;
    header += '=';
    header += cookie.value;
  }
  return header;
}

void takeSetCookie(Jar& jar, std::string_view header, std::int64_t now) {
  const auto semicolon = header.find(';');
  const std::string_view pair = header.substr(0, semicolon);
  const auto equals = pair.find('=');
  if (equals == std::string_view::npos) return;
  const std::string_view name = trim(pair.substr(0, equals));
  const std::string_view value = trim(pair.substr(equals + 1));
  if (!isCookieName(name) || !isCookieValue(value)) return;

  std::optional<std::string> path;
  bool secure = false, http_only = false, domain = false;
  std::optional<std::int64_t> max_age;
  std::string_view rest = semicolon == std::string_view::npos ? std::string_view() : header.substr(semicolon + 1);
  while (semicolon != std::string_view::npos) {
    const auto next = rest.find(';');
    const std::string_view attribute = rest.substr(0, next);
    const auto split = attribute.find('=');
    const std::string key = lowerAscii(trim(attribute.substr(0, split)));
    const bool has_value = split != std::string_view::npos;
    const std::string_view attribute_value = has_value ? trim(attribute.substr(split + 1)) : std::string_view();
    if (key == "path") {
      path = has_value ? std::optional<std::string>(attribute_value) : std::nullopt;
    } else if (key == "secure") {
      secure = true;
    } else if (key == "httponly") {
      http_only = true;
    } else if (key == "domain") {
      domain = true;
    } else if (key == "max-age") {
      if (!has_value) return;  // bare: the whole header is ignored
      max_age = signedInteger(attribute_value);
      if (!max_age) return;
    }
    if (next == std::string_view::npos) break;
    rest.remove_prefix(next + 1);
  }
  if (path != "/api/cloud" || domain || !secure || !http_only) return;

  if ((max_age && *max_age <= 0) || value.empty()) {
    jar.remove(name);
    return;
  }
  std::optional<std::int64_t> expires;
  if (max_age) {
    const std::int64_t cap = name == kAccessCookie ? kAccessLifetimeCap : kRefreshLifetimeCap;
    expires = now + std::min(*max_age, cap);
  }
  jar.put(Cookie(std::string(name), std::string(value), expires));
}

RequestStart beginRequest(BrokerSession& session, const RouteRule& rule, std::string_view method,
                          std::string_view path, std::optional<bool> remember) {
  if (rule.cookie_authority && method != "GET") session.epoch += 1;
  RequestStart start;
  if (rule.cookie_authority && method == "POST" && (path == "/session" || path == "/register")) {
    start.sign_in = true;
    start.remember = remember.value_or(false);
  } else {
    start.remember = session.remembered;
  }
  session.busy = rule.cookie_authority;
  start.epoch = session.epoch;
  return start;
}

std::variant<AppliedAnswer, protocol::AppError> applyAnswerToSession(
    BrokerSession& session, const RouteRule& rule, std::string_view method, const RequestStart& start,
    std::uint16_t status, const std::vector<http::Header>& headers, const protocol::Json& body, std::int64_t now) {
  session.busy = false;
  if ((rule.session != RouteSession::None || rule.cookie_authority) && session.epoch != start.epoch)
    return protocol::AppError(protocol::ErrorCode::EpochSuperseded);
  AppliedAnswer out;
  if (!rule.cookie_authority) {
    out.snapshot = snapshotSession(session, now);
    return out;
  }

  for (const auto& header : headers)
    if (header.name == "set-cookie") takeSetCookie(session.jar, header.value, now);

  const auto pending = pendingSignIn(status, body);
  if (method == "DELETE") {
    session.jar.wipe();
    signOut(session);
  } else if (status < 200 || status > 299) {
    if (pending) enterProvisional(session, *pending, start);
  } else if (const auto id = bodyUserId(body)) {
    if (session.state == SessionState::Provisional &&
        (!session.expected_user_id || !equalsIgnoringCase(*session.expected_user_id, *id))) {
      session.jar.wipe();
      session.epoch += 1;
      signOut(session);
    } else {
      session.state = SessionState::SignedIn;
      session.user_id = *id;
      session.expected_user_id.reset();
      if (start.sign_in) session.remembered = start.remember;
    }
  } else if (userExplicitlyAbsent(body)) {
    if (session.state == SessionState::Provisional) {
      session.jar.wipe();
      session.epoch += 1;
    }
    signOut(session);
  } else if (pending) {
    enterProvisional(session, *pending, start);
  }
  if (session.jar.cookies.empty() && session.state != SessionState::SignedOut) signOut(session);

  if (session.remembered && session.state == SessionState::SignedIn && !session.jar.cookies.empty()) {
    out.persist.kind = JarPersistOp::Kind::Write;
    out.persist.record = writeJarRecord(session.user_id, session.jar, now);
    out.persist.epoch = session.epoch;
  } else if (session.persisted) {
    out.persist.kind = JarPersistOp::Kind::Remove;
    out.persist.epoch = session.epoch;
  } else {
    session.storage = session.jar.cookies.empty() ? SessionStorage::None : SessionStorage::Memory;
  }
  out.snapshot = snapshotSession(session, now);
  return out;
}

vault::SecretBytes writeJarRecord(const std::optional<std::string>& user_id, const Jar& jar, std::int64_t now) {
  // Written by hand into the one wiped buffer: names, values and the user
  // id hold only bytes that JSON text carries as they are.
  vault::SecretBytes out;
  std::size_t length = 96;
  for (const auto& cookie : jar.cookies) length += cookie.name.size() + cookie.value.size() + 64;
  out.reserve(length);
  out.append(R"({"version":1,"user_id":)");
  if (user_id) {
    out.append("\"");
    out.append(*user_id);
    out.append("\"");
  } else {
    out.append("null");
  }
  out.append(R"(,"saved_at":")");
  out.append(secondsText(now));
  out.append(R"(","jar":{"cookies":[)");
  bool first = true;
  for (const auto& cookie : jar.cookies) {
    if (!first) out.append(",");
    first = false;
    out.append(R"({"name":")");
    out.append(cookie.name);
    out.append(R"(","value":")");
    out.append(cookie.value);
    out.append(R"(","expires_at":)");
    out.append(cookie.expires_at ? std::to_string(*cookie.expires_at) : std::string("null"));
    out.append("}");
  }
  out.append("]}}");
  return out;
}

std::optional<JarRecord> readJarRecord(const vault::SecretBytes& bytes, std::int64_t now) {
  auto parsed = protocol::parseJsonText<nlohmann::json>(bytes.view(), protocol::RepeatedKeys::LastWins);
  if (!std::holds_alternative<nlohmann::json>(parsed)) return std::nullopt;
  nlohmann::json& root = std::get<nlohmann::json>(parsed);
  struct Wiped {
    nlohmann::json& value;
    ~Wiped() { wipeStrings(value); }
  } wiped{root};

  if (!root.is_object()) return std::nullopt;
  const auto version = root.find("version");
  if (version == root.end() || !version->is_number_integer() || version->get<std::int64_t>() != 1)
    return std::nullopt;
  const auto saved_at = root.find("saved_at");
  if (saved_at == root.end() || !saved_at->is_string()) return std::nullopt;
  JarRecord record;
  if (const auto user = root.find("user_id"); user != root.end() && !user->is_null()) {
    if (!user->is_string() || !http::isRequestId(user->get_ref<const std::string&>())) return std::nullopt;
    record.user_id = user->get<std::string>();
  }
  const auto jar = root.find("jar");
  if (jar == root.end() || !jar->is_object()) return std::nullopt;
  const auto cookies = jar->find("cookies");
  if (cookies == jar->end() || !cookies->is_array()) return std::nullopt;
  for (const auto& item : *cookies) {
    if (!item.is_object()) return std::nullopt;
    const auto name = item.find("name");
    const auto value = item.find("value");
    if (name == item.end() || value == item.end() || !name->is_string() || !value->is_string()) return std::nullopt;
    std::optional<std::int64_t> expires;
    if (const auto at = item.find("expires_at"); at != item.end() && !at->is_null()) {
      if (!at->is_number_integer()) return std::nullopt;
      if (at->is_number_unsigned() && at->get<std::uint64_t>() > std::numeric_limits<std::int64_t>::max())
        return std::nullopt;
      expires = at->get<std::int64_t>();
    }
    // A stored cookie meets the rules of one the service sets: anyone who
    // can write the store could otherwise put any bytes into a header.
    const auto& cookie_name = name->get_ref<const std::string&>();
    const auto& cookie_value = value->get_ref<const std::string&>();
    if (!isCookieName(cookie_name) || cookie_value.empty() || !isCookieValue(cookie_value)) continue;
    if (expires && *expires <= now) continue;
    record.jar.put(Cookie(cookie_name, cookie_value, expires));
  }
  return record;
}

bool installRestoredJar(BrokerSession& session, const std::optional<vault::SecretBytes>& bytes,
                        vault::Revocation revocation, std::int64_t now) {
  if (!session.untouched()) return false;
  switch (revocation) {
    case vault::Revocation::None:
      session.stale_vault_record.reset();
      break;
    case vault::Revocation::Pending:
      session.stale_vault_record = StaleRecord::Pending;
      break;
    case vault::Revocation::Unprotected:
      session.stale_vault_record = StaleRecord::Unprotected;
      break;
  }
  if (!bytes) return true;
  auto record = readJarRecord(*bytes, now);
  if (!record) return true;
  session.jar = std::move(record->jar);
  session.user_id = std::move(record->user_id);
  session.expected_user_id.reset();
  session.epoch = 1;
  session.remembered = true;
  session.persisted = true;
  session.storage = SessionStorage::Vault;
  session.state =
      session.user_id && !session.jar.cookies.empty() ? SessionState::SignedIn : SessionState::SignedOut;
  return true;
}

}  // namespace qb::cloud
