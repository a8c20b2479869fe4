#pragma once
// The runtime area: what every host area runs on. Executors and the thread
// pool, sized threads, the shared-state registry, results, secure random
// ids, hex, UTF-8, a JSON scanner and the process tree.
//
// Where host work runs. The main thread owns the window, the view and the
// menus; asynchronous commands run as tasks; file, recovery, vault, crypto
// and HTTP work runs on the blocking pool. Implementations: the GTK main
// loop with a thread pool, and a headless one the tests pump.
#include <functional>

namespace qb::runtime {

class Executor {
 public:
  virtual ~Executor() = default;

  // Runs `work` on the main thread, after everything posted before it.
  // Safe to call from any thread; never waits.
  virtual void postToMain(std::function<void()> work) = 0;

  // Starts an asynchronous task. Tasks may finish in any order; an exception
  // escaping `work` is caught and logged, never propagated.
  virtual void spawn(std::function<void()> work) = 0;

  // Runs blocking work (files, crypto, HTTP) on the blocking pool.
  virtual void spawnBlocking(std::function<void()> work) = 0;

  virtual bool onMainThread() const = 0;
};

}  // namespace qb::runtime
