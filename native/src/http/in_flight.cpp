#include "http/in_flight.hpp"

namespace qb::http {

struct InFlightGuard::Entries {
  std::mutex mutex;
  std::map<std::string, AbortSignal, std::less<>> signals;
};

namespace {

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

bool isRequestId(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (i == 14) {
      if (c < '1' || c > '8') return false;
    } else if (i == 19) {
      if (c != '8' && c != '9' && c != 'a' && c != 'b' && c != 'A' && c != 'B') return false;
    } else if (!isHex(c)) {
      return false;
    }
  }
  return true;
}

AbortSignal::AbortSignal() : cell_(std::make_shared<Cell>()) {}

bool AbortSignal::aborted() const {
  std::lock_guard lock(cell_->mutex);
  return cell_->aborted;
}

bool AbortSignal::waitFor(std::chrono::milliseconds limit) const {
  std::unique_lock lock(cell_->mutex);
  cell_->changed.wait_for(lock, limit, [this] { return cell_->aborted || cell_->closed; });
  return cell_->aborted;
}

void AbortSignal::fire() const {
  {
    std::lock_guard lock(cell_->mutex);
    cell_->aborted = true;
    ++cell_->version;
  }
  cell_->changed.notify_all();
  std::lock_guard callbacks(cell_->callbacks_mutex);
  auto pending = std::move(cell_->callbacks);
  cell_->callbacks.clear();
  for (auto& [id, wake] : pending) {
    try {
      wake();
    } catch (...) {
      // A waker that fails leaves its waiter to its own time limit.
    }
  }
}

AbortCallback::AbortCallback(const AbortSignal& signal, std::function<void()> wake) : cell_(signal.cell_) {
  {
    std::lock_guard callbacks(cell_->callbacks_mutex);
    std::lock_guard lock(cell_->mutex);
    if (!cell_->aborted) {
      id_ = cell_->next_callback++;
      cell_->callbacks.emplace(*id_, std::move(wake));
      return;
    }
  }
  wake();
}

AbortCallback::~AbortCallback() {
  if (!id_) return;
  std::lock_guard callbacks(cell_->callbacks_mutex);
  cell_->callbacks.erase(*id_);
}

void AbortSignal::close() const {
  {
    std::lock_guard lock(cell_->mutex);
    cell_->closed = true;
  }
  cell_->changed.notify_all();
}

InFlightGuard::~InFlightGuard() {
  if (!entries_) return;  // moved from
  std::lock_guard lock(entries_->mutex);
  if (const auto found = entries_->signals.find(id_); found != entries_->signals.end()) {
    found->second.close();
    entries_->signals.erase(found);
  }
}

InFlightRegistry::InFlightRegistry() : entries_(std::make_shared<InFlightGuard::Entries>()) {}

std::optional<InFlightGuard> InFlightRegistry::registerInFlight(std::string_view request_id) {
  std::lock_guard lock(entries_->mutex);
  if (entries_->signals.contains(request_id)) return std::nullopt;
  AbortSignal signal;
  entries_->signals.emplace(std::string(request_id), signal);
  return InFlightGuard(entries_, std::string(request_id), signal);
}

void InFlightRegistry::cancel(std::string_view request_id) {
  std::lock_guard lock(entries_->mutex);
  if (const auto found = entries_->signals.find(request_id); found != entries_->signals.end()) found->second.fire();
}

bool InFlightRegistry::running(std::string_view request_id) const {
  std::lock_guard lock(entries_->mutex);
  return entries_->signals.contains(request_id);
}

}  // namespace qb::http
