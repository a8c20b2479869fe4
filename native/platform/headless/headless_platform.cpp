#include "platform/headless/headless_platform.hpp"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>

namespace qb::platform::headless {

HeadlessWindow::HeadlessWindow(HeadlessPlatform& platform, WindowSpec spec, WindowEventHandler on_event)
    : platform_(platform), spec_(std::move(spec)), on_event_(std::move(on_event)) {}

void HeadlessWindow::emit(std::string_view event, std::string_view payload_json) {
  platform_.record("emit " + spec_.label + " " + std::string(event));
  emitted_.push_back({std::string(event), std::string(payload_json)});
}

void HeadlessWindow::present() {
  platform_.record("present " + spec_.label);
  ++presented_;
}

void HeadlessWindow::close() {
  platform_.record("close " + spec_.label);
  platform_.destroyWindow(*this);
}

runtime::Result<void> HeadlessWindow::setMenu(MenuBar menu, MenuHandler on_item) {
  platform_.record("menu " + spec_.label);
  menu_ = std::move(menu);
  on_menu_ = std::move(on_item);
  return {};
}

namespace {

template <class Visit>
void forEachEntry(std::optional<MenuBar>& menu, Visit visit) {
  if (!menu) return;
  for (auto& submenu : menu->submenus) {
    for (auto& entry : submenu.entries) visit(submenu, entry);
  }
}

}  // namespace

void HeadlessWindow::setMenuItemLabel(const std::string& id, const std::string& label) {
  platform_.record("menu-label " + id);
  forEachEntry(menu_, [&](Submenu&, MenuEntry& entry) {
    if (auto* item = std::get_if<MenuItem>(&entry); item != nullptr && item->id == id) item->label = label;
  });
}

void HeadlessWindow::setMenuItemEnabled(const std::string& id, bool enabled) {
  platform_.record("menu-enabled " + id);
  forEachEntry(menu_, [&](Submenu&, MenuEntry& entry) {
    if (auto* item = std::get_if<MenuItem>(&entry); item != nullptr && item->id == id) item->enabled = enabled;
  });
}

void HeadlessWindow::setSubmenuTitle(const std::string& key, const std::string& title) {
  platform_.record("menu-title " + key);
  if (!menu_) return;
  for (auto& submenu : menu_->submenus) {
    if (submenu.key == key) submenu.title = title;
  }
}

void HeadlessWindow::clickMenuItem(const std::string& id) {
  if (on_menu_) {
    const MenuHandler handler = on_menu_;
    platform_.postToMain([handler, id] { handler(id); });
  }
}

void HeadlessWindow::reload() {
  platform_.record("reload " + spec_.label);
  ++reloaded_;
}

void HeadlessWindow::endPageProcess() {
  WindowEvent event{WindowEvent::Kind::PageProcessEnded};
  if (on_event_) on_event_(event);
}

bool HeadlessWindow::clickEditingItem(EditingCommand command) {
  bool found = false;
  forEachEntry(menu_, [&](Submenu&, MenuEntry& entry) {
    if (const auto* item = std::get_if<EditingItem>(&entry); item != nullptr && item->command == command) found = true;
  });
  if (!found) return false;
  const char* name = command == EditingCommand::Cut     ? "cut"
                     : command == EditingCommand::Copy  ? "copy"
                     : command == EditingCommand::Paste ? "paste"
                                                        : "select-all";
  platform_.postToMain([this, name] { platform_.record("editing " + spec_.label + " " + name); });
  return true;
}

bool HeadlessWindow::clickQuitItem() {
  bool found = false;
  forEachEntry(menu_, [&](Submenu&, MenuEntry& entry) { found = found || std::holds_alternative<QuitItem>(entry); });
  if (!found) return false;
  platform_.postToMain([this] { platform_.exit(0); });
  return true;
}

bool HeadlessWindow::requestClose() {
  WindowEvent event{WindowEvent::Kind::CloseRequested};
  if (on_event_) on_event_(event);
  if (event.prevented) return false;
  platform_.destroyWindow(*this);
  return true;
}

HeadlessPlatform::HeadlessPlatform() : main_thread_(std::this_thread::get_id()) {}

HeadlessPlatform::~HeadlessPlatform() = default;

runtime::Result<void> HeadlessPlatform::build(PlatformConfig config) {
  record("build");
  if (build_failure_) return runtime::fail(*build_failure_);
  config_ = std::move(config);
  return {};
}

void HeadlessPlatform::postToMain(std::function<void()> work) {
  {
    std::lock_guard lock(queue_mutex_);
    queue_.push_back(std::move(work));
  }
  posted_.notify_all();
}

void HeadlessPlatform::runGuarded(std::function<void()>& job) {
  try {
    job();
  } catch (const std::exception& error) {
    if (!hooks_.on_panic) throw;
    hooks_.on_panic(error.what());
  } catch (...) {
    if (!hooks_.on_panic) throw;
    hooks_.on_panic("unknown exception");
  }
}

std::size_t HeadlessPlatform::runPending() {
  std::size_t ran = 0;
  while (!exit_requested_) {
    std::function<void()> job;
    {
      std::lock_guard lock(queue_mutex_);
      if (queue_.empty()) break;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    runGuarded(job);
    ++ran;
  }
  return ran;
}

bool HeadlessPlatform::runUntil(const std::function<bool()>& done, std::chrono::milliseconds safety_limit) {
  const auto deadline = std::chrono::steady_clock::now() + safety_limit;
  for (;;) {
    runPending();
    if (done()) return true;
    if (exit_requested_) return false;
    std::unique_lock lock(queue_mutex_);
    if (!posted_.wait_until(lock, deadline, [this] { return !queue_.empty(); })) return done();
  }
}

int HeadlessPlatform::runEventLoop(LoopHooks hooks) {
  record("loop");
  hooks_ = std::move(hooks);
  if (hooks_.on_start) {
    auto start = hooks_.on_start;
    std::function<void()> job = [start] { start(); };
    runGuarded(job);
  }
  for (;;) {
    runPending();
    if (exit_requested_) break;
    std::unique_lock lock(queue_mutex_);
    if (idle_wait_.count() == 0 || !posted_.wait_for(lock, idle_wait_, [this] { return !queue_.empty(); })) {
      return kStillRunning;
    }
  }
  RunEvent exiting{RunEvent::Kind::Exit, exit_code_.value_or(0)};
  if (hooks_.on_run_event) {
    std::function<void()> job = [this, &exiting] { hooks_.on_run_event(exiting); };
    runGuarded(job);
  }
  return exit_code_.value_or(0);
}

void HeadlessPlatform::exit(int code) {
  record("exit " + std::to_string(code));
  if (exit_requested_) return;  // the first code stands
  exit_requested_ = true;
  exit_code_ = code;
}

runtime::Result<Window*> HeadlessPlatform::createWindow(const WindowSpec& spec, WindowEventHandler on_event) {
  record("window " + spec.label);
  if (window_failure_) return runtime::fail(*window_failure_);
  if (window(spec.label) != nullptr) return runtime::fail("a window labelled " + spec.label + " exists");
  windows_.push_back(std::make_unique<HeadlessWindow>(*this, spec, std::move(on_event)));
  return static_cast<Window*>(windows_.back().get());
}

Window* HeadlessPlatform::window(std::string_view label) { return headlessWindow(label); }

HeadlessWindow* HeadlessPlatform::headlessWindow(std::string_view label) {
  for (auto& window : windows_) {
    if (window->label() == label) return window.get();
  }
  return nullptr;
}

std::vector<Window*> HeadlessPlatform::windows() {
  std::vector<Window*> all;
  for (auto& window : windows_) all.push_back(window.get());
  return all;
}

void HeadlessPlatform::destroyWindow(HeadlessWindow& window) {
  const auto it = std::find_if(windows_.begin(), windows_.end(), [&](const auto& w) { return w.get() == &window; });
  if (it == windows_.end()) return;
  std::unique_ptr<HeadlessWindow> owned = std::move(*it);
  windows_.erase(it);
  WindowEvent destroyed{WindowEvent::Kind::Destroyed};
  if (owned->on_event_) owned->on_event_(destroyed);
  if (!windows_.empty()) return;
  RunEvent requested{RunEvent::Kind::ExitRequested, 0};
  if (hooks_.on_run_event) hooks_.on_run_event(requested);
  if (!requested.prevented) exit(0);
}

void HeadlessPlatform::showMessage(MessageDialog dialog, std::function<void(bool accepted)> done) {
  record("message " + dialog.title);
  messages_.push_back(std::move(dialog));
  if (!message_answers_.empty()) {
    const bool answer = message_answers_.front();
    message_answers_.pop_front();
    postToMain([done = std::move(done), answer] { done(answer); });
    return;
  }
  open_messages_.push_back(std::move(done));
}

bool HeadlessPlatform::answerOpenMessage(bool accepted) {
  if (open_messages_.empty()) return false;
  auto done = std::move(open_messages_.front());
  open_messages_.pop_front();
  postToMain([done = std::move(done), accepted] { done(accepted); });
  return true;
}

void HeadlessPlatform::chooseFile(FileDialog dialog, std::function<void(std::optional<std::string> path)> done) {
  record("file-dialog " + dialog.title);
  file_dialogs_.push_back(std::move(dialog));
  if (!file_answers_.empty()) {
    auto answer = std::move(file_answers_.front());
    file_answers_.pop_front();
    postToMain([done = std::move(done), answer = std::move(answer)] { done(answer); });
    return;
  }
  open_file_dialogs_.push_back(std::move(done));
}

bool HeadlessPlatform::answerOpenFileDialog(std::optional<std::string> path) {
  if (open_file_dialogs_.empty()) return false;
  auto done = std::move(open_file_dialogs_.front());
  open_file_dialogs_.pop_front();
  postToMain([done = std::move(done), path = std::move(path)] { done(path); });
  return true;
}

runtime::Result<void> HeadlessPlatform::openExternal(const std::string& uri) {
  record("open " + uri);
  opened_.push_back(uri);
  if (open_failure_) return runtime::fail(*open_failure_);
  return {};
}

std::shared_ptr<HeadlessPlatform::Exchange> HeadlessPlatform::request(SchemeRequest request,
                                                                     std::optional<Bytes> body) {
  auto exchange = std::make_shared<Exchange>();
  request.read_body = [this, body = std::move(body)](std::function<void(std::optional<Bytes>)> done) {
    postToMain([done = std::move(done), body] { done(body); });
  };
  postToMain([this, exchange, request = std::move(request)]() mutable {
    if (!config_.scheme_handler) throw std::logic_error("no scheme handler: the platform was not built");
    config_.scheme_handler(std::move(request), [this, exchange](SchemeResponse response) {
      if (!onMainThread()) throw std::logic_error("a scheme request was finished off the main thread");
      ++exchange->answers;
      if (!exchange->response) exchange->response = std::move(response);
    });
  });
  return exchange;
}

}  // namespace qb::platform::headless
