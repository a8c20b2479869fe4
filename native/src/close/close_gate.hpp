#pragma once
// The close gate's decisions over the shared CloseGate state: whether a
// window close, a quit or an update restart may go ahead, and what the
// page's answer lets the host do. The lock is held only to decide; callers
// emit events and carry out actions after it is released.
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "protocol/protocol.hpp"

namespace qb::close {

enum class CloseReason { Window, Quit, Update };

struct PendingCloseRequest {
  std::string request_id;
  CloseReason reason;
};

// Registered by the run step before anything else runs; guards its own fields.
struct CloseGate {
  std::mutex mutex;
  std::optional<PendingCloseRequest> pending_request;  // guarded by mutex
  bool allow_close = false;                            // guarded by mutex
  bool block_close = false;                            // guarded by mutex
  std::atomic<bool> armed{false};                      // set once the page is ready, never cleared
};

enum class CloseDecision { Save, Discard, Cancel };

// Draws a fresh 32-character request id; none when the source fails.
using RequestIdSource = std::function<std::optional<std::string>()>;
// 16 bytes of the operating system's secure random source, lowercase hex.
std::optional<std::string> secureRequestId();

struct Proceed {};
struct Refuse {};
struct Ask {
  std::string request_id;
  CloseReason reason;
  bool operator==(const Ask&) const = default;
};
using CloseVerdict = std::variant<Proceed, Refuse, Ask>;

enum class CloseAction { None, Window, Quit, Update };

std::string_view closeReasonName(CloseReason reason);
std::optional<CloseDecision> closeDecisionNamed(std::string_view name);

// Asks the gate about one attempt. A request already pending keeps its own
// id and reason. When no id can be drawn the attempt is refused, so the
// window stays open rather than closing unasked.
CloseVerdict closeGateRequest(CloseGate& gate, CloseReason reason, const RequestIdSource& draw_id);

// The page's answer: the action to carry out, or invalid_request /
// session_busy. The id is compared exactly, case included.
std::variant<CloseAction, protocol::ErrorCode> closeGateRespond(CloseGate& gate, std::string_view request_id,
                                                              CloseDecision decision);

// Sets `armed` without the lock; never cleared.
void closeGateArm(CloseGate& gate);

// Starts an approved update close without asking: false (session_busy)
// while one is already being released.
bool startUpdateClose(CloseGate& gate);

// Ends an update close: first the update state's ready mark is cleared
// (through `clear_ready_mark`, under the update state's own lock), then
// both flags of the gate; the two locks are never held together.
void releaseUpdateClose(CloseGate& gate, const std::function<void()>& clear_ready_mark);

// The page went away with a request pending (its web process ended): the
// request is dropped so the next attempt asks the reloaded page afresh.
void dropPendingRequest(CloseGate& gate);

// {"requestId", "reason"}
protocol::Json writeCloseRequested(const Ask& ask);

}  // namespace qb::close
