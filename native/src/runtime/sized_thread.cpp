#include "runtime/sized_thread.hpp"

#include <pthread.h>

#include <exception>

namespace qb::runtime {
namespace {

struct Job {
  const std::function<void()>* work;
  SizedThreadRun result;
};

void* runJob(void* data) {
  auto* job = static_cast<Job*>(data);
  try {
    (*job->work)();
  } catch (const std::exception& error) {
    job->result = {SizedThreadRun::Outcome::Panicked, error.what()};
  } catch (...) {
    job->result = {SizedThreadRun::Outcome::Panicked, "unknown exception"};
  }
  return nullptr;
}

}  // namespace

SizedThreadRun runOnSizedThread(std::size_t stack_bytes, const std::function<void()>& work) {
  Job job{&work, {}};
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return {SizedThreadRun::Outcome::NotCreated, {}};
  pthread_t thread;
  const bool created = pthread_attr_setstacksize(&attributes, stack_bytes) == 0 &&
                       pthread_create(&thread, &attributes, runJob, &job) == 0;
  pthread_attr_destroy(&attributes);
  if (!created) return {SizedThreadRun::Outcome::NotCreated, {}};
  pthread_join(thread, nullptr);
  return job.result;
}

}  // namespace qb::runtime
