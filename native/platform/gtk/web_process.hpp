#pragma once
// What the web engine's page process may do outside the page: it is never
// opened to a remote inspector from the environment, and it runs in the
// engine's sandbox, whose start is checked here rather than trusted.
#include <optional>
#include <string>

namespace qb::platform::gtk {

// Removes the environment variables with which WebKit would open the page
// to a remote inspector or a WebDriver session from outside. Called before
// any thread starts, in a program that was not started for automation
// (WebDriver hands its own session in through one of them).
void dropRemoteInspectorVariables();

// Has the page's process paint on the CPU when the machine shows no
// graphics device, so that GL is the software rasteriser: painting through
// it there costs the start screen's first frame over half a second, and
// each input waits for that frame. Compositing and WebGL are unchanged; a
// value the user set is kept. Called before any thread starts.
void paintOnCpuWithoutGpu();

// Why WebKit's sandbox launcher cannot start here, or nothing when it can.
// WebKit ends the whole program when its launcher is missing, so the
// sandbox is asked for only when this answers nothing. The trial starts
// when the check is made and is awaited by problem(), so it can run while
// the window system starts.
class SandboxLauncherCheck {
 public:
  SandboxLauncherCheck();
  ~SandboxLauncherCheck();
  SandboxLauncherCheck(const SandboxLauncherCheck&) = delete;
  SandboxLauncherCheck& operator=(const SandboxLauncherCheck&) = delete;

  std::optional<std::string> problem();

 private:
  int pid_ = -1;
  std::optional<std::string> problem_;
};

// Whether every page process of this program was seen in namespaces of its
// own; nothing while none can be seen yet.
std::optional<bool> pageProcessesConfined();

}  // namespace qb::platform::gtk
