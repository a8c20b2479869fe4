#pragma once
// A deterministic executor for host tests: three queues the test runs by
// hand, and a record of which kind of thread each piece of work ran on.
#include <cstddef>
#include <deque>
#include <functional>
#include <utility>

#include "runtime/executor.hpp"

namespace qb::testing {

enum class Thread { Main, Task, Blocking, Other };

class FakeExecutor final : public runtime::Executor {
 public:
  void postToMain(std::function<void()> work) override { main_.push_back(std::move(work)); }
  void spawn(std::function<void()> work) override { tasks_.push_back(std::move(work)); }
  void spawnBlocking(std::function<void()> work) override { blocking_.push_back(std::move(work)); }
  bool onMainThread() const override { return current_ == Thread::Main; }

  // The kind of thread the code running now is on; the test body itself is
  // the main thread unless it says otherwise.
  Thread current() const { return current_; }
  void actAs(Thread thread) { current_ = thread; }

  std::size_t pendingMain() const { return main_.size(); }
  std::size_t pendingTasks() const { return tasks_.size(); }
  std::size_t pendingBlocking() const { return blocking_.size(); }

  // Runs the queued piece of work at `index` of its queue.
  void runMain(std::size_t index = 0) { run(main_, index, Thread::Main); }
  void runTask(std::size_t index = 0) { run(tasks_, index, Thread::Task); }
  void runBlocking(std::size_t index = 0) { run(blocking_, index, Thread::Blocking); }

  // Runs everything, including work queued while running, oldest first.
  void drain() {
    while (!main_.empty() || !tasks_.empty() || !blocking_.empty()) {
      if (!main_.empty()) {
        runMain();
      } else if (!tasks_.empty()) {
        runTask();
      } else {
        runBlocking();
      }
    }
  }

 private:
  void run(std::deque<std::function<void()>>& queue, std::size_t index, Thread thread) {
    auto work = std::move(queue.at(index));
    queue.erase(queue.begin() + static_cast<std::ptrdiff_t>(index));
    const Thread before = current_;
    current_ = thread;
    work();
    current_ = before;
  }

  Thread current_ = Thread::Main;
  std::deque<std::function<void()>> main_;
  std::deque<std::function<void()>> tasks_;
  std::deque<std::function<void()>> blocking_;
};

}  // namespace qb::testing
