#pragma once
// The page's first two questions: which contract and platform the host
// speaks (`bridge_version`) and what it can do (`platform_capabilities`).
// The second is also the page saying it is ready: answering it arms the
// close gate and releases the documents queued at launch. Both answer bare
// records. The close gate and the open queue belong to their own code,
// which hands the handshake the two effects as hooks.
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/dispatcher.hpp"
#include "protocol/protocol.hpp"

namespace qb::bridge {

// The platform this build runs on, named as the interface expects
// (it tells only "macos" apart from the rest).
inline constexpr std::string_view kHostPlatform = "linux";
inline constexpr std::string_view kHostArch =
#if defined(__x86_64__) || defined(_M_X64)
    "x64";
#elif defined(__aarch64__) || defined(_M_ARM64)
    "arm64";
#elif defined(__i386__) || defined(_M_IX86)
    "ia32";
#elif defined(__arm__)
    "arm";
#elif defined(__riscv) && __riscv_xlen == 64
    "riscv64";
#elif defined(__powerpc64__)
    "ppc64";
#elif defined(__s390x__)
    "s390x";
#elif defined(__loongarch64)
    "loong64";
#else
    "unknown";
#endif

// {"contract","app","platform","arch","webview","sandbox"}; `webview` is
// null when the view's runtime version is not known; `sandbox` is "on" when
// the page's process was seen in its sandbox, else "off".
protocol::Json writeBridgeVersion(std::string_view app_version, const std::optional<std::string>& webview_version,
                                  bool sandboxed);

// The twelve capability members; all but `vault` (the credential store's
// backend name) are compiled in.
protocol::Json writePlatformCapabilities(std::string_view vault_backend);

// Releases an open queue once the page is ready: under the queue's lock,
// marks it ready and takes out every waiting entry in queue order; then,
// outside the lock, hands a non-empty batch to `deliver` (an empty batch
// starts nothing). Works on any queue with `mutex`, `page_ready` and
// `entries` members, so the queue's owner wires it without the bridge
// knowing its entry type.
template <class Queue, class Deliver>
void releaseOpenQueue(Queue& queue, Deliver&& deliver) {
  decltype(queue.entries) batch;
  {
    std::lock_guard lock(queue.mutex);
    queue.page_ready = true;
    batch = std::exchange(queue.entries, {});
  }
  if (!batch.empty()) std::forward<Deliver>(deliver)(std::move(batch));
}

struct HandshakeHooks {
  // The package version of the compiled configuration.
  std::string app_version;
  // The installed view runtime's version as it reports it, asked on the
  // main thread; no hook, no version or a throwing hook gives null.
  std::function<std::optional<std::string>()> webview_version;
  // Whether the page's process runs in its sandbox, asked on the main
  // thread; no hook or a throwing one gives "off".
  std::function<bool()> web_sandbox;
  // Sets the close gate's armed flag (atomic, without the gate's lock).
  std::function<void()> arm_close_gate;
  // Releases the open queue (releaseOpenQueue over the real queue).
  std::function<void()> release_open_queue;
  // The credential store's backend name from its status probe, run on the
  // blocking pool. None, or a probe that ends without a status, gives
  // "none". The bridge knows only the name: the vault's status stays with
  // the vault.
  std::function<std::string()> vault_backend;
};

void installHandshakeCommands(Dispatcher& dispatcher, HandshakeHooks hooks);

}  // namespace qb::bridge
