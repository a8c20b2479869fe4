#pragma once
// The window system as the host sees it: one main loop, windows with a web
// view on the app scheme, native dialogs and the opener. Two backends sit
// beside this header: gtk/ (GTK 3 + WebKitGTK) and headless/ (tests).
//
// Threads: every call here runs on the main thread, except postToMain and
// onMainThread, which any thread may call. Nothing blocks: dialogs and
// scheme answers complete through callbacks, and there are no nested loops.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "runtime/result.hpp"

namespace qb::platform {

using Bytes = std::vector<std::uint8_t>;

struct Header {
  std::string name;
  std::string value;
};

// The first header with this name, compared without regard to ASCII case.
inline std::optional<std::string_view> findHeader(const std::vector<Header>& headers, std::string_view name) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (const auto& header : headers) {
    if (header.name.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < name.size() && same; ++i) same = lower(header.name[i]) == lower(name[i]);
    if (same) return std::string_view(header.value);
  }
  return std::nullopt;
}

// One request the page made on the app scheme.
struct SchemeRequest {
  std::string method;  // "GET", "POST", ...
  std::string url;     // "quillabrandt://localhost/..."
  std::vector<Header> headers;
  std::string window_label;  // the window whose view sent it
  std::string view_label;
  // Reads the whole body and calls `done` on the main thread with it, or
  // with nullopt when it cannot be read. At most once per request.
  std::function<void(std::function<void(std::optional<Bytes>)> done)> read_body;
};

struct SchemeResponse {
  int status = 200;
  std::vector<Header> headers;  // Content-Type among them
  Bytes body;
};

// Finishes one request; call exactly once, on the main thread.
using SchemeResponder = std::function<void(SchemeResponse)>;
using SchemeHandler = std::function<void(SchemeRequest, SchemeResponder)>;

struct PlatformConfig {
  std::string application_name;
  std::string scheme;      // "quillabrandt"
  std::string app_origin;  // "quillabrandt://localhost"
  std::string data_dir;    // the view's storage, private to the application
  bool automation = false; // a WebDriver session may drive the view
  // The most a request body's announced length may reserve in advance.
  std::size_t largest_body = 0;
  SchemeHandler scheme_handler;
};

struct WindowSpec {
  std::string label;
  std::string title;
  // The view's size, below the menu bar once there is one.
  int width = 800;
  int height = 600;
  std::optional<std::pair<int, int>> min_size;
  std::optional<std::pair<int, int>> max_size;
  bool resizable = true;
  bool centred = false;
  bool visible = true;
  std::string start_url;
  Bytes icon;  // SVG or PNG; empty for the default icon
  // Run before the page's own scripts in every top frame of the app origin,
  // and nowhere else.
  std::vector<std::string> page_scripts;
  // Whether a frame may load this address; every other navigation is
  // refused. New windows are always refused.
  std::function<bool(std::string_view url)> allow_navigation;
  // What the top frame itself may show, checked as well: a page that
  // replaced the interface would carry no bridge and leave the window
  // unable to close.
  std::function<bool(std::string_view url)> allow_main_frame;
  // What a frame inside the page may show, checked as well.
  std::function<bool(std::string_view url)> allow_subframe;
  // The body of the script function that delivers one event to the page;
  // it receives `event` (text) and `payload` (JSON text) as arguments.
  std::string event_call;
};

// What happens to a window. A close request may be held back.
// PageProcessEnded: the process that ran the view's page has gone (crash or
// kill); the window stays, showing nothing until reloaded.
struct WindowEvent {
  enum class Kind { CloseRequested, Destroyed, PageProcessEnded };
  Kind kind;
  bool prevented = false;
  void preventDefault() { prevented = true; }
};

// What happens to the main loop. An exit request may be held back.
struct RunEvent {
  enum class Kind { Ready, ExitRequested, Exit };
  Kind kind;
  int code = 0;
  bool prevented = false;
  void preventExit() { prevented = true; }
};

using WindowEventHandler = std::function<void(WindowEvent&)>;

// Menu bar model: submenus of items, separators, the view's own editing
// commands and the item that ends the loop. Every label and title is menu
// text: "&" marks the next letter as the mnemonic and "&&" shows one "&"
// (see platform/mnemonic.hpp).
enum class EditingCommand { Cut, Copy, Paste, SelectAll };

struct MenuItem {
  std::string id;
  std::string label;
  bool enabled = true;
};
struct MenuSeparator {};
// The labels of the two native kinds are defaults: a backend shows its
// window system's own translated text where it has one.
struct EditingItem {
  EditingCommand command;
  std::string label;
};
// Ends the event loop with code 0 at once, past any close request.
struct QuitItem {
  std::string label;
};
using MenuEntry = std::variant<MenuItem, MenuSeparator, EditingItem, QuitItem>;

struct Submenu {
  std::string key;
  std::string title;
  std::vector<MenuEntry> entries;
};

struct MenuBar {
  std::vector<Submenu> submenus;
};

using MenuHandler = std::function<void(const std::string& item_id)>;

class Window {
 public:
  virtual ~Window() = default;

  virtual const std::string& label() const = 0;
  // Delivers an event to the page's listeners. The payload is JSON text,
  // written by the caller so its members keep their order; it travels as an
  // argument of a script call, never inside script text.
  virtual void emit(std::string_view event, std::string_view payload_json) = 0;
  // Shows, raises and focuses the window.
  virtual void present() = 0;
  // Destroys the window without a close request.
  virtual void close() = 0;
  // Loads the window's start page again.
  virtual void reload() = 0;

  virtual runtime::Result<void> setMenu(MenuBar menu, MenuHandler on_item) = 0;
  virtual void setMenuItemLabel(const std::string& id, const std::string& label) = 0;
  virtual void setMenuItemEnabled(const std::string& id, bool enabled) = 0;
  virtual void setSubmenuTitle(const std::string& key, const std::string& title) = 0;
};

struct MessageDialog {
  enum class Kind { Info, Warning, Error };
  enum class Buttons { Ok, OkCancel };
  Kind kind = Kind::Info;
  Buttons buttons = Buttons::Ok;
  std::string title;
  std::string text;
};

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot
};

struct FileDialog {
  enum class Mode { Open, Save };
  Mode mode = Mode::Open;
  std::string title;
  std::vector<FileFilter> filters;
  std::string suggested_name;  // save only
};

class Platform {
 public:
  virtual ~Platform() = default;

  // Connects to the window system and registers the app scheme. Downloads
  // a page starts are refused: every file passes through the host's commands.
  virtual runtime::Result<void> build(PlatformConfig config) = 0;

  // Runs `work` on the main thread after everything posted before it.
  virtual void postToMain(std::function<void()> work) = 0;
  virtual bool onMainThread() const = 0;

  // Runs the main loop until exit() and returns its code. `on_start` runs
  // first, on the main thread; `on_panic` gets what escaped any main-thread
  // callback.
  struct LoopHooks {
    std::function<void()> on_start;
    std::function<void(RunEvent&)> on_run_event;
    std::function<void(const std::string& what)> on_panic;
  };
  virtual int runEventLoop(LoopHooks hooks) = 0;
  // Ends the loop with this code once the current callback returns.
  virtual void exit(int code) = 0;

  virtual runtime::Result<Window*> createWindow(const WindowSpec& spec, WindowEventHandler on_event) = 0;
  // nullptr when no window has this label.
  virtual Window* window(std::string_view label) = 0;
  virtual std::vector<Window*> windows() = 0;

  // Message box owned by the main window; `done` gets true for OK.
  virtual void showMessage(MessageDialog dialog, std::function<void(bool accepted)> done) = 0;
  // File chooser owned by the main window; `done` gets nullopt on cancel.
  virtual void chooseFile(FileDialog dialog, std::function<void(std::optional<std::string> path)> done) = 0;
  // Opens an address with the desktop's default handler, never a shell;
  // returns once the handler was started, or why it could not be.
  virtual runtime::Result<void> openExternal(const std::string& uri) = 0;
  // Whether the page's web process was seen running in a sandbox of its
  // own. False when it runs without one or that could not be confirmed;
  // the backend has then said why on the error stream, once.
  virtual bool webProcessSandboxed() = 0;
};

}  // namespace qb::platform
