#pragma once
// A pool of worker threads with a cap. Threads start lazily, one when a job
// finds no idle worker, and never more than the cap; jobs wait in a queue
// otherwise. Submitting never waits, so the main thread can hand work over
// at any time. An exception escaping a job is caught and logged: it never
// reaches the worker thread's top or another thread.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qb::runtime {

class ThreadPool {
 public:
  ThreadPool(std::string name, std::size_t max_threads);
  ~ThreadPool();  // drops jobs not started yet, waits for running ones
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void submit(std::function<void()> job);

  std::size_t maxThreads() const { return max_threads_; }
  std::size_t threadCount() const;

 private:
  void work();
  void runOne(std::function<void()>& job) const;

  const std::string name_;
  const std::size_t max_threads_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace qb::runtime
