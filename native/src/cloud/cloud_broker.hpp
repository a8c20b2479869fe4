#pragma once
// The cloud broker: the host's side of the cloud sign-in. It holds the
// session the page only ever sees as a snapshot, the route table, the shared
// HTTP transport and the credential vault where a remembered sign-in is kept.
// Building it sends nothing and reads nothing from the vault.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/http_transport.hpp"
#include "cloud/in_flight.hpp"
#include "cloud/route_table.hpp"
#include "protocol/protocol.hpp"
#include "vault/vault.hpp"

namespace qb::cloud {

// "Quillabrandt-Desktop/<version> (<os>; <arch>)", sent with every cloud
// and model-service request.
std::string userAgent(std::string_view version, std::string_view os, std::string_view arch);

struct CloudBrokerConfig {
  std::string service_origin;  // the cloud service's https origin
  std::string base_path = "/api/cloud";
  std::string user_agent;
  std::chrono::milliseconds default_timeout{30000};
  std::uint64_t answer_cap = 8388608;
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

class CloudBroker {
 public:
  using SessionListener = std::function<void(const CloudSession&)>;

  // Registers with the vault the listener for the stored session entry.
  static std::shared_ptr<CloudBroker> create(CloudBrokerConfig config, std::shared_ptr<HttpTransport> transport,
                                             std::shared_ptr<vault::CredentialVault> vault,
                                             const RouteContract& routes);
  CloudBroker(const CloudBroker&) = delete;
  CloudBroker& operator=(const CloudBroker&) = delete;

  const CloudBrokerConfig& config() const { return config_; }
  const RouteContract& routes() const { return routes_; }
  HttpTransport& transport() const { return *transport_; }
  InFlightRegistry& registry() { return registry_; }

  CloudSession snapshot() const;

  // Each new snapshot is passed to every listener in registration order.
  void addSessionListener(SessionListener listener);

  // Signs out on this computer: the session is emptied, its epoch raised,
  // the stored sign-in removed from the vault and never restored in this
  // process. Touches the vault: run it on the blocking pool.
  CloudSession forget();

  // Sets the abort signal of a running request; any other id changes nothing.
  void abort(std::string_view request_id) { registry_.cancel(request_id); }

 private:
  struct Session {
    std::uint64_t epoch = 1;
    SessionState state = SessionState::SignedOut;
    std::optional<std::string> user_id;
    std::optional<std::string> expected_user_id;
    bool remembered = false;
    bool busy = false;
    bool persisted = false;
    SessionStorage storage = SessionStorage::None;
    std::optional<StaleRecord> stale_vault_record;
  };

  CloudBroker(CloudBrokerConfig config, std::shared_ptr<HttpTransport> transport,
              std::shared_ptr<vault::CredentialVault> vault, const RouteContract& routes);
  CloudSession snapshotLocked() const;  // with session_mutex_ held
  void notify(const CloudSession& snapshot);
  void storedSessionChanged();

  const CloudBrokerConfig config_;
  const std::shared_ptr<HttpTransport> transport_;
  const std::shared_ptr<vault::CredentialVault> vault_;
  const RouteContract& routes_;
  InFlightRegistry registry_;

  mutable std::mutex session_mutex_;
  Session session_;
  std::mutex persistence_mutex_;           // one vault change of the stored session at a time
  std::atomic<bool> restore_done_{false};  // a remembered sign-in is brought back at most once
  std::mutex listeners_mutex_;
  std::vector<SessionListener> listeners_;
};

}  // namespace qb::cloud
