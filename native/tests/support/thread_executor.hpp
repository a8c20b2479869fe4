#pragma once
// An executor whose tasks and blocking work each run on a thread of their
// own, for tests where one piece of work waits for another. Main-thread
// work runs at once on the posting thread. Every thread is joined when the
// executor goes.
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "runtime/executor.hpp"

namespace qb::testing {

class ThreadExecutor final : public runtime::Executor {
 public:
  ThreadExecutor() = default;
  ThreadExecutor(const ThreadExecutor&) = delete;
  ThreadExecutor& operator=(const ThreadExecutor&) = delete;
  ~ThreadExecutor() override { join(); }

  void postToMain(std::function<void()> work) override { work(); }
  void spawn(std::function<void()> work) override { start(std::move(work)); }
  void spawnBlocking(std::function<void()> work) override {
    {
      std::lock_guard lock(mutex_);
      ++blocking_started_;
    }
    start(std::move(work));
  }
  bool onMainThread() const override { return false; }

  std::size_t blockingStarted() const {
    std::lock_guard lock(mutex_);
    return blocking_started_;
  }

  // Waits for every thread started so far (and those they start).
  void join() {
    for (;;) {
      std::vector<std::thread> threads;
      {
        std::lock_guard lock(mutex_);
        threads.swap(threads_);
      }
      if (threads.empty()) return;
      for (auto& thread : threads) thread.join();
    }
  }

 private:
  void start(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    threads_.emplace_back([work = std::move(work)] {
      try {
        work();
      } catch (...) {
      }
    });
  }

  mutable std::mutex mutex_;
  std::vector<std::thread> threads_;
  std::size_t blocking_started_ = 0;
};

}  // namespace qb::testing
