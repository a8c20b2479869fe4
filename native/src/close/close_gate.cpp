#include "close/close_gate.hpp"

#include <mutex>

#include "runtime/secure_random.hpp"

namespace qb::close {

std::optional<std::string> secureRequestId() { return runtime::randomLowerHex(16); }

std::string_view closeReasonName(CloseReason reason) {
  switch (reason) {
    case CloseReason::Window:
      return "window";
    case CloseReason::Quit:
      return "quit";
    case CloseReason::Update:
      return "update";
  }
  return "window";
}

std::optional<CloseDecision> closeDecisionNamed(std::string_view name) {
  if (name == "save") return CloseDecision::Save;
  if (name == "discard") return CloseDecision::Discard;
  if (name == "cancel") return CloseDecision::Cancel;
  return std::nullopt;
}

CloseVerdict closeGateRequest(CloseGate& gate, CloseReason reason, const RequestIdSource& draw_id) {
  std::lock_guard lock(gate.mutex);
  if (gate.block_close) return Refuse{};
  if (gate.allow_close) return Proceed{};
  if (!gate.armed.load()) return Proceed{};
  if (!gate.pending_request) {
    std::optional<std::string> id = draw_id ? draw_id() : std::nullopt;
    if (!id) return Refuse{};
    gate.pending_request = PendingCloseRequest{std::move(*id), reason};
  }
  return Ask{gate.pending_request->request_id, gate.pending_request->reason};
}

std::variant<CloseAction, protocol::ErrorCode> closeGateRespond(CloseGate& gate, std::string_view request_id,
                                                              CloseDecision decision) {
  std::lock_guard lock(gate.mutex);
  if (gate.block_close) return protocol::ErrorCode::SessionBusy;
  if (!gate.pending_request || gate.pending_request->request_id != request_id) {
    return protocol::ErrorCode::InvalidRequest;
  }
  const CloseReason reason = gate.pending_request->reason;
  gate.pending_request.reset();
  if (decision == CloseDecision::Cancel) return CloseAction::None;
  if (reason == CloseReason::Update) {
    gate.block_close = true;
    gate.allow_close = false;
    return CloseAction::Update;
  }
  gate.allow_close = true;
  gate.block_close = false;
  return reason == CloseReason::Window ? CloseAction::Window : CloseAction::Quit;
}

void closeGateArm(CloseGate& gate) { gate.armed.store(true); }

bool startUpdateClose(CloseGate& gate) {
  std::lock_guard lock(gate.mutex);
  if (gate.block_close) return false;
  gate.allow_close = false;
  gate.block_close = true;
  return true;
}

void releaseUpdateClose(CloseGate& gate, const std::function<void()>& clear_ready_mark) {
  if (clear_ready_mark) clear_ready_mark();
  std::lock_guard lock(gate.mutex);
  gate.allow_close = false;
  gate.block_close = false;
}

void dropPendingRequest(CloseGate& gate) {
  std::lock_guard lock(gate.mutex);
  gate.pending_request.reset();
}

protocol::Json writeCloseRequested(const Ask& ask) {
  protocol::Json out = protocol::Json::object();
  out["requestId"] = ask.request_id;
  out["reason"] = closeReasonName(ask.reason);
  return out;
}

}  // namespace qb::close
