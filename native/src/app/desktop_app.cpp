#include "app/desktop_app.hpp"

#include <exception>
#include <iostream>
#include <utility>

#include "access/invoke_key.hpp"
#include "app/data_folder.hpp"
#include "app/navigation_policy.hpp"
#include "app/setup_step.hpp"
#include "bridge/page_script.hpp"
#include "bridge/updates.hpp"
#include "close/close_gate.hpp"
#include "files/file_service.hpp"
#include "menu/app_menu.hpp"
#include "opening/open_queue.hpp"
#include "runtime/sized_thread.hpp"

namespace qb::app {
namespace {

void report(std::string_view text) { std::cerr << "quillabrandt: " << text << '\n'; }

platform::SchemeResponse assetResponse(assets::HttpAnswer answer) {
  platform::SchemeResponse response;
  response.status = answer.status;
  for (auto& [name, value] : answer.headers) response.headers.push_back({std::move(name), std::move(value)});
  response.body = std::move(answer.body);
  return response;
}

platform::WindowSpec windowSpec(const config::CompiledContext& context, const config::WindowRecord& record,
                                const std::string& page_script) {
  platform::WindowSpec spec;
  spec.label = std::string(record.label);
  spec.title = std::string(record.title);
  spec.width = record.inner_size.width;
  spec.height = record.inner_size.height;
  if (record.min_inner_size) spec.min_size = std::pair{record.min_inner_size->width, record.min_inner_size->height};
  if (record.max_inner_size) spec.max_size = std::pair{record.max_inner_size->width, record.max_inner_size->height};
  spec.resizable = record.resizable;
  spec.centred = record.centred;
  spec.visible = record.visible;
  spec.start_url = std::string(assets::kAppOrigin) + "/" + std::string(record.page);
  if (const auto icon = context.windowIconAssetPath()) {
    if (auto bytes = assets::lookup(context.assets(), *icon)) spec.icon = std::move(*bytes);
  }
  spec.page_scripts = {page_script};
  spec.allow_navigation = [](std::string_view url) { return navigationAllowed(url, assets::kAppOrigin); };
  spec.allow_main_frame = [&assets = context.assets()](std::string_view url) {
    return mainFrameNavigationAllowed(url, assets::kAppOrigin, assets);
  };
  spec.allow_subframe = [](std::string_view url) { return subframeNavigationAllowed(url, assets::kAppOrigin); };
  spec.event_call = bridge::deliverCallBody();
  return spec;
}

class DesktopApp final : public App {
 public:
  DesktopApp(platform::Platform& platform, RunOptions options)
      : platform_(platform), options_(std::move(options)) {}

  ~DesktopApp() override {
    // Tasks may still answer through the transport: stop the pools first.
    executor_.reset();
  }

  int run();

  runtime::StateRegistry& states() override { return states_; }
  runtime::Executor& executor() override { return *executor_; }
  platform::Platform& platform() override { return platform_; }
  const config::CompiledContext& context() const override {
    if (!context_) throw std::logic_error("the compiled context is not built yet");
    return *context_;
  }
  const std::vector<std::string>& arguments() const override { return options_.arguments; }
  const std::optional<std::filesystem::path>& roamingFolder() const override { return options_.roaming_folder; }

  void emitAll(std::string_view event, std::string_view payload_json) override {
    if (!platform_.onMainThread()) {
      platform_.postToMain(
          [this, name = std::string(event), payload = std::string(payload_json)] { emitAll(name, payload); });
      return;
    }
    for (platform::Window* window : platform_.windows()) window->emit(event, payload_json);
  }

  void exit(int code) override {
    if (!platform_.onMainThread()) {
      platform_.postToMain([this, code] { platform_.exit(code); });
      return;
    }
    platform_.exit(code);
  }

 private:
  int startupFailure(std::string_view text) {
    report(text);
    return kExitStartupFailure;
  }
  runtime::Result<void> registerStates();
  void start();
  void handleScheme(platform::SchemeRequest request, platform::SchemeResponder respond);

  platform::Platform& platform_;
  RunOptions options_;
  runtime::StateRegistry states_;
  std::string invoke_key_;
  std::string page_script_;
  std::optional<config::CompiledContext> context_;
  std::unique_ptr<runtime::PooledExecutor> executor_;
  std::unique_ptr<bridge::Transport> transport_;
};

runtime::Result<void> DesktopApp::registerStates() {
  if (auto r = states_.manageAtAssembly(std::make_shared<files::FileService>()); !r) return r;
  if (auto r = states_.manageAtAssembly(std::make_shared<close::CloseGate>()); !r) return r;
  if (auto r = states_.manageAtAssembly(std::make_shared<opening::OpenQueue>()); !r) return r;
  if (auto r = states_.manageAtAssembly(std::make_shared<menu::PendingLabels>()); !r) return r;
  return states_.manageAtAssembly(std::make_shared<bridge::Updates>());
}

int DesktopApp::run() {
  // The builder: one key per process, placed only into the page script.
  auto key = access::drawInvokeKey();
  if (!key) return startupFailure("the random source could not be read for the invoke key");
  invoke_key_ = std::move(*key);
  page_script_ = bridge::pageScript(invoke_key_, assets::kAppOrigin, kOsName, kScheme);

  if (auto registered = registerStates(); !registered) return startupFailure(registered.error());

  Hooks& hooks = options_.hooks;
  if (!hooks.setup) hooks.setup = [](App& app) { return setupApp(app); };

  if (options_.assets == nullptr) return startupFailure("no asset table to build the compiled context from");
  const assets::AssetTable& table = *options_.assets;
  const auto build_context = options_.build_context
                                 ? options_.build_context
                                 : [](const assets::AssetTable& t) { return config::CompiledContext::build(t); };
  const auto built = runtime::runOnSizedThread(runtime::kContextStackBytes,
                                               [&] { context_.emplace(build_context(table)); });
  if (built.outcome == runtime::SizedThreadRun::Outcome::NotCreated) {
    return startupFailure("unable to create thread with 8MiB stack");
  }
  if (built.outcome == runtime::SizedThreadRun::Outcome::Panicked) {
    return startupFailure("creating the compiled context panicked: " + built.panic_text);
  }

  executor_ = std::make_unique<runtime::PooledExecutor>(
      [this](std::function<void()> work) { platform_.postToMain(std::move(work)); },
      [this] { return platform_.onMainThread(); }, options_.pool_limits);
  bridge::InvocationSink sink = hooks.invoke_handler ? hooks.invoke_handler(*this) : bridge::notFoundSink();
  transport_ = std::make_unique<bridge::Transport>(context_->accessList(), invoke_key_,
                                                   std::string(assets::kAppOrigin), std::move(sink), *executor_);

  platform::PlatformConfig config;
  config.application_name = std::string(context_->productName());
  config.scheme = std::string(kScheme);
  config.app_origin = std::string(assets::kAppOrigin);
  if (const auto data = dataFolder(options_.roaming_folder, context_->identifier())) {
    config.data_dir = (*data / "webview").string();
    // Said once: settings, credentials and recovery kept there are lost.
    if (const auto problem = dataFolderProblem(*data)) report(*problem + "; nothing will be kept between runs");
  }
  config.largest_body = bridge::kLargestCallBody;
  config.automation = options_.automation;
  config.scheme_handler = [this](platform::SchemeRequest request, platform::SchemeResponder respond) {
    handleScheme(std::move(request), std::move(respond));
  };
  if (auto result = platform_.build(std::move(config)); !result) {
    return startupFailure("error while building Quillabrandt: " + result.error());
  }

  platform::Platform::LoopHooks loop;
  loop.on_start = [this] { start(); };
  loop.on_run_event = [this](platform::RunEvent& event) {
    if (options_.hooks.on_run_event) options_.hooks.on_run_event(*this, event);
  };
  loop.on_panic = [this](const std::string& what) {
    report("the main thread panicked: " + what);
    platform_.exit(kExitStartupFailure);
  };
  return platform_.runEventLoop(std::move(loop));
}

void DesktopApp::start() {
  for (const auto& record : context_->configuration().windows) {
    if (!record.create_at_start) continue;
    const std::string label(record.label);
    auto created = platform_.createWindow(windowSpec(*context_, record, page_script_),
                                          [this, label](platform::WindowEvent& event) {
                                            platform::Window* window = platform_.window(label);
                                            if (window != nullptr && options_.hooks.on_main_window_event) {
                                              options_.hooks.on_main_window_event(*this, *window, event);
                                            }
                                          });
    if (!created) {
      report("Failed to setup app: " + created.error());
      platform_.exit(kExitStartupFailure);
      return;
    }
  }
  if (auto setup = options_.hooks.setup(*this); !setup) {
    report("Failed to setup app: " + setup.error());
    platform_.exit(kExitStartupFailure);
    return;
  }
  platform::RunEvent ready{platform::RunEvent::Kind::Ready};
  if (options_.hooks.on_run_event) options_.hooks.on_run_event(*this, ready);
}

void DesktopApp::handleScheme(platform::SchemeRequest request, platform::SchemeResponder respond) {
  if (transport_->isCall(request)) {
    transport_->handle(std::move(request), std::move(respond));
    return;
  }
  const auto kind = assets::requestKindOf(platform::findHeader(request.headers, "Accept"),
                                         platform::findHeader(request.headers, "Upgrade-Insecure-Requests"));
  respond(assetResponse(config::answerPageRequest(*context_, request.url, assets::kAppOrigin, kind)));
}

}  // namespace

int runDesktopApp(platform::Platform& platform, RunOptions options) {
  const auto end_process = options.end_process;
  int code = kExitStartupFailure;
  try {
    DesktopApp app(platform, std::move(options));
    code = app.run();
    // Before the application is torn down: a task still running must not
    // hold the process up.
    if (end_process) end_process(code);
    return code;
  } catch (const std::exception& error) {
    report(std::string("start-up failed: ") + error.what());
  } catch (...) {
    report("start-up failed");
  }
  if (end_process) end_process(code);
  return code;
}

}  // namespace qb::app
