#include "platform/gtk/web_process.hpp"

#include <glib.h>
#include <unistd.h>

#include <array>
#include <cstdlib>

#include "runtime/process_tree.hpp"

namespace qb::platform::gtk {
namespace {

// Where Debian's WebKitGTK starts its sandbox launcher from.
constexpr const char* kBubblewrap = "/usr/bin/bwrap";

}  // namespace

void dropRemoteInspectorVariables() {
  // SERVER serves the inspector protocol (and WebDriver), HTTP_SERVER the
  // inspector over HTTP and websockets, PIPE the protocol on inherited
  // descriptors in builds that have it.
  for (const char* name : {"WEBKIT_INSPECTOR_SERVER", "WEBKIT_INSPECTOR_HTTP_SERVER", "WEBKIT_INSPECTOR_PIPE"}) {
    ::unsetenv(name);
  }
}

std::optional<std::string> sandboxLauncherProblem() {
  if (::access(kBubblewrap, X_OK) != 0) return std::string("bubblewrap (") + kBubblewrap + ") cannot be run";
  // The namespaces the page's process gets, tried once with a program that
  // does nothing.
  const std::array<const char*, 13> arguments = {kBubblewrap, "--ro-bind", "/", "/", "--proc", "/proc", "--dev",
                                                 "/dev", "--unshare-pid", "--unshare-uts", "--unshare-net", "true",
                                                 nullptr};
  int status = 0;
  GError* error = nullptr;
  const auto flags = static_cast<GSpawnFlags>(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL);
  if (!g_spawn_sync(nullptr, const_cast<char**>(arguments.data()), nullptr, flags, nullptr, nullptr, nullptr, nullptr,
                    &status, &error)) {
    std::string why = error != nullptr ? error->message : "it did not start";
    g_clear_error(&error);
    return "bubblewrap did not start: " + why;
  }
  if (!g_spawn_check_wait_status(status, nullptr)) return std::string("bubblewrap cannot make the sandbox's namespaces here");
  return std::nullopt;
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
