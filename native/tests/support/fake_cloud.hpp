#pragma once
// The cloud service as a stateful fake on loopback HTTPS: users and their
// sessions, organisations with a personal space and members, a workspace
// with versions and history, and share links. It sets the session cookies
// as the real service does and checks what every request must carry: the
// origin, protocol "2", the organisation header where one belongs, and the
// cookies of a live session where a route needs one. A request that breaks
// a rule is answered 400 and named in violations().
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/fake_https.hpp"

namespace httplib {
struct Request;
struct Response;
}

namespace qb::testing {

class FakeCloudService {
 public:
  struct User {
    std::string id;
    std::string email;
    std::string password;
  };
  struct Reply {
    int status = 200;
    nlohmann::json body;  // null: an empty body
    std::vector<std::pair<std::string, std::string>> headers;
    bool cut = false;  // the connection closes after the headers: the client never sees the answer
  };

  FakeCloudService();
  int port() const { return server_.port(); }
  std::string origin() const { return "https://cloud.test:" + std::to_string(port()); }
  const RequestLog& log() const { return server_.log(); }
  std::vector<std::string> violations() const;

  // A user who may sign in; the first has the id 0f8fad5b-…-70867728950e.
  User addUser(std::string email, std::string password);
  // While set, a sign-in answers 503 auth_session_pending for the user and
  // its session stays pending until confirmPending().
  void setPendingSignIn(bool pending);
  void confirmPending();
  // The next request for this method and path (below /api/cloud) waits
  // until releaseHeld(); waitHeld() returns once it is waiting.
  void holdNext(std::string method, std::string path);
  bool waitHeld(std::chrono::milliseconds limit);
  void releaseHeld();
  // The next request for this method and path gets this answer as it stands.
  void scriptNext(std::string method, std::string path, Reply reply);

  // Hostile answers: the next request for this method and path gets what
  // no sound service sends. The cookie kinds answer a sign-in as usual but
  // with Set-Cookie headers a client must not take: a CR or an LF in the
  // value, a Domain, a value of 9,000 bytes; the flood sends 500 Set-Cookie
  // headers of which only the last two are the live session's cookies.
  enum class Hostility {
    CookieCr,
    CookieLf,
    CookieDomain,
    CookieHuge,
    CookieFlood,
    RedirectToHttp,  // 302 to the same path over plain http
    Gzip,            // the JSON answer gzip-encoded, announced as such
    EndlessChunks,   // a chunked body that never ends
    Trickle,         // 1,000 bytes announced, one every 100 ms
  };
  static std::optional<Hostility> hostilityNamed(const std::string& name);
  void hostileNext(std::string method, std::string path, Hostility hostility);
  FakeHttpsServer& https() { return server_; }

  // The expectedVersion of every PUT /workspace, in order.
  std::vector<std::uint64_t> expectedVersions() const;

  // The live session of a cookie value, for tests that check the jar.
  std::optional<std::string> userOfAccessCookie(const std::string& value) const;

  // ---- share links
  // The website the link addresses of POST /share point to.
  static constexpr const char* kShareWebsite = "https://quillabrandt.example";
  // The next POST /share is carried out, but its answer is cut off.
  void cutNextShareAnswer();
  // Every POST /share body as received, in order, and the links stored in all spaces.
  std::vector<std::string> sharePosts() const;
  std::size_t shareLinkCount() const;

  // Another device's save, made on the service's side: the active project of
  // the newest copy in the user's own space is renamed and stored as the next
  // version. The new version, or nothing while there is no copy to change.
  std::optional<std::uint64_t> reviseStoredCopy(const std::string& email, const std::string& project_name);

  // Secrets of random value, for suites that look for them where they must
  // not be: while on, every cookie value and two-factor secret handed out is
  // random and kept in handedOut(), in order. Off, they stay predictable.
  void setRandomSecrets(bool on);
  std::vector<std::string> handedOut() const;

 private:
  struct Session {
    std::string user_id;
    bool pending = false;
  };
  struct Version {
    std::uint64_t version;
    nlohmann::json workspace;
    std::string saved_at;
  };
  struct Space {
    std::string id;
    std::string name;
    std::string owner;
    std::vector<Version> versions;
    std::map<std::string, nlohmann::json> links;  // by id
    std::map<std::string, std::string> link_by_client_key;
  };

  Reply handle(const httplib::Request& request);
  std::optional<Hostility> takeHostility(const httplib::Request& request);
  void answerHostile(Hostility hostility, const httplib::Request& request, httplib::Response& response);
  Reply route(const std::string& method, const std::string& path, const httplib::Request& request,
              std::unique_lock<std::mutex>& lock);
  Reply signIn(const User& user, bool pending);
  Reply refuse(std::string violation);
  std::string newToken();
  std::string newId();
  std::optional<std::string> cookie(const httplib::Request& request, const std::string& name) const;
  nlohmann::json sessionBody(const std::string& user_id) const;
  Space* spaceOf(const std::string& user_id, const std::string& organization);
  Reply shareRoute(const std::string& method, const std::string& path, const httplib::Request& request,
                   const nlohmann::json& body, const std::string& user_id, Space& space);

  FakeHttpsServer server_;
  mutable std::mutex mutex_;
  std::condition_variable held_changed_;
  std::vector<User> users_;
  std::map<std::string, Session> sessions_;  // by access token
  std::map<std::string, std::string> refresh_;  // refresh token → access token
  std::map<std::string, Space> spaces_;  // by organisation id
  std::map<std::string, bool> mfa_;  // enrolled, by user id
  bool pending_sign_in_ = false;
  std::optional<std::pair<std::string, std::string>> hold_;
  bool holding_ = false;
  bool release_ = false;
  std::map<std::pair<std::string, std::string>, Reply> scripted_;
  std::map<std::pair<std::string, std::string>, Hostility> hostile_;
  std::vector<std::string> violations_;
  std::vector<std::uint64_t> expected_versions_;
  std::uint64_t counter_ = 0;
  // share links
  bool cut_next_share_ = false;
  std::vector<std::string> share_posts_;
  std::uint64_t share_clock_ = 0;  // orders links by creation
  // Random secrets (see setRandomSecrets).
  std::string randomText(std::string_view alphabet, std::size_t length);
  bool random_secrets_ = false;
  std::vector<std::string> handed_out_;
};

}  // namespace qb::testing
