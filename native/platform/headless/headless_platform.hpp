#pragma once
// The platform for tests: no window system. The main loop is a FIFO queue
// that the test pumps on its own thread (the thread that made the
// platform); windows, menus, events and opener calls are recorded; dialogs
// are answered from answers the test scripts; scheme requests are fed in by
// the test and their answers collected.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.hpp"

namespace qb::platform::headless {

class HeadlessPlatform;

class HeadlessWindow final : public Window {
 public:
  HeadlessWindow(HeadlessPlatform& platform, WindowSpec spec, WindowEventHandler on_event);

  const std::string& label() const override { return spec_.label; }
  void emit(std::string_view event, std::string_view payload_json) override;
  void present() override;
  void close() override;
  void reload() override;
  runtime::Result<void> setMenu(MenuBar menu, MenuHandler on_item) override;
  void setMenuItemLabel(const std::string& id, const std::string& label) override;
  void setMenuItemEnabled(const std::string& id, bool enabled) override;
  void setSubmenuTitle(const std::string& key, const std::string& title) override;

  struct Emitted {
    std::string event;
    std::string payload_json;
  };
  const WindowSpec& spec() const { return spec_; }
  const std::vector<Emitted>& emitted() const { return emitted_; }
  const std::optional<MenuBar>& menu() const { return menu_; }
  int presented() const { return presented_; }
  int reloaded() const { return reloaded_; }
  // The page's process ends, as when it crashes.
  void endPageProcess();
  // Clicks a menu item as the user would.
  void clickMenuItem(const std::string& id);
  // Chooses the native items: an editing item is recorded as
  // "editing <window> <cut|copy|paste|select-all>", the quit item ends the
  // loop with 0. False when the menu has no such item.
  bool clickEditingItem(EditingCommand command);
  bool clickQuitItem();
  // Runs the close request through the handler; the window is destroyed
  // unless the handler held it back. Returns whether it was destroyed.
  bool requestClose();

 private:
  friend class HeadlessPlatform;
  HeadlessPlatform& platform_;
  WindowSpec spec_;
  WindowEventHandler on_event_;
  std::vector<Emitted> emitted_;
  std::optional<MenuBar> menu_;
  MenuHandler on_menu_;
  int presented_ = 0;
  int reloaded_ = 0;
};

class HeadlessPlatform final : public Platform {
 public:
  static constexpr int kStillRunning = -1;

  HeadlessPlatform();
  ~HeadlessPlatform() override;

  // Scripted failures.
  void failBuild(std::string message) { build_failure_ = std::move(message); }
  void failWindowCreation(std::string message) { window_failure_ = std::move(message); }
  // How long runEventLoop waits for work from other threads once the queue
  // is empty before it returns kStillRunning; zero: it returns at once.
  void setIdleWait(std::chrono::milliseconds wait) { idle_wait_ = wait; }

  runtime::Result<void> build(PlatformConfig config) override;
  void postToMain(std::function<void()> work) override;
  bool onMainThread() const override { return std::this_thread::get_id() == main_thread_; }
  int runEventLoop(LoopHooks hooks) override;
  void exit(int code) override;
  runtime::Result<Window*> createWindow(const WindowSpec& spec, WindowEventHandler on_event) override;
  Window* window(std::string_view label) override;
  std::vector<Window*> windows() override;
  void showMessage(MessageDialog dialog, std::function<void(bool accepted)> done) override;
  void chooseFile(FileDialog dialog, std::function<void(std::optional<std::string> path)> done) override;
  runtime::Result<void> openExternal(const std::string& uri) override;
  // The next openExternal calls fail with this message (recorded all the same).
  void failOpen(std::string message) { open_failure_ = std::move(message); }
  bool webProcessSandboxed() override { return sandboxed_; }
  // What webProcessSandboxed answers from now on.
  void setWebProcessSandboxed(bool sandboxed) { sandboxed_ = sandboxed; }

  // The test's side of the main loop. Runs everything queued, and what that
  // queues in turn, until the queue is empty or exit was called; returns
  // how many callbacks ran.
  std::size_t runPending();
  // Pumps, waiting for work posted from other threads, until `done` holds;
  // false when the safety limit passed first.
  bool runUntil(const std::function<bool()>& done,
                std::chrono::milliseconds safety_limit = std::chrono::seconds(30));
  std::optional<int> exitCode() const { return exit_code_; }

  // Scheme requests as a page would make them. The body is read
  // asynchronously, as in the real view.
  struct Exchange {
    std::optional<SchemeResponse> response;
    int answers = 0;
  };
  std::shared_ptr<Exchange> request(SchemeRequest request, std::optional<Bytes> body);

  // Dialogs: a scripted answer is given to the next dialog; without one the
  // dialog stays open until answered.
  void scriptMessageAnswer(bool accepted) { message_answers_.push_back(accepted); }
  void scriptFileAnswer(std::optional<std::string> path) { file_answers_.push_back(std::move(path)); }
  bool answerOpenMessage(bool accepted);
  bool answerOpenFileDialog(std::optional<std::string> path);
  const std::vector<MessageDialog>& messages() const { return messages_; }
  const std::vector<FileDialog>& fileDialogs() const { return file_dialogs_; }

  const std::vector<std::string>& opened() const { return opened_; }
  HeadlessWindow* headlessWindow(std::string_view label);
  const PlatformConfig& config() const { return config_; }
  // Every platform call in order, e.g. "build", "window main", "emit main x".
  const std::vector<std::string>& calls() const { return calls_; }
  void record(std::string call) { calls_.push_back(std::move(call)); }

 private:
  friend class HeadlessWindow;
  void runGuarded(std::function<void()>& job);
  void destroyWindow(HeadlessWindow& window);

  const std::thread::id main_thread_;
  std::mutex queue_mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> queue_;

  PlatformConfig config_;
  LoopHooks hooks_;
  std::optional<std::string> build_failure_;
  std::optional<std::string> window_failure_;
  std::optional<std::string> open_failure_;
  bool sandboxed_ = true;
  std::chrono::milliseconds idle_wait_{0};
  bool exit_requested_ = false;
  std::optional<int> exit_code_;
  std::vector<std::unique_ptr<HeadlessWindow>> windows_;
  std::deque<bool> message_answers_;
  std::deque<std::optional<std::string>> file_answers_;
  std::deque<std::function<void(bool)>> open_messages_;
  std::deque<std::function<void(std::optional<std::string>)>> open_file_dialogs_;
  std::vector<MessageDialog> messages_;
  std::vector<FileDialog> file_dialogs_;
  std::vector<std::string> opened_;
  std::vector<std::string> calls_;
};

}  // namespace qb::platform::headless
