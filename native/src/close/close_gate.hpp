#pragma once
// The close gate's decisions over the shared CloseGate state: whether a
// window close, a quit or an update restart may go ahead, and what the
// page's answer lets the host do. The lock is held only to decide; callers
// emit events and carry out actions after it is released.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/shared_states.hpp"
#include "bridge/app_error.hpp"
#include "bridge/json.hpp"

namespace qb::close {

using app::CloseGate;
using app::CloseReason;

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
std::variant<CloseAction, bridge::ErrorCode> closeGateRespond(CloseGate& gate, std::string_view request_id,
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
bridge::Json writeCloseRequested(const Ask& ask);

}  // namespace qb::close
