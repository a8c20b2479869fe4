#pragma once
// The GTK 3 / WebKitGTK 4.1 platform: the GLib main loop, GTK windows with a
// WebKit view on the app scheme, native dialogs and GIO's opener. GTK types
// stay inside gtk/; this header shows none.
#include <memory>

#include "platform/platform.hpp"

namespace qb::platform::gtk {

class GtkPlatform final : public Platform {
 public:
  // The thread that makes the platform is the main thread. GTK sees the
  // command line at build().
  GtkPlatform(int& argc, char**& argv);
  ~GtkPlatform() override;
  GtkPlatform(const GtkPlatform&) = delete;
  GtkPlatform& operator=(const GtkPlatform&) = delete;

  runtime::Result<void> build(PlatformConfig config) override;
  void postToMain(std::function<void()> work) override;
  bool onMainThread() const override;
  int runEventLoop(LoopHooks hooks) override;
  void exit(int code) override;
  runtime::Result<Window*> createWindow(const WindowSpec& spec, WindowEventHandler on_event) override;
  Window* window(std::string_view label) override;
  std::vector<Window*> windows() override;
  void showMessage(MessageDialog dialog, std::function<void(bool accepted)> done) override;
  void chooseFile(FileDialog dialog, std::function<void(std::optional<std::string> path)> done) override;
  runtime::Result<void> openExternal(const std::string& uri) override;
  bool webProcessSandboxed() override;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace qb::platform::gtk
