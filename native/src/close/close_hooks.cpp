#include "close/close_hooks.hpp"

#include <memory>
#include <string>

#include "access/access_list.hpp"
#include "app/shared_states.hpp"
#include "app/window_events.hpp"

namespace qb::close {
namespace {

// Emitted after the gate's lock is released; a failed emission leaves the
// request pending, and the next attempt sends it again.
void announce(app::App& app, const Ask& ask) {
  try {
    app::WindowEvents(app).emit(kCloseRequestedEvent, writeCloseRequested(ask));
  } catch (...) {
  }
}

// True when the attempt must be held back.
bool holdBack(app::App& app, CloseReason reason, const RequestIdSource& draw_id) {
  auto& gate = app.states().get<app::CloseGate>();
  const CloseVerdict verdict = closeGateRequest(gate, reason, draw_id);
  if (std::holds_alternative<Proceed>(verdict)) return false;
  if (const auto* ask = std::get_if<Ask>(&verdict)) announce(app, *ask);
  return true;
}

}  // namespace

void onMainWindowEvent(app::App& app, platform::Window& window, platform::WindowEvent& event,
                       const RequestIdSource& draw_id) {
  if (window.label() != access::kMainWindowLabel) return;
  switch (event.kind) {
    case platform::WindowEvent::Kind::CloseRequested:
      if (holdBack(app, CloseReason::Window, draw_id)) event.preventDefault();
      return;
    case platform::WindowEvent::Kind::PageProcessEnded:
      // The page that was asked is gone and cannot answer: without this the
      // window could never close again.
      dropPendingRequest(app.states().get<app::CloseGate>());
      window.reload();
      return;
    default:
      return;
  }
}

void onRunEvent(app::App& app, platform::RunEvent& event, const RequestIdSource& draw_id) {
  if (event.kind != platform::RunEvent::Kind::ExitRequested) return;
  if (holdBack(app, CloseReason::Quit, draw_id)) event.preventExit();
}

void installCloseCommand(bridge::Dispatcher& dispatcher, app::App& app, std::function<void()> clear_update_ready) {
  auto gate = app.states().shared<app::CloseGate>();
  auto clear = std::make_shared<const std::function<void()>>(std::move(clear_update_ready));
  dispatcher.setHandler("host_respond_close", [&app, gate, clear](const bridge::Call& call) {
    const auto& input = call.input();
    const auto decision = closeDecisionNamed(input.at("decision").get<std::string>());
    if (!decision) {
      call.answer(bridge::CommandOutcome::failure(bridge::ErrorCode::InvalidRequest));
      return;
    }
    const auto result = closeGateRespond(*gate, input.at("requestId").get<std::string>(), *decision);
    if (const auto* code = std::get_if<bridge::ErrorCode>(&result)) {
      call.answer(bridge::CommandOutcome::failure(*code));
      return;
    }
    switch (std::get<CloseAction>(result)) {
      case CloseAction::Window:
        // Goes without a second close request; the gate now allows it, so
        // the exit request that follows the last window proceeds too.
        if (platform::Window* main = app.platform().window(access::kMainWindowLabel)) main->close();
        break;
      case CloseAction::Quit:
        app.exit(0);
        break;
      case CloseAction::Update:
        app.executor().spawnBlocking([gate, clear] { releaseUpdateClose(*gate, *clear); });
        break;
      case CloseAction::None:
        break;
    }
    call.answer(bridge::CommandOutcome::success());
  });
}

}  // namespace qb::close
