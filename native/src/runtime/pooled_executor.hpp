#pragma once
// The executor of the running program: main-thread work goes to the
// platform's main loop, tasks and blocking work to two capped pools.
#include <cstddef>
#include <functional>

#include "runtime/executor.hpp"
#include "runtime/thread_pool.hpp"

namespace qb::runtime {

struct PoolLimits {
  // Tasks are plain functions that may wait on the network for up to a
  // minute and a half, so the cap is well above the core count.
  std::size_t tasks = 16;
  std::size_t blocking = 16;
};

class PooledExecutor final : public Executor {
 public:
  using MainPoster = std::function<void(std::function<void()>)>;
  using MainThreadProbe = std::function<bool()>;

  // `post` must run work on the main thread in FIFO order and never wait.
  PooledExecutor(MainPoster post, MainThreadProbe on_main, PoolLimits limits = {});

  void postToMain(std::function<void()> work) override { post_(std::move(work)); }
  void spawn(std::function<void()> work) override { tasks_.submit(std::move(work)); }
  void spawnBlocking(std::function<void()> work) override { blocking_.submit(std::move(work)); }
  bool onMainThread() const override { return on_main_(); }

  const ThreadPool& taskPool() const { return tasks_; }
  const ThreadPool& blockingPool() const { return blocking_; }

 private:
  MainPoster post_;
  MainThreadProbe on_main_;
  ThreadPool tasks_;
  ThreadPool blocking_;
};

}  // namespace qb::runtime
