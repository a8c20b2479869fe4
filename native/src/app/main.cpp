// Process entry: hands the command line to the run step on the GTK platform
// and never outlives it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <filesystem>
#include <iostream>
#include <system_error>
#include <variant>

#include "app/app_commands.hpp"
#include "app/close_hooks.hpp"
#include "app/data_folder.hpp"
#include "app/desktop_app.hpp"
#include "app/launch_documents.hpp"
#include "app/setup_step.hpp"
#include "assets/assets.hpp"
#include "bridge/dispatcher.hpp"
#include "opening/single_instance.hpp"
#include "platform/gtk/gtk_platform.hpp"
#include "platform/gtk/web_process.hpp"
#include "platform/gtk/webview_version.hpp"
#include "vault/secret_service_store.hpp"

#ifdef QB_TEST_SERVICES_BUILD
// The end-to-end build only: --test-services=<file> points the program at
// fake services on loopback. The release program never compiles this.
#include "support/test_services_file.hpp"
#include "support/leak_marker.hpp"
#endif

int main(int argc, char** argv) {
#ifdef QB_TEST_SERVICES_BUILD
  // A value the leak search must find in this program's error stream.
  qb::testing::writeLeakMarker(std::getenv("QB_E2E_LEAK_MARKER"));
#endif
  qb::app::RunOptions options;
  qb::app::SetupServices services;
  services.platform_store = [](std::string_view service) { return qb::vault::makeSecretServiceStore(service); };
  for (int i = 0; i < argc; ++i) {
    options.arguments.emplace_back(argv[i]);
    // WebDriver starts the program with this flag to drive the view.
    if (i > 0 && std::strcmp(argv[i], "--automation") == 0) options.automation = true;
#ifdef QB_TEST_SERVICES_BUILD
    constexpr std::string_view kTestServices = "--test-services=";
    if (i > 0 && std::string_view(argv[i]).starts_with(kTestServices)) {
      auto file = qb::testing::readTestServicesFile(std::string(std::string_view(argv[i]).substr(kTestServices.size())));
      if (!file) {
        std::cerr << "quillabrandt-e2e: the test services file cannot be read\n";
        return 102;
      }
      services.cloud_origin = file->cloud_origin;
      services.model_origin = file->model_origin;
      services.ca_bundle_pem = file->ca_bundle_pem;
      services.resolve = file->resolve;
    }
#endif
  }
  // Only a WebDriver session may reach the page from outside, and only one
  // the program was started for; no thread runs yet to read the environment.
  if (!options.automation) qb::platform::gtk::dropRemoteInspectorVariables();
  qb::platform::gtk::paintOnCpuWithoutGpu();
  // Before the window system starts, so a second start needs no display.
  options.roaming_folder = qb::app::roamingFolderFrom(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
  std::unique_ptr<qb::opening::InstanceListener> instance;
  {
    std::error_code error;
    const auto cwd = std::filesystem::current_path(error);
    qb::opening::InstanceFolders folders;
    folders.runtime_dir = std::getenv("XDG_RUNTIME_DIR");
    folders.data_folder = qb::app::dataFolder(options.roaming_folder, qb::opening::kInstanceName);
    auto role = qb::opening::claimOrHandOver(folders, {error ? std::string() : cwd.string(), options.arguments});
    if (std::holds_alternative<qb::opening::HandedOver>(role)) return 0;
    auto* listener = std::get_if<std::unique_ptr<qb::opening::InstanceListener>>(&role);
    if (listener == nullptr) {
      // Running anyway could open a second window on the same data.
      std::cerr << "quillabrandt: cannot make sure only one copy runs: " << std::get<std::string>(role) << '\n';
      return 101;
    }
    instance = std::move(*listener);
  }
  // The dispatcher exists from assembly on; its handlers are installed
  // once the setup step has registered the services they use.
  auto dispatcher = std::make_shared<std::shared_ptr<qb::bridge::Dispatcher>>();
  options.hooks.invoke_handler = [dispatcher](qb::app::App& app) -> qb::bridge::InvocationSink {
    *dispatcher = std::make_shared<qb::bridge::Dispatcher>(app.executor());
    return [target = *dispatcher](qb::bridge::Invocation call) { target->dispatch(std::move(call)); };
  };
  options.hooks.setup = [dispatcher, listener = instance.get(), services](qb::app::App& app) -> qb::runtime::Result<void> {
    if (auto done = qb::app::setupApp(app, services); !done) return done;
    qb::app::installAppCommands(**dispatcher, app,
                                [] { return std::optional<std::string>(qb::platform::gtk::webviewVersion()); });
    if (listener != nullptr) {
      listener->start([&app](qb::opening::HandOver hand_over) {
        app.executor().postToMain([&app, hand_over = std::move(hand_over)] {
          qb::app::onSecondInstance(app, hand_over.arguments, hand_over.working_directory);
        });
      });
    }
    return {};
  };
  options.hooks.on_main_window_event = [](qb::app::App& app, qb::platform::Window& window,
                                          qb::platform::WindowEvent& event) {
    qb::app::onMainWindowEvent(app, window, event);
  };
  options.hooks.on_run_event = [](qb::app::App& app, qb::platform::RunEvent& event) {
    qb::app::onRunEvent(app, event);
  };
  options.assets = &qb::assets::embeddedAssets();
  options.end_process = [](int code) {
    std::fflush(nullptr);
    std::_Exit(code);
  };
  qb::platform::gtk::GtkPlatform platform(argc, argv);
  return qb::app::runDesktopApp(platform, std::move(options));
}
