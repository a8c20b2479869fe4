#include "app/close_hooks.hpp"

#include <memory>
#include <string>

#include "access/access_list.hpp"
#include "app/window_events.hpp"

namespace qb::app {
namespace {

using close::Ask;
using close::CloseGate;
using close::CloseReason;
using close::RequestIdSource;

// Emitted after the gate's lock is released; a failed emission leaves the
// request pending, and the next attempt sends it again.
void announce(App& app, const Ask& ask) {
  try {
    WindowEvents(app).emit(protocol::kCloseRequestedEvent, writeCloseRequested(ask));
  } catch (...) {
  }
}

// True when the attempt must be held back.
bool holdBack(App& app, CloseReason reason, const RequestIdSource& draw_id) {
  auto& gate = app.states().get<CloseGate>();
  const close::CloseVerdict verdict = close::closeGateRequest(gate, reason, draw_id);
  if (std::holds_alternative<close::Proceed>(verdict)) return false;
  if (const auto* ask = std::get_if<Ask>(&verdict)) announce(app, *ask);
  return true;
}

}  // namespace

void onMainWindowEvent(App& app, platform::Window& window, platform::WindowEvent& event,
                       const RequestIdSource& draw_id) {
  if (window.label() != access::kMainWindowLabel) return;
  switch (event.kind) {
    case platform::WindowEvent::Kind::CloseRequested:
      if (holdBack(app, CloseReason::Window, draw_id)) event.preventDefault();
      return;
    case platform::WindowEvent::Kind::PageProcessEnded:
      // The page that was asked is gone and cannot answer: without this the
      // window could never close again.
      close::dropPendingRequest(app.states().get<CloseGate>());
      window.reload();
      return;
    default:
      return;
  }
}

void onRunEvent(App& app, platform::RunEvent& event, const RequestIdSource& draw_id) {
  if (event.kind != platform::RunEvent::Kind::ExitRequested) return;
  if (holdBack(app, CloseReason::Quit, draw_id)) event.preventExit();
}

void installCloseCommand(bridge::Dispatcher& dispatcher, App& app, std::function<void()> clear_update_ready) {
  auto gate = app.states().shared<CloseGate>();
  auto clear = std::make_shared<const std::function<void()>>(std::move(clear_update_ready));
  dispatcher.setHandler("host_respond_close", [&app, gate, clear](const bridge::Call& call) {
    const auto& input = call.input();
    const auto decision = close::closeDecisionNamed(input.at("decision").get<std::string>());
    if (!decision) {
      call.answer(protocol::CommandOutcome::failure(protocol::ErrorCode::InvalidRequest));
      return;
    }
    const auto result = close::closeGateRespond(*gate, input.at("requestId").get<std::string>(), *decision);
    if (const auto* code = std::get_if<protocol::ErrorCode>(&result)) {
      call.answer(protocol::CommandOutcome::failure(*code));
      return;
    }
    switch (std::get<close::CloseAction>(result)) {
      case close::CloseAction::Window:
        // Goes without a second close request; the gate now allows it, so
        // the exit request that follows the last window proceeds too.
        if (platform::Window* main = app.platform().window(access::kMainWindowLabel)) main->close();
        break;
      case close::CloseAction::Quit:
        app.exit(0);
        break;
      case close::CloseAction::Update:
        app.executor().spawnBlocking([gate, clear] { close::releaseUpdateClose(*gate, *clear); });
        break;
      case close::CloseAction::None:
        break;
    }
    call.answer(protocol::CommandOutcome::success());
  });
}

}  // namespace qb::app
