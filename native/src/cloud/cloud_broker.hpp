#pragma once
// The cloud area: this broker, the route table and the session rules of the
// cloud account, and the requests it sends (cloud_request); the HTTP client
// under them is the http area's.
//
// The cloud broker: the host's side of the cloud sign-in. It holds the
// session the page only ever sees as a snapshot, the route table, the shared
// HTTP transport and the credential vault where a remembered sign-in is kept,
// and sends the page's cloud requests. Building it sends nothing and reads
// nothing from the vault.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/cloud_request.hpp"
#include "cloud/route_table.hpp"
#include "cloud/session_rules.hpp"
#include "http/http_transport.hpp"
#include "http/in_flight.hpp"
#include "protocol/protocol.hpp"
#include "runtime/executor.hpp"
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

// Whole seconds since 1970 UTC; tests fix it.
using SessionClock = std::function<std::int64_t()>;

class CloudBroker : public std::enable_shared_from_this<CloudBroker> {
 public:
  using SessionListener = std::function<void(const CloudSession&)>;

  // Registers with the vault the listener for the stored session entry.
  static std::shared_ptr<CloudBroker> create(CloudBrokerConfig config, std::shared_ptr<http::HttpTransport> transport,
                                             std::shared_ptr<vault::CredentialVault> vault,
                                             const RouteContract& routes, SessionClock clock = {});
  CloudBroker(const CloudBroker&) = delete;
  CloudBroker& operator=(const CloudBroker&) = delete;

  const CloudBrokerConfig& config() const { return config_; }
  const RouteContract& routes() const { return routes_; }
  http::HttpTransport& transport() const { return *transport_; }
  http::InFlightRegistry& registry() { return registry_; }

  // At the current time: expired cookies go, and a jar that ran empty signs out.
  CloudSession snapshot();

  // Each announced snapshot is passed to every listener in registration
  // order, outside the list's lock, so a listener may add another.
  void addSessionListener(SessionListener listener);

  // Signs out on this computer: the session is emptied, its epoch raised,
  // the stored sign-in removed from the vault and never restored in this
  // process. Touches the vault: run it on the blocking pool.
  CloudSession forget();

  // One brokered request, blocking until it ends: run it as a task, off the
  // blocking pool, whose work it waits for.
  protocol::CommandOutcome request(runtime::Executor& executor, const CloudTransportRequest& request);

  // Sets the abort signal of a running request; any other id changes nothing.
  void abort(std::string_view request_id) { registry_.cancel(request_id); }

 private:
  // Runs store work and waits for it; false when it did not complete.
  using BlockingRunner = std::function<bool(const std::function<void()>&)>;

  struct RestoreCell {
    enum class State { Unset, Running, Done };
    std::mutex mutex;
    std::condition_variable changed;
    State state = State::Unset;
  };
  struct AuthorityLock {
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
  };

  CloudBroker(CloudBrokerConfig config, std::shared_ptr<http::HttpTransport> transport,
              std::shared_ptr<vault::CredentialVault> vault, const RouteContract& routes, SessionClock clock);
  void notify(const CloudSession& snapshot);
  void storedSessionChanged();
  // False when the abort came first; the next request then restores.
  bool restoreJarOnce(runtime::Executor& executor, const http::AbortSignal& abort);
  bool acquireAuthority(const http::AbortSignal& abort);
  void releaseAuthority();
  std::optional<protocol::AppError> persistJar(const JarPersistOp& op, const BlockingRunner& run);
  std::optional<protocol::AppError> removeStored(std::uint64_t epoch, const BlockingRunner& run);
  protocol::CommandOutcome clearBusyAnd(protocol::AppError error);

  const CloudBrokerConfig config_;
  const std::shared_ptr<http::HttpTransport> transport_;
  const std::shared_ptr<vault::CredentialVault> vault_;
  const RouteContract& routes_;
  const SessionClock clock_;
  http::InFlightRegistry registry_;

  mutable std::mutex session_mutex_;
  BrokerSession session_;
  std::mutex persistence_mutex_;  // one vault change of the stored session at a time
  const std::shared_ptr<RestoreCell> restore_ = std::make_shared<RestoreCell>();
  AuthorityLock authority_;
  std::mutex listeners_mutex_;
  std::vector<SessionListener> listeners_;
};

}  // namespace qb::cloud
