#pragma once
// The rules of the cloud sign-in, as plain functions over the session and
// the time they are given (whole seconds since 1970 UTC): which cookies an
// answer may set, how an answer moves the sign-in, what the page sees, and
// the remembered jar's stored form. No lock, store or clock in here; the
// broker holds the session and calls these under its lock.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/route_table.hpp"
#include "http/http_transport.hpp"
#include "protocol/protocol.hpp"
#include "vault/secret.hpp"
#include "vault/vault.hpp"

namespace qb::cloud {

inline constexpr std::string_view kAccessCookie = "tv_cloud_access";
inline constexpr std::string_view kRefreshCookie = "tv_cloud_refresh";
inline constexpr std::size_t kMaxCookieValueBytes = 8192;

// One session cookie. Its name and value are wiped whenever it goes: when it
// is replaced, expires, is removed or the jar is forgotten.
struct Cookie {
  std::string name;
  std::string value;
  std::optional<std::int64_t> expires_at;  // seconds since 1970 UTC; none: until replaced

  Cookie(std::string n, std::string v, std::optional<std::int64_t> expires)
      : name(std::move(n)), value(std::move(v)), expires_at(expires) {}
  Cookie(const Cookie&) = default;
  Cookie(Cookie&& other) noexcept;
  Cookie& operator=(const Cookie& other);
  Cookie& operator=(Cookie&& other) noexcept;
  ~Cookie();
};

// At most one cookie per name; a newly set one goes to the end.
struct Jar {
  std::vector<Cookie> cookies;
  void wipe() { cookies.clear(); }  // each cookie wipes itself
  const Cookie* find(std::string_view name) const;
  void remove(std::string_view name);
  void put(Cookie cookie);  // replaces a cookie of the same name, at the end
};

enum class SessionState { SignedOut, Provisional, SignedIn };
enum class SessionStorage { Vault, Memory, None };
enum class StaleRecord { Pending, Unprotected };

// The snapshot the page receives.
struct CloudSession {
  std::uint64_t epoch = 1;
  SessionState state = SessionState::SignedOut;
  std::optional<std::string> user_id;
  std::optional<std::string> expected_user_id;
  bool remembered = false;
  SessionStorage storage = SessionStorage::None;
  std::optional<std::string> jar_expires_at;
  bool busy = false;
  std::optional<StaleRecord> stale_vault_record;
  bool operator==(const CloudSession&) const = default;
};

// {"epoch","state","userId","expectedUserId","remembered","storage",
//  "jarExpiresAt","busy"} and "staleVaultRecord" only when set.
protocol::Json writeCloudSession(const CloudSession& session);

// The live session the broker keeps behind its lock.
struct BrokerSession {
  Jar jar;
  std::optional<std::string> user_id;           // confirmed (a UUID)
  std::optional<std::string> expected_user_id;  // only while provisional
  std::uint64_t epoch = 1;
  bool remembered = false;
  bool busy = false;
  bool persisted = false;
  SessionState state = SessionState::SignedOut;
  SessionStorage storage = SessionStorage::None;
  std::optional<StaleRecord> stale_vault_record;

  // epoch 1, signed out and an empty jar: nothing has happened yet.
  bool untouched() const { return epoch == 1 && state == SessionState::SignedOut && jar.cookies.empty(); }
};

// Removes (and wipes) every cookie whose time has come.
void pruneExpired(Jar& jar, std::int64_t now);

// Prunes; a jar that ran empty signs the session out (the user id stays);
// then copies the session for the page.
CloudSession snapshotSession(BrokerSession& session, std::int64_t now);

// "name=value; name=value" in jar order after pruning, or none for an empty
// jar. Grown in one buffer: the caller wipes the one copy there is.
std::optional<std::string> cookieHeader(BrokerSession& session, std::int64_t now);

// One Set-Cookie header into the jar, or nothing when any rule refuses it.
void takeSetCookie(Jar& jar, std::string_view header, std::int64_t now);

// What a request recorded when it was sent.
struct RequestStart {
  std::uint64_t epoch = 0;
  bool sign_in = false;
  bool remember = false;
};

// Just before a request is built, under the session lock.
RequestStart beginRequest(BrokerSession& session, const RouteRule& rule, std::string_view method,
                          std::string_view path, std::optional<bool> remember);

// What an operation leaves for the credential store.
struct JarPersistOp {
  enum class Kind { Nothing, Write, Remove };
  Kind kind = Kind::Nothing;
  vault::SecretBytes record;  // Write only
  std::uint64_t epoch = 0;
};

struct AppliedAnswer {
  CloudSession snapshot;
  JarPersistOp persist;
};

// The answer's effect on the session: its cookies, then who is signed in,
// then what to persist. `epoch_superseded` when the answer belongs to an
// earlier epoch; then nothing but `busy` changes.
std::variant<AppliedAnswer, protocol::AppError> applyAnswerToSession(
    BrokerSession& session, const RouteRule& rule, std::string_view method, const RequestStart& start,
    std::uint16_t status, const std::vector<http::Header>& headers, const protocol::Json& body, std::int64_t now);

// The remembered jar: {"version":1,"user_id":…,"saved_at":…,"jar":{"cookies":[…]}}.
vault::SecretBytes writeJarRecord(const std::optional<std::string>& user_id, const Jar& jar, std::int64_t now);

struct JarRecord {
  std::optional<std::string> user_id;
  Jar jar;
};

// A stored record, read strictly: a record that is not version 1, is
// mistyped or names a user id that is not a UUID is none. Its cookies pass
// the same rules as a Set-Cookie (name, bytes, size, one per name); expired
// ones are dropped. The bytes are left for the caller to wipe.
std::optional<JarRecord> readJarRecord(const vault::SecretBytes& bytes, std::int64_t now);

// The restore's effect on an untouched session; any other session is left
// as it is. False when nothing changed.
bool installRestoredJar(BrokerSession& session, const std::optional<vault::SecretBytes>& bytes,
                        vault::Revocation revocation, std::int64_t now);

// Byte for byte but for ASCII letter case: how user ids are compared.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

// "2026-12-16T09:41:15Z".
std::string secondsText(std::int64_t seconds);

}  // namespace qb::cloud
