#include "cloud/cloud_broker.hpp"

#include <utility>

#include "vault/secret.hpp"

namespace qb::cloud {
namespace {

using protocol::AppError;
using protocol::CommandOutcome;
using protocol::ErrorCode;

std::int64_t systemSeconds() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

CommandOutcome failed(AppError error) {
  if (error.code == ErrorCode::Aborted) return CommandOutcome::cancelled();
  return CommandOutcome::failure(std::move(error));
}

// Store work on the blocking pool, waited for without a time limit: its
// effects are what the request reports.
bool onBlockingPool(runtime::Executor& executor, const std::function<void()>& work) {
  struct Done {
    std::mutex mutex;
    std::condition_variable changed;
    bool finished = false;
    bool completed = false;
  };
  auto done = std::make_shared<Done>();
  executor.spawnBlocking([done, &work] {
    bool completed = false;
    try {
      work();
      completed = true;
    } catch (...) {
      // Reported as not completed.
    }
    std::lock_guard lock(done->mutex);
    done->finished = true;
    done->completed = completed;
    done->changed.notify_all();
  });
  std::unique_lock lock(done->mutex);
  done->changed.wait(lock, [&] { return done->finished; });
  return done->completed;
}

bool inline_(const std::function<void()>& work) {
  try {
    work();
    return true;
  } catch (...) {
    return false;
  }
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

CloudBroker::CloudBroker(CloudBrokerConfig config, std::shared_ptr<http::HttpTransport> transport,
                         std::shared_ptr<vault::CredentialVault> vault, const RouteContract& routes,
                         SessionClock clock)
    : config_(std::move(config)),
      transport_(std::move(transport)),
      vault_(std::move(vault)),
      routes_(routes),
      clock_(clock ? std::move(clock) : SessionClock(systemSeconds)) {}

std::shared_ptr<CloudBroker> CloudBroker::create(CloudBrokerConfig config, std::shared_ptr<http::HttpTransport> transport,
                                                 std::shared_ptr<vault::CredentialVault> vault,
                                                 const RouteContract& routes, SessionClock clock) {
  std::shared_ptr<CloudBroker> broker(
      new CloudBroker(std::move(config), std::move(transport), vault, routes, std::move(clock)));
  std::weak_ptr<CloudBroker> weak = broker;
  vault->addListener([weak](std::string_view entry) {
    if (entry != vault::kCloudSessionEntry) return;
    if (auto self = weak.lock()) self->storedSessionChanged();
  });
  return broker;
}

CloudSession CloudBroker::snapshot() {
  std::lock_guard lock(session_mutex_);
  return snapshotSession(session_, clock_());
}

void CloudBroker::addSessionListener(SessionListener listener) {
  std::lock_guard lock(listeners_mutex_);
  listeners_.push_back(std::move(listener));
}

void CloudBroker::notify(const CloudSession& snapshot) {
  std::vector<SessionListener> listeners;
  {
    std::lock_guard lock(listeners_mutex_);
    listeners = listeners_;
  }
  for (const auto& listener : listeners) listener(snapshot);
}

void CloudBroker::storedSessionChanged() {
  CloudSession changed;
  {
    std::lock_guard lock(session_mutex_);
    if (!session_.stale_vault_record) return;
    session_.stale_vault_record.reset();
    changed = snapshotSession(session_, clock_());
  }
  notify(changed);
}

std::optional<AppError> CloudBroker::removeStored(std::uint64_t epoch, const BlockingRunner& run) {
  std::variant<vault::DeleteOutcome, vault::VaultError> outcome = vault::DeleteOutcome::Deleted;
  if (!run([&] { outcome = vault_->deleteEntry(vault::kCloudSessionEntry); })) return AppError(ErrorCode::Internal);
  std::lock_guard lock(session_mutex_);
  if (std::holds_alternative<vault::VaultError>(outcome)) {
    session_.stale_vault_record = StaleRecord::Unprotected;
  } else if (std::get<vault::DeleteOutcome>(outcome) == vault::DeleteOutcome::Revoked) {
    session_.stale_vault_record = StaleRecord::Pending;
  } else {
    session_.stale_vault_record.reset();
  }
  if (session_.epoch == epoch) {
    session_.persisted = false;
    session_.storage = session_.jar.cookies.empty() ? SessionStorage::None : SessionStorage::Memory;
  }
  return std::nullopt;
}

std::optional<AppError> CloudBroker::persistJar(const JarPersistOp& op, const BlockingRunner& run) {
  std::lock_guard persistence(persistence_mutex_);
  switch (op.kind) {
    case JarPersistOp::Kind::Nothing:
      return std::nullopt;
    case JarPersistOp::Kind::Remove:
      return removeStored(op.epoch, run);
    case JarPersistOp::Kind::Write:
      break;
  }
  {
    std::lock_guard lock(session_mutex_);
    if (session_.epoch != op.epoch) return AppError(ErrorCode::EpochSuperseded);
  }
  std::optional<vault::VaultError> refused;
  if (!run([&] { refused = vault_->writeEntry(vault::kCloudSessionEntry, op.record); }))
    return AppError(ErrorCode::Internal);
  {
    std::lock_guard lock(session_mutex_);
    if (session_.epoch == op.epoch) {
      if (!refused) {
        session_.storage = SessionStorage::Vault;
        session_.stale_vault_record.reset();
        session_.persisted = true;
      } else {
        // Unavailable, locked, denied or over the size limit: the sign-in
        // lives on in memory for this run only.
        session_.storage = SessionStorage::Memory;
        session_.remembered = false;
      }
      return std::nullopt;
    }
  }
  // Someone signed out or in while the record was written: it must not stay.
  (void)removeStored(op.epoch, run);
  return AppError(ErrorCode::EpochSuperseded);
}

CloudSession CloudBroker::forget() {
  CloudSession first;
  std::uint64_t epoch = 0;
  {
    std::lock_guard lock(session_mutex_);
    session_.jar.wipe();
    session_.state = SessionState::SignedOut;
    session_.user_id.reset();
    session_.expected_user_id.reset();
    session_.remembered = false;
    session_.storage = SessionStorage::None;
    session_.persisted = false;
    session_.epoch += 1;
    epoch = session_.epoch;
    first = snapshotSession(session_, clock_());
  }
  {
    std::lock_guard lock(restore_->mutex);
    restore_->state = RestoreCell::State::Done;
    restore_->changed.notify_all();
  }
  notify(first);
  // Already on the blocking pool: the store is called from here. A failure
  // shows in the snapshot as a stale record, or not at all.
  JarPersistOp remove;
  remove.kind = JarPersistOp::Kind::Remove;
  remove.epoch = epoch;
  (void)persistJar(remove, inline_);
  const CloudSession second = snapshot();
  if (second != first) notify(second);
  return second;
}

bool CloudBroker::restoreJarOnce(runtime::Executor& executor, const http::AbortSignal& abort) {
  struct Read {
    bool finished = false;
    bool completed = false;
    bool aborted = false;
    std::optional<vault::SecretBytes> bytes;
    vault::Revocation revocation = vault::Revocation::None;
  };
  const auto cell = restore_;
  auto read = std::make_shared<Read>();
  http::AbortCallback waker(abort, [cell, read] {
    std::lock_guard lock(cell->mutex);
    read->aborted = true;
    cell->changed.notify_all();
  });
  {
    std::unique_lock lock(cell->mutex);
    for (;;) {
      if (cell->state == RestoreCell::State::Done) return true;
      if (read->aborted) return false;
      if (cell->state == RestoreCell::State::Unset) break;
      cell->changed.wait(lock);
    }
    cell->state = RestoreCell::State::Running;
  }
  executor.spawnBlocking([cell, read, vault = vault_] {
    std::optional<vault::SecretBytes> bytes;
    vault::Revocation revocation = vault::Revocation::None;
    bool completed = false;
    try {
      auto stored = vault->readEntry(vault::kCloudSessionEntry);
      if (auto* found = std::get_if<std::optional<vault::SecretBytes>>(&stored)) bytes = std::move(*found);
      revocation = vault->revocationState(vault::kCloudSessionEntry);
      completed = true;
    } catch (...) {
      // Not completed: the next request tries again.
    }
    std::lock_guard lock(cell->mutex);
    read->finished = true;
    read->completed = completed;
    read->bytes = std::move(bytes);  // wiped with `read` when nobody takes it
    read->revocation = revocation;
    cell->changed.notify_all();
  });
  std::unique_lock lock(cell->mutex);
  cell->changed.wait(lock, [&] { return read->finished || read->aborted; });
  if (!read->finished || !read->completed) {
    // Aborted or failed: the cell stays unset unless a forget marked it.
    if (cell->state == RestoreCell::State::Running) cell->state = RestoreCell::State::Unset;
    cell->changed.notify_all();
    return !read->aborted;
  }
  {
    std::lock_guard session(session_mutex_);
    installRestoredJar(session_, read->bytes, read->revocation, clock_());
  }
  read->bytes.reset();
  cell->state = RestoreCell::State::Done;
  cell->changed.notify_all();
  return true;
}

bool CloudBroker::acquireAuthority(const http::AbortSignal& abort) {
  bool aborted = false;
  http::AbortCallback waker(abort, [this, &aborted] {
    std::lock_guard lock(authority_.mutex);
    aborted = true;
    authority_.changed.notify_all();
  });
  std::unique_lock lock(authority_.mutex);
  authority_.changed.wait(lock, [&] { return !authority_.held || aborted; });
  if (aborted) return false;
  authority_.held = true;
  return true;
}

void CloudBroker::releaseAuthority() {
  std::lock_guard lock(authority_.mutex);
  authority_.held = false;
  authority_.changed.notify_all();
}

CommandOutcome CloudBroker::clearBusyAnd(AppError error) {
  {
    std::lock_guard lock(session_mutex_);
    session_.busy = false;
  }
  return failed(std::move(error));
}

CommandOutcome CloudBroker::request(runtime::Executor& executor, const CloudTransportRequest& request) {
  auto checked = cloudRequestChecks(request, routes_, config_.default_timeout);
  if (auto* error = std::get_if<AppError>(&checked)) return failed(std::move(*error));
  const CheckedRequest& ready = std::get<CheckedRequest>(checked);
  const RouteRule& rule = *ready.rule;
  auto guard = registry_.registerInFlight(request.request_id);
  if (!guard) return CommandOutcome::failure(ErrorCode::InvalidRequest);
  const http::AbortSignal& abort = guard->abortSignal();

  if (!restoreJarOnce(executor, abort)) return CommandOutcome::cancelled();
  {
    std::lock_guard lock(session_mutex_);
    if (auto refused = brokerPrecheck(session_, request, rule)) return failed(std::move(*refused));
  }

  struct Authority {
    CloudBroker* broker = nullptr;
    ~Authority() {
      if (broker != nullptr) broker->releaseAuthority();
    }
  } authority;
  if (rule.cookie_authority) {
    if (!acquireAuthority(abort)) return CommandOutcome::cancelled();
    authority.broker = this;
  }

  RequestStart start;
  std::optional<std::string> cookie;
  {
    std::lock_guard lock(session_mutex_);
    if (auto refused = brokerPrecheck(session_, request, rule)) return failed(std::move(*refused));
    start = beginRequest(session_, rule, request.method, request.path, request.remember);
    if (rule.session != RouteSession::None) cookie = cookieHeader(session_, clock_());
  }

  http::TransportResult result = [&] {
    const CloudOrigin origin{config_.service_origin, config_.base_path, config_.answer_cap};
    http::PreparedRequest prepared = buildCloudRequest(origin, request, rule, ready.body, std::move(cookie), ready.timeout);
    if (cookie) vault::wipe(*cookie);
    // The prepared request, and the Cookie header in it, is wiped when the
    // exchange ends.
    return transport_->send(std::move(prepared), abort);
  }();
  if (auto* error = std::get_if<http::TransportError>(&result)) return clearBusyAnd(http::mapTransportError(*error));
  const http::TransportAnswer& answer = std::get<http::TransportAnswer>(result);
  if (answer.body.empty()) return clearBusyAnd(AppError(ErrorCode::MalformedResponse));
  auto parsed = protocol::parseJsonText<protocol::Json>(
      std::string_view(reinterpret_cast<const char*>(answer.body.data()), answer.body.size()),
      protocol::RepeatedKeys::LastWins);
  if (std::holds_alternative<std::string>(parsed)) return clearBusyAnd(AppError(ErrorCode::MalformedResponse));
  const protocol::Json& body = std::get<protocol::Json>(parsed);
  const auto retry_after = retryAfterSeconds(answer.headers);

  AppliedAnswer applied;
  bool user_differs = false;
  {
    std::lock_guard lock(session_mutex_);
    auto outcome =
        applyAnswerToSession(session_, rule, request.method, start, answer.status, answer.headers, body, clock_());
    if (auto* error = std::get_if<AppError>(&outcome)) return failed(std::move(*error));
    applied = std::move(std::get<AppliedAnswer>(outcome));
    if (rule.cookie_authority && answer.status >= 200 && answer.status <= 299 && body.is_object()) {
      const auto user = body.find("user");
      if (user != body.end() && user->is_object()) {
        const auto id = user->find("id");
        if (id != user->end() && id->is_string())
          user_differs = !session_.user_id || !equalsIgnoringCase(id->get_ref<const std::string&>(), *session_.user_id);
      }
    }
  }

  const bool persisting = applied.persist.kind != JarPersistOp::Kind::Nothing;
  if (auto refused = persistJar(applied.persist,
                                [&executor](const std::function<void()>& work) { return onBlockingPool(executor, work); }))
    return failed(std::move(*refused));

  CloudSession session = persisting ? snapshot() : applied.snapshot;
  if (rule.cookie_authority || rule.session != RouteSession::None) {
    if (snapshot().epoch != applied.snapshot.epoch) return CommandOutcome::failure(ErrorCode::EpochSuperseded);
  }
  notify(session);
  if (user_differs) return CommandOutcome::failure(ErrorCode::ActorMismatch);
  return CommandOutcome::success(writeCloudTransportResult(answer.status, body, retry_after, session));
}

}  // namespace qb::cloud
