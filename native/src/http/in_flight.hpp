#pragma once
// Requests the page may stop are registered under the id the page chose for
// them while they run. The registry refuses a second request whose id is
// still running and carries the abort signal that the matching abort command
// sets. The cloud broker and the AI broker each hold one.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace qb::http {

// 36 characters: "-" at 8, 13, 18 and 23; a digit 1-8 at 14; 8, 9, a or b
// at 19; hexadecimal digits (either case) elsewhere.
bool isRequestId(std::string_view text);

// The receiving side of a request's abort signal; copies share it.
class AbortSignal {
 public:
  AbortSignal();
  bool aborted() const;
  // True as soon as the abort flag is set (at once when it already is);
  // false when `limit` passes first or the signal is closed.
  bool waitFor(std::chrono::milliseconds limit) const;

 private:
  friend class InFlightRegistry;
  friend class InFlightGuard;
  friend class AbortCallback;
  struct Cell {
    std::mutex mutex;
    std::condition_variable changed;
    bool aborted = false;
    bool closed = false;
    std::uint64_t version = 0;
    // Held while callbacks run and while one is taken off, so a callback
    // never runs after its registration is gone.
    std::mutex callbacks_mutex;
    std::map<std::uint64_t, std::function<void()>> callbacks;
    std::uint64_t next_callback = 0;
  };
  void fire() const;
  void close() const;
  std::shared_ptr<Cell> cell_;
};

// Wakes whatever waits on something other than the signal (a network poll,
// a key load) when the request is aborted, for as long as it lives. `wake`
// runs once: at once in the constructor when the flag is already set,
// otherwise on the thread that aborts. It must be quick and must not end
// its own registration. Once the destructor returns, `wake` is not running
// and never will.
class AbortCallback {
 public:
  AbortCallback(const AbortSignal& signal, std::function<void()> wake);
  AbortCallback(const AbortCallback&) = delete;
  AbortCallback& operator=(const AbortCallback&) = delete;
  ~AbortCallback();

 private:
  std::shared_ptr<AbortSignal::Cell> cell_;
  std::optional<std::uint64_t> id_;  // none: already woken in the constructor
};

class InFlightRegistry;

// A successful registration; releasing it ends the registration on every
// way out of the request.
class InFlightGuard {
 public:
  InFlightGuard(InFlightGuard&& other) noexcept = default;
  InFlightGuard& operator=(InFlightGuard&&) = delete;
  InFlightGuard(const InFlightGuard&) = delete;
  ~InFlightGuard();

  const std::string& requestId() const { return id_; }
  const AbortSignal& abortSignal() const { return signal_; }

 private:
  friend class InFlightRegistry;
  struct Entries;
  InFlightGuard(std::shared_ptr<Entries> entries, std::string id, AbortSignal signal)
      : entries_(std::move(entries)), id_(std::move(id)), signal_(std::move(signal)) {}
  std::shared_ptr<Entries> entries_;
  std::string id_;
  AbortSignal signal_;
};

class InFlightRegistry {
 public:
  InFlightRegistry();
  // None when a request with this id is still running.
  std::optional<InFlightGuard> registerInFlight(std::string_view request_id);
  // Sets the abort flag of a running request; an unknown id changes nothing.
  void cancel(std::string_view request_id);
  bool running(std::string_view request_id) const;

 private:
  std::shared_ptr<InFlightGuard::Entries> entries_;
};

}  // namespace qb::http
