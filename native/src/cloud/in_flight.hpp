#pragma once
// Requests the page may stop are registered under the id the page chose for
// them while they run. The registry refuses a second request whose id is
// still running and carries the abort signal that the matching abort command
// sets. The cloud broker and the AI broker each hold one.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace qb::cloud {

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
  struct Cell {
    std::mutex mutex;
    std::condition_variable changed;
    bool aborted = false;
    bool closed = false;
    std::uint64_t version = 0;
  };
  void fire() const;
  void close() const;
  std::shared_ptr<Cell> cell_;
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

}  // namespace qb::cloud
