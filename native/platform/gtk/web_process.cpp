#include "platform/gtk/web_process.hpp"

#include <glib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "runtime/process_tree.hpp"

namespace qb::platform::gtk {
namespace {

// Where Debian's WebKitGTK starts its sandbox launcher from.
constexpr const char* kBubblewrap = "/usr/bin/bwrap";

// Where a graphics device shows itself: Mesa's render and display nodes,
// and NVIDIA's own driver.
bool graphicsDeviceVisible() {
  std::error_code error;
  if (std::filesystem::exists("/dev/nvidiactl", error)) return true;
  for (std::filesystem::directory_iterator node("/dev/dri", error), end; !error && node != end; node.increment(error)) {
    const std::string name = node->path().filename().string();
    if (name.starts_with("renderD") || name.starts_with("card")) return true;
  }
  return false;
}

}  // namespace

void paintOnCpuWithoutGpu() {
  constexpr const char* kCpuPainting = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
  if (std::getenv(kCpuPainting) != nullptr) return;
  const char* software = std::getenv("LIBGL_ALWAYS_SOFTWARE");
  const bool software_gl = software != nullptr && *software != '\0' && std::strcmp(software, "0") != 0;
  if (software_gl || !graphicsDeviceVisible()) ::setenv(kCpuPainting, "1", 0);
}

void dropRemoteInspectorVariables() {
  // SERVER serves the inspector protocol (and WebDriver), HTTP_SERVER the
  // inspector over HTTP and websockets, PIPE the protocol on inherited
  // descriptors in builds that have it.
  for (const char* name : {"WEBKIT_INSPECTOR_SERVER", "WEBKIT_INSPECTOR_HTTP_SERVER", "WEBKIT_INSPECTOR_PIPE"}) {
    ::unsetenv(name);
  }
}

SandboxLauncherCheck::SandboxLauncherCheck() {
  if (::access(kBubblewrap, X_OK) != 0) {
    problem_ = std::string("bubblewrap (") + kBubblewrap + ") cannot be run";
    return;
  }
  // The namespaces the page's process gets, tried once with a program that
  // does nothing.
  const std::array<const char*, 13> arguments = {kBubblewrap, "--ro-bind", "/", "/", "--proc", "/proc", "--dev",
                                                 "/dev", "--unshare-pid", "--unshare-uts", "--unshare-net", "true",
                                                 nullptr};
  GError* error = nullptr;
  GPid pid = 0;
  const auto flags =
      static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL);
  if (!g_spawn_async(nullptr, const_cast<char**>(arguments.data()), nullptr, flags, nullptr, nullptr, &pid, &error)) {
    problem_ = std::string("bubblewrap did not start: ") + (error != nullptr ? error->message : "it did not start");
    g_clear_error(&error);
    return;
  }
  pid_ = pid;
}

SandboxLauncherCheck::~SandboxLauncherCheck() {
  // Reaped even when nobody asked.
  if (pid_ > 0) (void)problem();
}

std::optional<std::string> SandboxLauncherCheck::problem() {
  if (pid_ > 0) {
    int status = 0;
    pid_t done = -1;
    do {
      done = ::waitpid(pid_, &status, 0);
    } while (done < 0 && errno == EINTR);
    pid_ = -1;
    if (done < 0) {
      problem_ = std::string("bubblewrap's trial could not be awaited");
    } else if (!g_spawn_check_wait_status(status, nullptr)) {
      problem_ = std::string("bubblewrap cannot make the sandbox's namespaces here");
    }
  }
  return problem_;
}

std::optional<bool> pageProcessesConfined() {
  const auto pages = runtime::descendantsRunning("/proc", ::getpid(), "WebKitWebProcess");
  if (pages.empty()) return std::nullopt;
  for (const int pid : pages) {
    if (!runtime::inOtherNamespaces("/proc", pid, ::getpid(), {"mnt", "pid", "net"})) return false;
  }
  return true;
}

}  // namespace qb::platform::gtk
