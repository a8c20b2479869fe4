#pragma once
// Private to the GTK backend: the platform's state and the window type.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/gtk/gtk_platform.hpp"

namespace qb::platform::gtk {

class GtkWebWindow;

struct GtkPlatform::Impl {
  Impl(int& argc_ref, char**& argv_ref) : argc(argc_ref), argv(argv_ref), main_thread(std::this_thread::get_id()) {}

  // Runs a callback that C code called; whatever escapes it is a panic of
  // the main thread and never unwinds into GTK.
  template <class F>
  void guard(F&& work) noexcept {
    try {
      work();
    } catch (const std::exception& error) {
      panic(error.what());
    } catch (...) {
      panic("unknown exception");
    }
  }
  void panic(const std::string& what) noexcept;
  void post(std::function<void()> work);
  void drain();
  void exit(int code);
  void windowDestroyed(GtkWebWindow& window);
  // SIGTERM or SIGINT: an exit request the run-event hook may hold back.
  void exitRequested();
  GtkWindow* dialogParent();
  // Whether the page processes run in their sandbox, looked up once they
  // can be seen and then kept; `settle` gives a final answer even when none
  // can be seen. Says so on the error stream, once, when they do not.
  bool checkSandbox(bool settle);

  int& argc;
  char**& argv;
  const std::thread::id main_thread;
  PlatformConfig config;
  LoopHooks hooks;
  WebKitWebContext* context = nullptr;  // owned reference
  bool built = false;
  bool looping = false;
  bool exiting = false;
  std::optional<int> exit_code;
  std::vector<std::unique_ptr<GtkWebWindow>> windows;
  std::optional<std::string> sandbox_problem;  // why the sandbox was not asked for
  std::optional<bool> sandboxed;

  std::mutex posted_mutex;
  std::deque<std::function<void()>> posted;  // FIFO
  guint drain_source = 0;                    // guarded by posted_mutex
  std::vector<guint> signal_sources;
};

class GtkWebWindow final : public Window {
 public:
  GtkWebWindow(GtkPlatform::Impl& platform, const WindowSpec& spec, WindowEventHandler on_event);
  ~GtkWebWindow() override;

  const std::string& label() const override { return label_; }
  void emit(std::string_view event, std::string_view payload_json) override;
  void present() override;
  void close() override;
  void reload() override;
  runtime::Result<void> setMenu(MenuBar menu, MenuHandler on_item) override;
  void setMenuItemLabel(const std::string& id, const std::string& label) override;
  void setMenuItemEnabled(const std::string& id, bool enabled) override;
  void setSubmenuTitle(const std::string& key, const std::string& title) override;

  GtkWindow* gtkWindow() const { return GTK_WINDOW(window_); }
  WebKitWebView* view() const { return view_; }

  // Signal handlers, reached through C trampolines.
  bool onDeleteEvent();
  void onDestroy();
  void onPageProcessEnded();
  void onCommitted();
  bool onDecidePolicy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  bool onScriptDialog(WebKitScriptDialog* dialog);
  void onMenuItem(const std::string& id);
  void onEditingItem(EditingCommand command);
  void onQuitItem();

  GtkPlatform::Impl& platform() { return platform_; }

 private:
  GtkPlatform::Impl& platform_;
  std::string label_;
  std::function<bool(std::string_view)> allow_navigation_;
  std::function<bool(std::string_view)> allow_main_frame_;
  std::function<bool(std::string_view)> allow_subframe_;
  std::string start_url_;
  int view_width_;
  int view_height_;
  bool sized_for_menu_ = false;
  std::string event_call_;
  WindowEventHandler on_event_;
  GtkWidget* window_ = nullptr;  // owned by GTK until destroyed
  GtkWidget* box_ = nullptr;
  GtkWidget* menu_bar_ = nullptr;
  WebKitWebView* view_ = nullptr;
  bool destroyed_ = false;
  MenuHandler on_menu_;
  std::map<std::string, GtkWidget*> menu_items_;
  std::map<std::string, GtkWidget*> submenu_items_;
};

}  // namespace qb::platform::gtk
