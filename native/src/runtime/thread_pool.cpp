#include "runtime/thread_pool.hpp"

#include <pthread.h>

#include <algorithm>
#include <exception>
#include <iostream>
#include <utility>

namespace qb::runtime {

ThreadPool::ThreadPool(std::string name, std::size_t max_threads)
    : name_(std::move(name)), max_threads_(std::max<std::size_t>(max_threads, 1)) {}

ThreadPool::~ThreadPool() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.clear();
    threads.swap(threads_);
  }
  wake_.notify_all();
  for (auto& thread : threads) thread.join();
}

void ThreadPool::submit(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    queue_.push_back(std::move(job));
    // Every queued job beyond the idle workers would wait: start a worker for
    // it while below the cap.
    if (queue_.size() > idle_ && threads_.size() < max_threads_) {
      threads_.emplace_back([this] { work(); });
      return;
    }
  }
  wake_.notify_one();
}

std::size_t ThreadPool::threadCount() const {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

void ThreadPool::work() {
  const std::string thread_name = name_.substr(0, 15);  // the kernel's limit
  pthread_setname_np(pthread_self(), thread_name.c_str());
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (stopping_) return;
    auto job = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    runOne(job);
    job = nullptr;  // captured state is released outside the lock too
    lock.lock();
  }
}

void ThreadPool::runOne(std::function<void()>& job) const {
  try {
    job();
  } catch (const std::exception& error) {
    std::cerr << "quillabrandt: a " << name_ << " job failed: " << error.what() << '\n';
  } catch (...) {
    std::cerr << "quillabrandt: a " << name_ << " job failed\n";
  }
}

}  // namespace qb::runtime
