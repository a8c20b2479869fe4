#pragma once
// The command handlers of the real program, installed on its dispatcher
// right after the setup step has registered the services they use. No call
// is handled before the setup step returns, so none finds a handler missing.
#include <functional>
#include <optional>
#include <string>

#include "app/desktop_app.hpp"
#include "bridge/dispatcher.hpp"

namespace qb::app {

// The installed view runtime's version, asked on the main thread.
using WebviewVersion = std::function<std::optional<std::string>()>;

void installAppCommands(bridge::Dispatcher& dispatcher, App& app, WebviewVersion webview_version);

}  // namespace qb::app
