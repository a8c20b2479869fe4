#pragma once
// The app area: the process entry (main.cpp), the run step below, the
// assembly of every service and command into one program (app_commands,
// host_commands, file_write_commands, recovery_commands, close_hooks,
// launch_documents, window_events, navigation_policy) and the setup step
// with its data folder. Only this area puts the others together.
//
// The run step: assembles the application in its fixed order, hands the
// main thread to the event loop and ends with the loop's exit code, or with
// 101 when start-up fails or the main thread panics.
//
// Order: invoke key and page script; the five shared states (FileService,
// CloseGate, OpenQueue, PendingLabels, Updates); the hooks (setup step,
// main-window event handler, command dispatcher); the compiled context on
// its own 8 MiB-stack thread; the platform build; the event loop, which
// first creates window "main", then runs the setup step, then reports ready.
// Commands reach the dispatcher on the main thread, so none is handled
// before the setup step has returned.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>


#include "assets/assets.hpp"
#include "bridge/transport.hpp"
#include "config/compiled_context.hpp"
#include "platform/platform.hpp"
#include "runtime/executor.hpp"
#include "runtime/pooled_executor.hpp"
#include "runtime/result.hpp"
#include "runtime/state_registry.hpp"

namespace qb::app {

inline constexpr int kExitStartupFailure = 101;
inline constexpr std::string_view kOsName = "linux";
inline constexpr std::string_view kScheme = "quillabrandt";

class App;

// The hooks, each run on the main thread.
using SetupStep = std::function<runtime::Result<void>(App&)>;
using MainWindowEventHandler = std::function<void(App&, platform::Window&, platform::WindowEvent&)>;
using RunEventHandler = std::function<void(App&, platform::RunEvent&)>;
// Builds the command dispatcher once the compiled context exists.
using CommandSinkFactory = std::function<bridge::InvocationSink(App&)>;

struct Hooks {
  SetupStep setup;                              // the setup step; none: setupApp
  MainWindowEventHandler on_main_window_event;  // none: every close proceeds
  CommandSinkFactory invoke_handler;            // none: "Command <name> not found"
  RunEventHandler on_run_event;                 // none: every exit proceeds
};

struct RunOptions {
  std::vector<std::string> arguments;  // the whole command line, program first
  std::optional<std::filesystem::path> roaming_folder;
  bool automation = false;
  Hooks hooks;
  const assets::AssetTable* assets = nullptr;  // the embedded interface; must outlive the run
  // Builds the compiled context; none: CompiledContext::build.
  std::function<config::CompiledContext(const assets::AssetTable&)> build_context;
  runtime::PoolLimits pool_limits;
  // Ends the process with the loop's code without unwinding, so no task
  // still running holds the exit up; none: runDesktopApp returns the code.
  std::function<void(int code)> end_process;
};

// The application handle the hooks receive.
class App {
 public:
  virtual ~App() = default;

  virtual runtime::StateRegistry& states() = 0;
  virtual runtime::Executor& executor() = 0;
  virtual platform::Platform& platform() = 0;
  // Exists from the platform build on.
  virtual const config::CompiledContext& context() const = 0;
  virtual const std::vector<std::string>& arguments() const = 0;
  virtual const std::optional<std::filesystem::path>& roamingFolder() const = 0;
  // Sends an event with a JSON text payload to every window; from any thread.
  virtual void emitAll(std::string_view event, std::string_view payload_json) = 0;
  // Ends the event loop with this code; from any thread.
  virtual void exit(int code) = 0;
};

int runDesktopApp(platform::Platform& platform, RunOptions options);

}  // namespace qb::app
