/*
 * Serves a make-believe cloud API under /api/cloud from inside the test program, keeping its
 * users, sessions, spaces and share links in memory. Each request first passes takeHostility,
 * which checks its cookies and may pick a deliberately malformed answer; otherwise handle checks
 * the headers and replies from a script or through route. The state is guarded by mutex_: handle
 * holds it while routing, and helpers such as signIn, refuse, newId and spaceOf rely on their
 * caller holding it. Tests arrange holds, scripts and hostile answers before the request they are
 * meant for, and read the recorded requests and violations afterwards.
 */
#include "support/fake_cloud.hpp"

#include <httplib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>
#include <thread>

namespace qb::testing {
namespace {

// Stripped from request paths before matching, so /api/cloud/share is handled as /share; the paths
// given to holdNext, scriptNext and hostileNext must leave it out too.
constexpr std::string_view kBase = "/api/cloud";
// Cookie lifetimes in seconds, one hour and thirty days, meant for the client: route looks a
// session up by its token and does not consider its age.
constexpr int kAccessAge = 3600;
constexpr int kRefreshAge = 2592000;

// An empty value with a max_age of 0 makes the client drop the cookie, which is how signing out
// clears both.
std::string setCookie(const std::string& name, const std::string& value, int max_age) {
  return name + "=" + value + "; Path=/api/cloud; Secure; HttpOnly; SameSite=Strict; Max-Age=" +
         std::to_string(max_age);
}

// An empty body becomes JSON null, while malformed text becomes a discarded value instead of an
// exception, so route can tell the two apart and refuse the second.
nlohmann::json parsedBody(const httplib::Request& request) {
  if (request.body.empty()) return nullptr;
  return nlohmann::json::parse(request.body, nullptr, false);
}

FakeCloudService::Reply error(int status, const std::string& code, std::optional<int> retry_after = std::nullopt) {
  FakeCloudService::Reply reply{status, {{"code", code}}, {}};
  if (retry_after) {
    reply.body["retryAfterSeconds"] = *retry_after;
    reply.headers.emplace_back("Retry-After", std::to_string(*retry_after));
  }
  return reply;
}

// Names the routes that must carry x-organization-id; handle refuses the header on other routes as
// well as its absence here. The prefix tests take in subpaths such as /workspace/status.
bool isOrganizationRoute(const std::string& path) {
  return path == "/members" || path.starts_with("/workspace") || path.starts_with("/history") ||
         path.starts_with("/share");
}

// Route asks this after trying the public routes, so false there means a known path with an
// unsupported method: GET /register gets 404, not the 401 that a session route gives without a
// session.
bool needsSession(const std::string& method, const std::string& path) {
  if (path == "/config" || path == "/capabilities" || path == "/register" || path == "/password/recover" ||
      path == "/email/resend")
    return false;
  if (path == "/session") return false;  // each method decides
  (void)method;
  return true;
}

}  // namespace

FakeCloudService::FakeCloudService() {
  const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
    // Runs ahead of handle for each request, so the cookie check also covers requests that get an
    // ordinary answer. answerHostile then decides whether handle runs at all.
    if (const auto hostility = takeHostility(request)) return answerHostile(*hostility, request, response);
    Reply reply = handle(request);
    response.status = reply.status;
    // The headers are a multimap, and emplace adds without replacing, so the two Set-Cookie
    // headers of a sign-in both go out.
    for (const auto& [name, value] : reply.headers) response.headers.emplace(name, value);
    if (reply.cut) {
      // Headers go out, then the body is refused: the connection ends mid-answer.
      response.set_content_provider(64, "application/json", [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
      return;
    }
    // A null body sends no content at all, as when /workspace/export is asked of a space that has
    // no saved version.
    if (!reply.body.is_null()) {
      response.set_content(reply.body.dump(), "application/json");
    }
  };
  const std::string every = std::string(kBase) + "/.*";
  server_.server().Get(every, handler);
  server_.server().Post(every, handler);
  server_.server().Put(every, handler);
  server_.server().Patch(every, handler);
  server_.server().Delete(every, handler);
  // 8 MiB, twice the maxWorkspaceBytes that /config announces, leaves room for a full-sized
  // document and the JSON around it.
  server_.server().set_payload_max_length(8 * 1024 * 1024);
  server_.start();
}

std::vector<std::uint64_t> FakeCloudService::expectedVersions() const {
  std::lock_guard lock(mutex_);
  return expected_versions_;
}

std::vector<std::string> FakeCloudService::violations() const {
  std::lock_guard lock(mutex_);
  return violations_;
}

// Gives predictable ids in UUID form: with the counter at 1 the result is
// 0000c10d-0000-4000-8000-000000000001. That is 36 characters and a terminator, which fits the
// buffer. newToken draws on the same counter, so ids need not be consecutive.
std::string FakeCloudService::newId() {
  char text[40];
  ++counter_;
  std::snprintf(text, sizeof text, "%08llx-0000-4000-8000-%012llx", static_cast<unsigned long long>(0xc10dull),
                static_cast<unsigned long long>(counter_));
  return text;
}

// By default tokens are predictable and unique through the counter: n = 2 gives tok2x15838. With
// random secrets on, each token is also noted in handed_out_, so a test can search for it later.
std::string FakeCloudService::newToken() {
  if (random_secrets_) {
    handed_out_.push_back(randomText("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_", 40));
    return handed_out_.back();
  }
  const std::uint64_t n = ++counter_;
  return "tok" + std::to_string(n) + "x" + std::to_string(n * 7919);
}

FakeCloudService::User FakeCloudService::addUser(std::string email, std::string password) {
  std::lock_guard lock(mutex_);
  // The first user gets a fixed id that tests can rely on, and later ones a fresh id; /register
  // follows the same rule.
  User user{users_.empty() ? std::string("0f8fad5b-d9cb-469f-a165-70867728950e") : newId(), std::move(email),
            std::move(password)};
  users_.push_back(user);
  Space space{newId(), user.email + " personal", user.id, {}, {}, {}};
  spaces_.emplace(space.id, std::move(space));
  return user;
}

// Affects later POST /session sign-ins. Existing sessions keep their state, and /register signs in
// as confirmed regardless.
void FakeCloudService::setPendingSignIn(bool pending) {
  std::lock_guard lock(mutex_);
  pending_sign_in_ = pending;
}

void FakeCloudService::confirmPending() {
  std::lock_guard lock(mutex_);
  // Confirms the sessions that exist now but leaves pending_sign_in_ alone, so the next sign-in
  // may be pending again.
  for (auto& [token, session] : sessions_) session.pending = false;
}

// Order of use: holdNext, then the request on another thread, then waitHeld, then releaseHeld.
// Both flags are reset here so that an earlier release cannot let the new request through.
void FakeCloudService::holdNext(std::string method, std::string path) {
  std::lock_guard lock(mutex_);
  hold_ = std::make_pair(std::move(method), std::move(path));
  holding_ = false;
  release_ = false;
}

bool FakeCloudService::waitHeld(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // Waiting gives up mutex_, which handle needs in order to set holding_. The result is false if
  // no matching request arrived within the limit.
  return held_changed_.wait_for(lock, limit, [this] { return holding_; });
}

void FakeCloudService::releaseHeld() {
  std::lock_guard lock(mutex_);
  // The flag stays set, so a release that comes before the request has reached its wait is not
  // lost.
  release_ = true;
  held_changed_.notify_all();
}

void FakeCloudService::scriptNext(std::string method, std::string path, Reply reply) {
  std::lock_guard lock(mutex_);
  // One reply is kept per method and path, and a second call before it is used replaces the first.
  // handle removes it once served.
  scripted_[{std::move(method), std::move(path)}] = std::move(reply);
}

std::optional<std::string> FakeCloudService::userOfAccessCookie(const std::string& value) const {
  std::lock_guard lock(mutex_);
  const auto found = sessions_.find(value);
  // A pending session counts as found; its user id is returned just as for a confirmed one.
  if (found == sessions_.end()) return std::nullopt;
  return found->second.user_id;
}

// ---------------------------------------------------------------- changes made on the service's side

std::optional<std::uint64_t> FakeCloudService::reviseStoredCopy(const std::string& email, const std::string& project_name) {
  // Plays the part of another device saving the workspace: it renames the active project in a copy
  // of the latest document and appends that as a new version. An unknown email, a space without
  // versions or a document without a matching project yields nullopt and stores nothing.
  std::lock_guard lock(mutex_);
  std::string user_id;
  for (const auto& user : users_)
    if (user.email == email) user_id = user.id;
  for (auto& [id, space] : spaces_) {
    if (user_id.empty() || space.owner != user_id || space.versions.empty()) continue;
    // Works on a copy, so the earlier version in the history keeps its old project name.
    nlohmann::json document = space.versions.back().workspace;
    auto& workspace = document["data"]["workspace"];
    if (!workspace.is_object() || !workspace["projects"].is_array()) return std::nullopt;
    bool renamed = false;
    for (auto& project : workspace["projects"]) {
      if (project.is_object() && project["id"] == workspace["activeId"]) {
        project["name"] = project_name;
        renamed = true;
      }
    }
    if (!renamed) return std::nullopt;
    // Moving the version on makes a client that still expects the old number get a 409 at its next
    // PUT.
    const std::uint64_t version = space.versions.back().version + 1;
    // The version's last digit becomes the seconds, keeping the stamp well formed: version 12 is
    // stamped 00:00:02.
    space.versions.push_back({version, std::move(document), "2026-01-02T00:00:0" + std::to_string(version % 10) + "Z"});
    return version;
  }
  return std::nullopt;
}

// Splits the header at "; " and compares whole names, so a name that merely starts the same does
// not match. In "a=1; b=2" the first pair ends at 3 and the next starts at 5. The value runs from
// the first '=', so further '=' signs stay in it.
std::optional<std::string> FakeCloudService::cookie(const httplib::Request& request, const std::string& name) const {
  const std::string header = request.get_header_value("Cookie");
  std::size_t at = 0;
  while (at < header.size()) {
    auto end = header.find("; ", at);
    if (end == std::string::npos) end = header.size();
    const std::string pair = header.substr(at, end - at);
    const auto equals = pair.find('=');
    if (equals != std::string::npos && pair.substr(0, equals) == name) return pair.substr(equals + 1);
    at = end + 2;
  }
  return std::nullopt;
}

// For requests that break the protocol itself: besides the 400, the text is kept for violations(),
// which plain error() answers do not do. It takes no lock, since its callers already hold mutex_.
FakeCloudService::Reply FakeCloudService::refuse(std::string violation) {
  violations_.push_back(violation);
  return error(400, "bad_request");
}

nlohmann::json FakeCloudService::sessionBody(const std::string& user_id) const {
  for (const auto& user : users_) {
    if (user.id != user_id) continue;
    nlohmann::json organizations = nlohmann::json::array();
    for (const auto& [id, space] : spaces_)
      if (space.owner == user_id) organizations.push_back({{"id", id}, {"name", space.name}, {"role", "owner"}});
    return {{"user", {{"id", user.id}, {"email", user.email}}}, {"organizations", organizations}};
  }
  // Reached for an id that belongs to no user, such as the empty one route passes when there is no
  // session: the signed-out body with a null user.
  return {{"user", nullptr}, {"organizations", nlohmann::json::array()}};
}

// Null stands for both an unknown space and one owned by someone else, so route answers 403 to
// either without telling them apart. Use the pointer only while mutex_ is held.
FakeCloudService::Space* FakeCloudService::spaceOf(const std::string& user_id, const std::string& organization) {
  const auto found = spaces_.find(organization);
  if (found == spaces_.end() || found->second.owner != user_id) return nullptr;
  return &found->second;
}

// Stores the session and sends both cookies even when the status is 503. A pending client can
// therefore keep asking GET /session with its cookie until confirmPending turns the answer into a
// 200.
FakeCloudService::Reply FakeCloudService::signIn(const User& user, bool pending) {
  const std::string access = newToken();
  const std::string refresh = newToken();
  sessions_[access] = Session{user.id, pending};
  refresh_[refresh] = access;
  Reply reply = pending ? Reply{503, {{"code", "auth_session_pending"}, {"expectedUserId", user.id}}, {}}
                        : Reply{200, sessionBody(user.id), {}};
  reply.headers.emplace_back("Set-Cookie", setCookie("tv_cloud_access", access, kAccessAge));
  reply.headers.emplace_back("Set-Cookie", setCookie("tv_cloud_refresh", refresh, kRefreshAge));
  return reply;
}

FakeCloudService::Reply FakeCloudService::handle(const httplib::Request& request) {
  std::unique_lock lock(mutex_);
  const std::string path = request.path.substr(kBase.size());
  if (hold_ && hold_->first == request.method && hold_->second == path) {
    // Cleared before waiting, so a second request to the same route passes while this one is held.
    hold_.reset();
    holding_ = true;
    held_changed_.notify_all();
    // The wait releases mutex_, letting the test call waitHeld and releaseHeld and other requests
    // change the state. Nothing read from the state before this point is used after it.
    held_changed_.wait(lock, [this] { return release_; });
    holding_ = false;
  }
  // These checks run before scripted replies, so a scripted request must still carry correct
  // headers. The first check to fail decides the recorded violation, and a script is not used up
  // by a refused request.
  if (request.get_header_value("Origin") != origin()) return refuse(request.method + " " + path + ": origin");
  if (request.get_header_value("x-quillabrandt-protocol") != "2")
    return refuse(request.method + " " + path + ": protocol");
  if (request.get_header_value("Accept") != "application/json") return refuse(request.method + " " + path + ": accept");
  // Comparing the two booleans catches both mistakes: the header missing on an organization route,
  // and the header sent where it does not belong.
  if (isOrganizationRoute(path) != request.has_header("x-organization-id"))
    return refuse(request.method + " " + path + ": organization header");
  if (!request.body.empty() && request.get_header_value("Content-Type") != "application/json")
    return refuse(request.method + " " + path + ": content type");
  if (const auto scripted = scripted_.find({request.method, path}); scripted != scripted_.end()) {
    Reply reply = std::move(scripted->second);
    scripted_.erase(scripted);
    return reply;
  }
  return route(request.method, path, request, lock);
}

// The unnamed lock parameter shows that the caller holds mutex_; taking it again in here would
// deadlock. Branches are tried in order: public routes, then those needing a confirmed session,
// then those needing a space the user owns.
FakeCloudService::Reply FakeCloudService::route(const std::string& method, const std::string& path,
                                                const httplib::Request& request, std::unique_lock<std::mutex>&) {
  const nlohmann::json body = parsedBody(request);
  if (body.is_discarded()) return refuse(method + " " + path + ": body is not JSON");
  const auto access = cookie(request, "tv_cloud_access");
  const Session* session = nullptr;
  if (access) {
    const auto found = sessions_.find(*access);
    if (found != sessions_.end()) session = &found->second;
  }
  if (method == "GET" && path == "/config") return {200, {{"enabled", true}, {"maxWorkspaceBytes", 4194304}}, {}};
  if (method == "GET" && path == "/capabilities") return {200, {{"mfa", true}, {"share", true}}, {}};
  if (path == "/session") {
    if (method == "GET") {
      // Having no session is a normal state here, not a failure: 200 with a null user, where the
      // protected routes below answer 401.
      if (session == nullptr) return {200, sessionBody(""), {}};
      if (session->pending) return {503, {{"code", "auth_session_pending"}, {"expectedUserId", session->user_id}}, {}};
      return {200, sessionBody(session->user_id), {}};
    }
    if (method == "POST") {
      // body is const, so operator[] needs the key to exist; contains() makes sure of that before
      // the comparison below.
      if (!body.is_object() || !body.contains("email") || !body.contains("password"))
        return error(400, "invalid_credentials");
      for (const auto& user : users_)
        if (user.email == body["email"] && user.password == body["password"]) return signIn(user, pending_sign_in_);
      return error(401, "invalid_credentials");
    }
    if (method == "DELETE") {
      // Signing out succeeds without a known session too. The erase leaves the session pointer
      // dangling, so this branch must not read it afterwards.
      if (access) sessions_.erase(*access);
      Reply reply{200, {{"user", nullptr}, {"organizations", nlohmann::json::array()}}, {}};
      reply.headers.emplace_back("Set-Cookie", setCookie("tv_cloud_access", "", 0));
      reply.headers.emplace_back("Set-Cookie", setCookie("tv_cloud_refresh", "", 0));
      return reply;
    }
  }
  if (method == "POST" && path == "/register") {
    if (!body.is_object() || !body["email"].is_string() || !body["password"].is_string())
      return error(400, "invalid_request");
    for (const auto& user : users_)
      if (user.email == body["email"]) return error(409, "email_taken");
    User user{users_.empty() ? std::string("0f8fad5b-d9cb-469f-a165-70867728950e") : newId(),
              body["email"].get<std::string>(), body["password"].get<std::string>()};
    users_.push_back(user);
    Space space{newId(), user.email + " personal", user.id, {}, {}, {}};
    spaces_.emplace(space.id, std::move(space));
    return signIn(user, false);
  }
  if (method == "POST" && (path == "/password/recover" || path == "/email/resend")) return {200, {{"ok", true}}, {}};

  // Everything below needs a live, confirmed session.
  if (!needsSession(method, path)) return error(404, "not_found");
  if (session == nullptr) return error(401, "session_expired");
  if (session->pending) return error(503, "auth_session_pending");
  const std::string user_id = session->user_id;

  if (path == "/mfa" && method == "GET") return {200, {{"enrolled", mfa_[user_id]}}, {}};
  if (path == "/mfa/enroll" && method == "POST") {
    std::string secret = "JBFHX9CSUMMI2IFV";
    if (random_secrets_) {
      secret = randomText("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567", 32);
      handed_out_.push_back(secret);
    }
    // Enrolling hands out a secret but leaves mfa_ unchanged; the user counts as enrolled once
    // /mfa/verify has accepted a code.
    return {200, {{"id", newId()}, {"uri", "otpauth://totp/Fake:" + user_id + "?secret=" + secret},
                  {"secret", secret}}, {}};
  }
  if (path == "/mfa/verify" && method == "POST") {
    // One fixed code is accepted whatever secret was handed out, so tests need not compute a
    // time-based one.
    if (!body.is_object() || body["code"] != "123456") return error(400, "invalid_code");
    mfa_[user_id] = true;
    return {200, {{"enrolled", true}}, {}};
  }
  if (path == "/mfa/unenroll" && method == "POST") {
    mfa_[user_id] = false;
    return {200, {{"enrolled", false}}, {}};
  }
  if (path == "/personal-space") {
    // An existing space is returned before the method or the body is looked at, so repeating the
    // request does not create a second one.
    for (const auto& [id, space] : spaces_)
      if (space.owner == user_id) return {200, {{"space", {{"organization", id}, {"role", "owner"}}}}, {}};
    if (method == "GET") return {200, {{"space", nullptr}}, {}};
    if (!body.is_object() || body["expectedUserId"] != user_id) return error(409, "actor_mismatch");
    Space space{newId(), "Personal", user_id, {}, {}, {}};
    const std::string id = space.id;
    spaces_.emplace(id, std::move(space));
    return {200, {{"space", {{"organization", id}, {"role", "owner"}}}}, {}};
  }

  Space* space = spaceOf(user_id, request.get_header_value("x-organization-id"));
  if (space == nullptr) return error(403, "forbidden");
  // A space starts without a copy: version 0 and no document.
  const std::uint64_t latest_version = space->versions.empty() ? 0 : space->versions.back().version;
  // Copies, not references, so these stay valid when the PUT branch pushes another version.
  const nlohmann::json latest_document = space->versions.empty() ? nlohmann::json() : space->versions.back().workspace;
  const std::string latest_saved = space->versions.empty() ? std::string() : space->versions.back().saved_at;
  if (path == "/members" && method == "GET") {
    std::string email;
    for (const auto& user : users_)
      if (user.id == user_id) email = user.email;
    return {200, {{"members", {{{"userId", user_id}, {"email", email}, {"role", "owner"}}}}}, {}};
  }
  if (path == "/workspace/status" && method == "GET")
    return {200, {{"version", latest_version}}, {}};
  if (path == "/workspace" && method == "GET") return {200, {{"version", latest_version}, {"document", latest_document}}, {}};
  if (path == "/workspace/export" && method == "GET") return {200, latest_document, {}};
  if (path == "/workspace" && method == "PUT") {
    if (!body.is_object() || !body["document"].is_object() || !body["expectedVersion"].is_number_unsigned())
      return error(400, "invalid_request");
    // Recorded before the comparison, so expectedVersions() also lists the attempts that end in a
    // conflict.
    expected_versions_.push_back(body["expectedVersion"].get<std::uint64_t>());
    // A save must name the version it was based on. With version 3 stored, a PUT expecting 3
    // creates version 4, and another client still expecting 3 then gets 409. The first save into
    // an empty space expects 0.
    if (body["expectedVersion"].get<std::uint64_t>() != latest_version) return error(409, "conflict");
    space->versions.push_back({latest_version + 1, body["document"], "2026-01-01T00:00:0" +
                                                                        std::to_string(space->versions.size() % 10) + "Z"});
    return {200, {{"version", space->versions.back().version}}, {}};
  }
  if (path == "/history" && method == "GET") {
    nlohmann::json versions = nlohmann::json::array();
    for (auto it = space->versions.rbegin(); it != space->versions.rend(); ++it)
      versions.push_back({{"version", it->version}, {"createdAt", it->saved_at}});
    return {200, {{"versions", versions}}, {}};
  }
  if (path.starts_with("/history/") && method == "GET") {
    // Drops the nine characters of "/history/". The rest is compared as text, so anything that is
    // not a plain version number simply finds nothing and ends in 404.
    const std::string wanted = path.substr(9);
    for (const auto& version : space->versions)
      if (std::to_string(version.version) == wanted)
        return {200, {{"version", version.version}, {"document", version.workspace}}, {}};
    return error(404, "not_found");
  }
  if (path == "/share" || path.starts_with("/share/")) return shareRoute(method, path, request, body, user_id, *space);
  return error(404, "not_found");
}

// ---------------------------------------------------------------- share links

namespace {

constexpr std::size_t kSharePage = 20;

// Uses the real clock in UTC, unlike the fixed stamps on workspace versions, so tests should not
// expect exact values. Zero days means now, and the long long factor keeps the product from
// overflowing an int.
std::string isoAfterDays(int days) {
  const std::time_t at = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()) + days * 86400LL;
  std::tm tm{};
  gmtime_r(&at, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

bool isShareToken(const nlohmann::json& value) {
  if (!value.is_string() || value.get_ref<const std::string&>().size() != 43) return false;
  // The cast matters because isalnum is undefined for negative values, which a plain char can hold
  // for non-ASCII bytes.
  for (const char c : value.get_ref<const std::string&>())
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return false;
  return true;
}

// The public view of a link: its token and its internal order are left out. The argument is const,
// so each key read here must exist; the POST branch in shareRoute sets them all, with revokedAt as
// null.
nlohmann::json listEntry(const nlohmann::json& link) {
  return {{"id", link["id"]},           {"title", link["title"]},         {"expiresAt", link["expiresAt"]},
          {"revokedAt", link["revokedAt"]}, {"viewCount", link["viewCount"]}, {"passwordProtected", link["passwordProtected"]}};
}

}  // namespace

void FakeCloudService::cutNextShareAnswer() {
  std::lock_guard lock(mutex_);
  cut_next_share_ = true;
}

std::vector<std::string> FakeCloudService::sharePosts() const {
  std::lock_guard lock(mutex_);
  return share_posts_;
}

std::size_t FakeCloudService::shareLinkCount() const {
  std::lock_guard lock(mutex_);
  std::size_t count = 0;
  // Revoked links count too, since DELETE stamps a link and keeps it.
  for (const auto& [id, space] : spaces_) count += space.links.size();
  return count;
}

FakeCloudService::Reply FakeCloudService::shareRoute(const std::string& method, const std::string& path,
                                                     const httplib::Request& request, const nlohmann::json& body,
                                                     const std::string& user_id, Space& space) {
  // With 45 links the first page holds 20 and names the 20th as cursor, the second starts at the
  // 21st, and the third holds the last 5 with a null cursor.
  if (path == "/share" && method == "GET") {
    // Newest first: by creation order, then id; a page ends before the cursor.
    std::vector<const nlohmann::json*> links;
    for (const auto& [id, link] : space.links) links.push_back(&link);
    // Sorts by the counter because createdAt has whole seconds, and links made within the same
    // second would tie.
    std::sort(links.begin(), links.end(), [](const nlohmann::json* a, const nlohmann::json* b) {
      return (*a)["order"].get<std::uint64_t>() > (*b)["order"].get<std::uint64_t>();
    });
    const std::string before_id = request.get_param_value("beforeId");
    std::size_t at = 0;
    if (!before_id.empty()) {
      while (at < links.size() && (*links[at])["id"] != before_id) ++at;
      // Steps past the cursor itself, which the previous page already showed. An id that is not
      // found leaves at on the end, giving an empty page and no further cursor.
      if (at < links.size()) ++at;
    }
    nlohmann::json page = nlohmann::json::array();
    for (; at < links.size() && page.size() < kSharePage; ++at) page.push_back(listEntry(*links[at]));
    nlohmann::json next = nullptr;
    // Exactly 20 links leave none over, so no cursor to an empty page is given. A non-empty page
    // also guarantees that at is at least 1 for the lookup below.
    if (at < links.size() && !page.empty()) {
      const auto& last = *links[at - 1];
      next = {{"createdAt", last["createdAt"]}, {"id", last["id"]}};
    }
    return {200, {{"links", page}, {"nextBefore", next}}, {}};
  }
  if (path == "/share" && method == "POST") {
    // The raw text is kept ahead of the checks, so sharePosts() includes refused requests and lets
    // a test compare a retry byte for byte.
    share_posts_.push_back(request.body);
    if (!body.is_object() || body["expectedActorId"] != user_id) return error(409, "actor_mismatch");
    if (!body["clientKey"].is_string() || !isShareToken(body["token"]) || !body["snapshot"].is_object() ||
        !body["expiryDays"].is_number_integer())
      return error(400, "invalid_request");
    const std::string key = body["clientKey"];
    // The token sits behind '#', in the fragment, which browsers do not send to the web server.
    const std::string url = std::string(kShareWebsite) + "/view/#" + body["token"].get<std::string>();
    Reply reply{201, {{"url", url}}, {}};
    // clientKey makes creation repeatable: the same key and token answer 200 with the same
    // address, and the link keeps the title and expiry from the first request. The same key with
    // another token is a 409.
    if (const auto found = space.link_by_client_key.find(key); found != space.link_by_client_key.end()) {
      // The same request again: the link it made, never a second one.
      if (space.links.at(found->second)["token"] != body["token"]) return error(409, "client_key_reused");
      reply.status = 200;
    } else {
      const std::string id = newId();
      const nlohmann::json project = body["snapshot"].value("project", nlohmann::json::object());
      // The link keeps just whether a password was given. The counter is raised here, so each new
      // link sorts ahead of the earlier ones.
      space.links[id] = {{"id", id},
                         {"title", project.value("name", std::string())},
                         {"token", body["token"]},
                         {"order", ++share_clock_},
                         {"createdAt", isoAfterDays(0)},
                         {"expiresAt", isoAfterDays(body["expiryDays"].get<int>())},
                         {"revokedAt", nullptr},
                         {"viewCount", 0},
                         {"passwordProtected", body.contains("password")}};
      space.link_by_client_key[key] = id;
    }
    // By now the link is stored, so a cut answer looks to the client like a failure although the
    // creation took effect; a retry with the same key then finds it. Requests refused above leave
    // the flag set for a later one.
    if (cut_next_share_) {
      cut_next_share_ = false;
      reply.cut = true;
    }
    return reply;
  }
  if (path.starts_with("/share/")) {
    const auto found = space.links.find(path.substr(7));
    if (found == space.links.end()) return error(404, "not_found");
    if (!body.is_object() || body["expectedActorId"] != user_id) return error(409, "actor_mismatch");
    if (method == "PATCH") {
      if (!body["expiryDays"].is_number_integer()) return error(400, "invalid_request");
      // The new expiry counts from now, not from the previous date.
      found->second["expiresAt"] = isoAfterDays(body["expiryDays"].get<int>());
      return {200, listEntry(found->second), {}};
    }
    if (method == "DELETE") {
      // Revoking only sets the date; the link stays in the map, so it is still listed and its
      // client key still leads to it.
      found->second["revokedAt"] = isoAfterDays(0);
      return {200, listEntry(found->second), {}};
    }
  }
  return error(404, "not_found");
}

// --- Hostile answers ---------------------------------------------------

namespace {

// The checksum the gzip trailer requires, worked out bit by bit. 0u - (crc & 1u) is all ones when
// the low bit is set and zero otherwise, so the polynomial is mixed in just for set bits.
std::uint32_t crc32(std::string_view bytes) {
  std::uint32_t crc = 0xffffffffu;
  for (const unsigned char byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Lowest byte first, as gzip and deflate expect: 0x1234 in two bytes is written as 34 12.
void littleEndian(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// A gzip member holding `text` in one stored deflate block (under 64 KiB).
std::string gzipped(std::string_view text) {
  // The explicit length is needed because the header contains zero bytes; read as a C string it
  // would end after three.
  std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
  out.push_back('\x01');  // the last block, stored
  // A stored block gives its length and then the complement of it, 16 bits each. The 44-byte text
  // used below becomes 2c 00 followed by d3 ff.
  littleEndian(out, static_cast<std::uint32_t>(text.size()), 2);
  littleEndian(out, static_cast<std::uint32_t>(~text.size()), 2);
  out.append(text);
  littleEndian(out, crc32(text), 4);
  littleEndian(out, static_cast<std::uint32_t>(text.size()), 4);
  return out;
}

// "name=value; attributes" with `insert` placed inside the value.
std::string withinValue(const std::string& header, std::string_view insert) {
  // For "a=wxyz; Path=/" equals is 1 and end is 6, so middle is 4 and the insert lands between
  // "wx" and "yz". A value shorter than two characters has no inside, so the header comes back
  // unchanged, as with the emptied cookies of a sign-out.
  const auto equals = header.find('=');
  const auto end = header.find(';');
  if (equals == std::string::npos || end == std::string::npos || end <= equals + 2) return header;
  const auto middle = equals + 1 + (end - equals - 1) / 2;
  return header.substr(0, middle) + std::string(insert) + header.substr(middle);
}

}  // namespace

std::optional<FakeCloudService::Hostility> FakeCloudService::hostilityNamed(const std::string& name) {
  // A new kind needs an entry here, a larger array size and its own case in answerHostile.
  static const std::array<std::pair<std::string_view, Hostility>, 9> kNames{{
      {"cookie-cr", Hostility::CookieCr},
      {"cookie-lf", Hostility::CookieLf},
      {"cookie-domain", Hostility::CookieDomain},
      {"cookie-huge", Hostility::CookieHuge},
      {"cookie-flood", Hostility::CookieFlood},
      {"redirect-to-http", Hostility::RedirectToHttp},
      {"gzip", Hostility::Gzip},
      {"endless-chunks", Hostility::EndlessChunks},
      {"trickle", Hostility::Trickle},
  }};
  for (const auto& [text, hostility] : kNames)
    if (text == name) return hostility;
  return std::nullopt;
}

void FakeCloudService::hostileNext(std::string method, std::string path, Hostility hostility) {
  std::lock_guard lock(mutex_);
  hostile_[{std::move(method), std::move(path)}] = hostility;
}

// Takes mutex_ itself and lets it go on return. It must not be held across answerHostile, which
// may call handle, and that locks the same non-recursive mutex.
std::optional<FakeCloudService::Hostility> FakeCloudService::takeHostility(const httplib::Request& request) {
  std::lock_guard lock(mutex_);
  // Whatever a service sent, the program hands back only its own two
  // cookies, each once.
  const std::string header = request.get_header_value("Cookie");
  std::vector<std::string> names;
  for (std::size_t at = 0; at < header.size();) {
    auto end = header.find("; ", at);
    if (end == std::string::npos) end = header.size();
    const std::string pair = header.substr(at, end - at);
    names.push_back(pair.substr(0, pair.find('=')));
    at = end + 2;
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    const bool ours = names[i] == "tv_cloud_access" || names[i] == "tv_cloud_refresh";
    // Searches only the names before position i, so the first use of a name passes and a later one
    // is recorded. A foreign or repeated cookie is noted as a violation, but the request is still
    // answered.
    const bool repeated = std::find(names.begin(), names.begin() + static_cast<long>(i), names[i]) !=
                          names.begin() + static_cast<long>(i);
    if (!ours || repeated) violations_.push_back(request.method + " " + request.path + ": cookie header");
  }
  const auto found = hostile_.find({request.method, request.path.substr(kBase.size())});
  if (found == hostile_.end()) return std::nullopt;
  const Hostility hostility = found->second;
  // Removed as it is taken, so the next request to the same route gets an ordinary answer.
  hostile_.erase(found);
  return hostility;
}

void FakeCloudService::answerHostile(Hostility hostility, const httplib::Request& request,
                                     httplib::Response& response) {
  switch (hostility) {
    case Hostility::CookieCr:
    case Hostility::CookieLf:
    case Hostility::CookieDomain:
    case Hostility::CookieHuge:
    case Hostility::CookieFlood: {
      // The cookie kinds run the real request first, so a sign-in does create its session, and
      // just its Set-Cookie headers are altered. The kinds further down skip handle, and with it
      // the header checks, holds and scripts.
      Reply reply = handle(request);
      std::vector<std::string> live;
      for (const auto& [name, value] : reply.headers)
        if (name == "Set-Cookie") live.push_back(value);
      std::erase_if(reply.headers, [](const auto& header) { return header.first == "Set-Cookie"; });
      std::vector<std::string> sent;
      for (const std::string& cookie : live) {
        const std::string name = cookie.substr(0, cookie.find('='));
        // Needs a ';' in the cookie, since substr throws when find gives npos. setCookie always
        // writes one; a scripted reply combined with a cookie kind must do so too.
        const std::string attributes = cookie.substr(cookie.find(';'));
        if (hostility == Hostility::CookieCr) sent.push_back(withinValue(cookie, "\r"));
        if (hostility == Hostility::CookieLf) sent.push_back(withinValue(cookie, "\n"));
        if (hostility == Hostility::CookieDomain) sent.push_back(cookie + "; Domain=cloud.test");
        if (hostility == Hostility::CookieHuge) sent.push_back(name + "=" + std::string(9000, 'h') + attributes);
      }
      if (hostility == Hostility::CookieFlood) {
        // After a sign-in this makes 496 extra cookies, 2 stale and 2 live, 500 in total. The live
        // ones are queued after stale twins of the same name, so a client has to cope with
        // repeated names as well as the number.
        for (int i = 0; i < 496; ++i)
          sent.push_back("tv_cloud_extra" + std::to_string(i) + "=x" + std::to_string(i) +
                         "; Path=/api/cloud; Secure; HttpOnly; Max-Age=600");
        for (const std::string& cookie : live)
          sent.push_back(cookie.substr(0, cookie.find('=')) + "=stale" + cookie.substr(cookie.find(';')));
        sent.insert(sent.end(), live.begin(), live.end());
      }
      response.status = reply.status;
      for (const auto& [name, value] : reply.headers) response.headers.emplace(name, value);
      for (const std::string& cookie : sent) response.headers.emplace("Set-Cookie", cookie);
      if (!reply.body.is_null()) response.set_content(reply.body.dump(), "application/json");
      return;
    }
    case Hostility::RedirectToHttp:
      response.status = 302;
      response.headers.emplace("Location", "http://cloud.test:" + std::to_string(port()) + request.path);
      response.set_content("{}", "application/json");
      return;
    case Hostility::Gzip:
      response.headers.emplace("Content-Encoding", "gzip");
      // Compressed whether or not the client offered to accept it. The text is a /config answer,
      // so this kind suits GET /config.
      response.set_content(gzipped(R"({"enabled":true,"maxWorkspaceBytes":4194304})"), "application/json");
      return;
    case Hostility::EndlessChunks:
      // Ends only when the client goes.
      response.set_chunked_content_provider("application/json", [](std::size_t, httplib::DataSink& sink) {
        // Each 4096-byte chunk opens another array and closes none, so the text never becomes
        // complete JSON however much is read. The provider stops once write reports failure.
        static const std::string chunk = "[" + std::string(4095, ' ');
        return sink.write(chunk.data(), chunk.size());
      });
      return;
    case Hostility::Trickle:
      response.set_content_provider(1000, "application/json",
                                    [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                      // The first byte goes out at once and the other 999 follow
                                      // 100 ms apart, about 100 seconds in all. Data keeps
                                      // arriving, so a limit on silence alone would not end the
                                      // request. mutex_ is not held meanwhile, and other requests
                                      // go on.
                                      if (offset > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
                                      return sink.is_writable() && sink.write(offset == 0 ? "{" : " ", 1);
                                    });
      return;
  }
}

// ---- random secrets

void FakeCloudService::setRandomSecrets(bool on) {
  // Applies to tokens and MFA secrets made from now on; the predictable ones are not listed in
  // handedOut().
  std::lock_guard lock(mutex_);
  random_secrets_ = on;
}

std::vector<std::string> FakeCloudService::handedOut() const {
  std::lock_guard lock(mutex_);
  return handed_out_;
}

std::string FakeCloudService::randomText(std::string_view alphabet, std::size_t length) {
  // One generator serves all calls, and it is not synchronised by itself; newToken and route reach
  // it with mutex_ held.
  static std::mt19937_64 generator{std::random_device{}()};
  // Both bounds are inclusive, hence the minus one. The alphabet must not be empty, or the upper
  // bound would wrap round to a huge value.
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::string text(length, ' ');
  for (auto& c : text) c = alphabet[pick(generator)];
  return text;
}

}  // namespace qb::testing
