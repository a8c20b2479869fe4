// Process entry: hands the command line to the run step on the GTK platform
// and never outlives it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "app/data_folder.hpp"
#include "app/desktop_app.hpp"
#include "app/window_events.hpp"
#include "assets/assets.hpp"
#include "app/shared_states.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/handshake.hpp"
#include "bridge/host_commands.hpp"
#include "bridge/updates.hpp"
#include "platform/gtk/gtk_platform.hpp"
#include "platform/gtk/webview_version.hpp"

int main(int argc, char** argv) {
  qb::app::RunOptions options;
  for (int i = 0; i < argc; ++i) {
    options.arguments.emplace_back(argv[i]);
    // WebDriver starts the program with this flag to drive the view.
    if (i > 0 && std::strcmp(argv[i], "--automation") == 0) options.automation = true;
  }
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
    // The open queue is released when document opening joins; until then it
    // stays closed so no document could be dropped.
    qb::bridge::HandshakeHooks handshake;
    handshake.app_version = std::string(app.context().versionText());
    handshake.webview_version = [] { return std::optional<std::string>(qb::platform::gtk::webviewVersion()); };
    handshake.arm_close_gate = [gate = app.states().shared<qb::app::CloseGate>()] { gate->armed.store(true); };
    qb::bridge::installHandshakeCommands(*dispatcher, std::move(handshake));
    return [dispatcher](qb::bridge::Invocation call) { dispatcher->dispatch(std::move(call)); };
  };
  qb::platform::gtk::GtkPlatform platform(argc, argv);
  return qb::app::runDesktopApp(platform, std::move(options));
}
