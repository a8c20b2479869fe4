#include "cloud/cloud_broker.hpp"

#include <utility>

namespace qb::cloud {
namespace {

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

}  // namespace

std::string userAgent(std::string_view version, std::string_view os, std::string_view arch) {
  std::string out = "Quillabrandt-Desktop/";
  out += version;
  out += " (";
  out += os;
  out += "; ";
  out += arch;
  out += ")";
  return out;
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

CloudBroker::CloudBroker(CloudBrokerConfig config, std::shared_ptr<HttpTransport> transport,
                         std::shared_ptr<vault::CredentialVault> vault, const RouteContract& routes)
    : config_(std::move(config)), transport_(std::move(transport)), vault_(std::move(vault)), routes_(routes) {}

std::shared_ptr<CloudBroker> CloudBroker::create(CloudBrokerConfig config, std::shared_ptr<HttpTransport> transport,
                                                 std::shared_ptr<vault::CredentialVault> vault,
                                                 const RouteContract& routes) {
  std::shared_ptr<CloudBroker> broker(new CloudBroker(std::move(config), std::move(transport), vault, routes));
  std::weak_ptr<CloudBroker> weak = broker;
  vault->addListener([weak](std::string_view entry) {
    if (entry != vault::kCloudSessionEntry) return;
    if (auto self = weak.lock()) self->storedSessionChanged();
  });
  return broker;
}

CloudSession CloudBroker::snapshotLocked() const {
  // No cookie jar is kept yet, so nothing expires and jarExpiresAt stays null.
  return {session_.epoch,    session_.state,   session_.user_id, session_.expected_user_id,
          session_.remembered, session_.storage, std::nullopt,   session_.busy,
          session_.stale_vault_record};
}

CloudSession CloudBroker::snapshot() const {
  std::lock_guard lock(session_mutex_);
  return snapshotLocked();
}

void CloudBroker::addSessionListener(SessionListener listener) {
  std::lock_guard lock(listeners_mutex_);
  listeners_.push_back(std::move(listener));
}

void CloudBroker::notify(const CloudSession& snapshot) {
  std::lock_guard lock(listeners_mutex_);
  for (const auto& listener : listeners_) listener(snapshot);
}

void CloudBroker::storedSessionChanged() {
  CloudSession changed;
  {
    std::lock_guard lock(session_mutex_);
    if (!session_.stale_vault_record) return;
    session_.stale_vault_record.reset();
    changed = snapshotLocked();
  }
  notify(changed);
}

CloudSession CloudBroker::forget() {
  CloudSession first;
  std::uint64_t epoch = 0;
  {
    std::lock_guard lock(session_mutex_);
    session_.state = SessionState::SignedOut;
    session_.user_id.reset();
    session_.expected_user_id.reset();
    session_.remembered = false;
    session_.storage = SessionStorage::None;
    session_.persisted = false;
    session_.epoch += 1;
    epoch = session_.epoch;
    first = snapshotLocked();
  }
  restore_done_ = true;
  notify(first);

  // Remove the stored sign-in; a failure shows as a stale record.
  {
    std::lock_guard persistence(persistence_mutex_);
    std::optional<StaleRecord> stale;
    try {
      const auto outcome = vault_->deleteEntry(vault::kCloudSessionEntry);
      if (std::holds_alternative<vault::VaultError>(outcome)) {
        stale = StaleRecord::Unprotected;
      } else if (std::get<vault::DeleteOutcome>(outcome) == vault::DeleteOutcome::Revoked) {
        stale = StaleRecord::Pending;
      }
    } catch (...) {
      // The store call did not complete: nothing changes, and forgetting
      // still answers the session.
      return snapshot();
    }
    std::lock_guard lock(session_mutex_);
    session_.stale_vault_record = stale;
    if (session_.epoch == epoch) {
      session_.persisted = false;
      session_.storage = SessionStorage::None;
    }
  }

  const CloudSession second = snapshot();
  if (second != first) notify(second);
  return second;
}

}  // namespace qb::cloud
