#pragma once
// The setup step: runs once on the main thread when the event loop starts,
// after window "main" exists and before the page's first command. It
// registers the services' state; an error it returns ends start-up.
#include "runtime/result.hpp"

namespace qb::app {

class App;

// So far: the data folder and the recovery store's state. The route
// contract, vault, brokers, menu and launch documents join it with their
// services.
runtime::Result<void> setupApp(App& app);

}  // namespace qb::app
