// Where host work runs: the capped pools, main-thread posting, the state
// registry and the sized thread that builds the compiled context.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/headless/headless_platform.hpp"
#include "runtime/hex.hpp"
#include "runtime/pooled_executor.hpp"
#include "runtime/secure_random.hpp"
#include "runtime/sized_thread.hpp"
#include "runtime/state_registry.hpp"
#include "runtime/thread_pool.hpp"

namespace {

using qb::platform::headless::HeadlessPlatform;
using qb::runtime::PooledExecutor;
using qb::runtime::ThreadPool;

// A gate the test opens; jobs wait at it.
class Gate {
 public:
  // The predicate is checked again under the lock, so a spurious wakeup keeps waiting and a job
  // that arrives after open() passes straight through.
  void wait() {
    std::unique_lock lock(mutex_);
    opened_.wait(lock, [this] { return open_; });
  }
  // The flag changes under the mutex that waiters hold while testing it, so none can see it false
  // and then miss the notification. Nothing closes the gate again.
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

// Gate, counters and latch are declared outside the pool's block because the jobs hold them by
// reference and must not outlive them.
TEST(ThreadPool, NeverRunsMoreThreadsThanItsCap) {
  constexpr int kJobs = 12;
  Gate gate;
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  std::latch finished(kJobs);
  {
    ThreadPool pool("test", 3);
    for (int i = 0; i < kJobs; ++i) {
      pool.submit([&] {
        const int now = ++running;
        int seen = most.load();
        // Raises the high-water mark without a lock. A failed exchange reloads `seen`, so the loop
        // ends once this value is stored or another thread has stored one as large: with now at 2
        // and 3 already recorded, it stops without writing.
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        // Blocking here keeps `running` from falling, so a fourth thread, if the pool started one,
        // would show up in `most`.
        gate.wait();
        --running;
        finished.count_down();
      });
    }
    // Submitting returned for all twelve; three of them start and block.
    while (running.load() < 3) std::this_thread::yield();
    // Read while three jobs are held at the gate and nine still wait, when a pool that grew with
    // its queue would show more threads.
    EXPECT_EQ(pool.threadCount(), 3u);
    gate.open();
    finished.wait();
  }
  EXPECT_EQ(most.load(), 3);
}

// With one thread, the counting jobs can run only after both throwing ones. The second throws an
// int, which a handler for std::exception alone would miss.
TEST(ThreadPool, AJobThatThrowsLeavesThePoolWorking) {
  std::latch done(2);
  ThreadPool pool("test", 1);
  pool.submit([] { throw std::runtime_error("boom"); });
  pool.submit([] { throw 42; });
  pool.submit([&] { done.count_down(); });
  pool.submit([&] { done.count_down(); });
  done.wait();
  EXPECT_EQ(pool.threadCount(), 1u);
}

// Four spawned jobs post 200 items each, 800 in all. Order is promised per posting thread only, so
// each has its own list and the interleaving between them isn't checked.
TEST(PooledExecutor, PostsToTheMainThreadInOrderFromEveryThread) {
  HeadlessPlatform platform;
  PooledExecutor executor([&](std::function<void()> work) { platform.postToMain(std::move(work)); },
                          [&] { return platform.onMainThread(); }, {4, 4});
  constexpr int kThreads = 4;
  constexpr int kEach = 200;
  std::vector<std::vector<int>> seen(kThreads);
  std::atomic<bool> off_main{false};
  std::atomic<int> ran{0};
  for (int t = 0; t < kThreads; ++t) {
    executor.spawn([&, t] {
      if (executor.onMainThread()) off_main = true;
      for (int i = 0; i < kEach; ++i) {
        executor.postToMain([&, t, i] {
          if (!executor.onMainThread()) off_main = true;
          // Needs no lock, since the lists are touched only by posted work, which the check above
          // expects on the main thread.
          seen[t].push_back(i);
          ++ran;
        });
      }
    });
  }
  // Pumps the main queue until all 800 have run. The assertion stops the test here rather than
  // comparing half-filled lists.
  ASSERT_TRUE(platform.runUntil([&] { return ran == kThreads * kEach; }));
  EXPECT_FALSE(off_main);
  for (const auto& order : seen) {
    ASSERT_EQ(order.size(), static_cast<std::size_t>(kEach));
    // Each index is posted once, so 200 entries in rising order can only be 0 to 199.
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
  }
}

TEST(PooledExecutor, PostingFromTheMainThreadNeverRunsInline) {
  HeadlessPlatform platform;
  PooledExecutor executor([&](std::function<void()> work) { platform.postToMain(std::move(work)); },
                          [&] { return platform.onMainThread(); });
  std::vector<int> order;
  executor.postToMain([&] {
    // Run inline, this would push 2 before the outer job pushes 1, and the order would read {2,
    // 1}.
    executor.postToMain([&] { order.push_back(2); });
    order.push_back(1);
  });
  platform.runPending();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(PooledExecutor, BlockingWorkRunsOffTheMainThread) {
  HeadlessPlatform platform;
  PooledExecutor executor([&](std::function<void()> work) { platform.postToMain(std::move(work)); },
                          [&] { return platform.onMainThread(); });
  // Zero means no answer yet, 1 that the work ran on the main thread and 2 that it ran elsewhere,
  // so one variable serves as both signal and result.
  std::atomic<int> answer{0};
  executor.spawnBlocking([&] {
    const bool main = executor.onMainThread();
    // `main` is captured by value because the blocking job may have returned before this runs.
    executor.postToMain([&, main] { answer = main ? 1 : 2; });
  });
  ASSERT_TRUE(platform.runUntil([&] { return answer != 0; }));
  EXPECT_EQ(answer, 2);
}

struct First {};
struct Second {
  int value = 0;
};

// Second is registered before First, so the recorded order can't be mistaken for the alphabetical
// one. The values 1, 2 and 3 tell which registration survived.
TEST(StateRegistry, RegistersEachTypeOnceAndRemembersTheOrder) {
  qb::runtime::StateRegistry states;
  ASSERT_TRUE(states.manageAtAssembly(std::make_shared<Second>(Second{1})));
  ASSERT_TRUE(states.manageAtAssembly(std::make_shared<First>()));
  const auto again = states.manageAtAssembly(std::make_shared<Second>(Second{2}));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "state for type '(anonymous namespace)::Second' is already being managed");
  // Later registrations keep the first value without an error.
  EXPECT_FALSE(states.manage(std::make_shared<Second>(Second{3})));
  EXPECT_EQ(states.get<Second>().value, 1);
  EXPECT_EQ(states.registrationOrder(),
            (std::vector<std::string>{"(anonymous namespace)::Second", "(anonymous namespace)::First"}));
}

// find() is the lookup for a type that may be absent and answers null; get() and shared() treat
// absence as a caller's mistake and throw.
TEST(StateRegistry, LookingUpAnUnregisteredTypeIsAProgrammingError) {
  qb::runtime::StateRegistry states;
  EXPECT_EQ(states.find<First>(), nullptr);
  EXPECT_THROW(states.get<First>(), std::logic_error);
  EXPECT_THROW(states.shared<First>(), std::logic_error);
}

TEST(SizedThread, RunsWithTheRequestedStackAndReportsAPanic) {
  std::size_t stack = 0;
  // The stack size has to be read inside the callback, as pthread_self() names the thread that
  // calls it.
  const auto finished = qb::runtime::runOnSizedThread(qb::runtime::kContextStackBytes, [&] {
    pthread_attr_t attributes;
    pthread_getattr_np(pthread_self(), &attributes);
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_destroy(&attributes);
  });
  EXPECT_EQ(finished.outcome, qb::runtime::SizedThreadRun::Outcome::Finished);
  // At least, not equal, because the system may grant more than was asked for.
  EXPECT_GE(stack, qb::runtime::kContextStackBytes);

  const auto panicked =
      qb::runtime::runOnSizedThread(qb::runtime::kContextStackBytes, [] { throw std::runtime_error("table"); });
  EXPECT_EQ(panicked.outcome, qb::runtime::SizedThreadRun::Outcome::Panicked);
  EXPECT_EQ(panicked.panic_text, "table");
}

// 0x0f must give "0f" with its leading zero, and 0xa5 gives "a5", not "5a". The random text can be
// checked only for its length, two digits for each of 16 bytes, and its alphabet.
TEST(SecureRandom, WritesLowercaseHexHighNibbleFirst) {
  const std::vector<std::uint8_t> bytes = {0x00, 0x0f, 0xa5, 0xff};
  EXPECT_EQ(qb::runtime::lowerHex(bytes), "000fa5ff");
  const auto ref = qb::runtime::randomLowerHex(16);
  ASSERT_TRUE(ref);
  EXPECT_EQ(ref->size(), 32u);
  EXPECT_EQ(ref->find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(HexDigits, ReadEitherCaseAndNothingBesideTheDigits) {
  using qb::runtime::hexDigitValue;
  // The refused characters are the direct neighbours of the three digit ranges: '/' and ':' around
  // 0-9, '@' and 'G' around A-F, '`' and 'g' around a-f. A bound that is off by one fails here.
  const struct {
    char c;
    int value;
  } cases[] = {{'0', 0},  {'9', 9},  {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15},
               {'/', -1}, {':', -1}, {'@', -1}, {'G', -1}, {'`', -1}, {'g', -1}};
  for (const auto& c : cases) EXPECT_EQ(hexDigitValue(c.c), c.value) << c.c;
  // Only the low four bits count: 0x1b gives 11, hence 'b'.
  EXPECT_EQ(qb::runtime::hexDigit(0x1b), 'b');
  EXPECT_EQ(qb::runtime::hexDigit(0x1b, qb::runtime::HexLetters::Upper), 'B');
}

}  // namespace
