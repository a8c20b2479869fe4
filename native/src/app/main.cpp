// Process entry: hands the command line to the run step on the GTK platform
// and never outlives it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <filesystem>
#include <iostream>
#include <system_error>
#include <variant>

#include "app/data_folder.hpp"
#include "app/desktop_app.hpp"
#include "app/setup_step.hpp"
#include "close/close_gate.hpp"
#include "close/close_hooks.hpp"
#include "opening/launch_documents.hpp"
#include "opening/single_instance.hpp"
#include "app/window_events.hpp"
#include "assets/assets.hpp"
#include "app/shared_states.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/handshake.hpp"
#include "bridge/host_commands.hpp"
#include "bridge/updates.hpp"
#include "links/external_link.hpp"
#include "menu/app_menu.hpp"
#include "platform/gtk/gtk_platform.hpp"
#include "platform/gtk/webview_version.hpp"

int main(int argc, char** argv) {
  qb::app::RunOptions options;
  for (int i = 0; i < argc; ++i) {
    options.arguments.emplace_back(argv[i]);
    // WebDriver starts the program with this flag to drive the view.
    if (i > 0 && std::strcmp(argv[i], "--automation") == 0) options.automation = true;
  }
  // Before the window system starts, so a second start needs no display.
  std::unique_ptr<qb::opening::InstanceListener> instance;
  {
    std::error_code error;
    const auto cwd = std::filesystem::current_path(error);
    auto role = qb::opening::claimOrHandOver(std::getenv("XDG_RUNTIME_DIR"),
                                             {error ? std::string() : cwd.string(), options.arguments});
    if (std::holds_alternative<qb::opening::HandedOver>(role)) return 0;
    if (auto* listener = std::get_if<std::unique_ptr<qb::opening::InstanceListener>>(&role)) {
      instance = std::move(*listener);
    } else {
      std::cerr << "quillabrandt: running without single-instance hand-over: " << std::get<std::string>(role) << '\n';
    }
  }
  options.hooks.setup = [listener = instance.get()](qb::app::App& app) -> qb::runtime::Result<void> {
    if (auto done = qb::app::setupApp(app); !done) return done;
    qb::opening::pushLaunchDocuments(app);
    if (listener != nullptr) {
      listener->start([&app](qb::opening::HandOver hand_over) {
        app.executor().postToMain([&app, hand_over = std::move(hand_over)] {
          qb::opening::onSecondInstance(app, hand_over.arguments, hand_over.working_directory);
        });
      });
    }
    return {};
  };
  options.hooks.on_main_window_event = [](qb::app::App& app, qb::platform::Window& window,
                                          qb::platform::WindowEvent& event) {
    qb::close::onMainWindowEvent(app, window, event);
  };
  options.hooks.on_run_event = [](qb::app::App& app, qb::platform::RunEvent& event) {
    qb::close::onRunEvent(app, event);
  };
  options.assets = &qb::assets::embeddedAssets();
  options.roaming_folder = qb::app::roamingFolderFrom(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
  options.end_process = [](int code) {
    std::fflush(nullptr);
    std::_Exit(code);
  };
  // Every admitted call goes to the dispatcher; the vault, cloud and AI
  // services join it when the setup step configures them.
  options.hooks.invoke_handler = [](qb::app::App& app) {
    auto dispatcher = std::make_shared<qb::bridge::Dispatcher>(app.executor());
    qb::bridge::installHostCommands(*dispatcher, {app.states().shared<qb::bridge::Updates>(),
                                                  std::make_shared<qb::app::WindowEvents>(app), nullptr, nullptr,
                                                  nullptr});
    // The menu exists once the setup step has built it; until then labels wait.
    qb::menu::installMenuCommands(*dispatcher,
                                  {app.states().shared<qb::app::PendingLabels>(), [&app] {
                                     auto* found = app.states().find<qb::menu::MenuRegistry>();
                                     return found ? app.states().shared<qb::menu::MenuRegistry>() : nullptr;
                                   }});
    qb::links::installLinkCommands(*dispatcher,
                                   [&app](const std::string& url) { return app.platform().openExternal(url); });
    qb::close::installCloseCommand(*dispatcher, app);
    qb::bridge::HandshakeHooks handshake;
    handshake.app_version = std::string(app.context().versionText());
    handshake.webview_version = [] { return std::optional<std::string>(qb::platform::gtk::webviewVersion()); };
    handshake.arm_close_gate = [gate = app.states().shared<qb::app::CloseGate>()] { qb::close::closeGateArm(*gate); };
    handshake.release_open_queue = [&app] { qb::opening::releaseOpenQueue(app); };
    qb::bridge::installHandshakeCommands(*dispatcher, std::move(handshake));
    return [dispatcher](qb::bridge::Invocation call) { dispatcher->dispatch(std::move(call)); };
  };
  qb::platform::gtk::GtkPlatform platform(argc, argv);
  return qb::app::runDesktopApp(platform, std::move(options));
}
