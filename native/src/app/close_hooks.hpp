#pragma once
// The close gate wired into the application: the main-window event hook,
// the run-event hook and the `host_respond_close` command. All run on the
// main thread.
#include <functional>

#include "app/desktop_app.hpp"
#include "bridge/dispatcher.hpp"
#include "close/close_gate.hpp"
#include "platform/platform.hpp"

namespace qb::app {

// A close request of window "main" asks the gate with reason "window"; when
// the page's web process has ended, the pending request is dropped and the
// page reloaded. Every other event passes untouched.
void onMainWindowEvent(App& app, platform::Window& window, platform::WindowEvent& event,
                       const close::RequestIdSource& draw_id = close::secureRequestId);

// The event loop's exit request asks the gate with reason "quit".
void onRunEvent(App& app, platform::RunEvent& event, const close::RequestIdSource& draw_id = close::secureRequestId);

// `host_respond_close`: answers the page and carries out the approved
// action. `clear_update_ready` clears the update state's ready mark when an
// approved update close is released.
void installCloseCommand(bridge::Dispatcher& dispatcher, App& app, std::function<void()> clear_update_ready = {});

}  // namespace qb::app
