#pragma once
// Runs one piece of work on a fresh thread with a stack of a given size and
// waits for it: the compiled context is built by one large generated routine
// that gets a stack of its own, whatever the main thread's limit is.
#include <cstddef>
#include <functional>
#include <string>

namespace qb::runtime {

inline constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

struct SizedThreadRun {
  enum class Outcome { Finished, NotCreated, Panicked };
  Outcome outcome = Outcome::Finished;
  std::string panic_text;  // what the escaping exception said
};

SizedThreadRun runOnSizedThread(std::size_t stack_bytes, const std::function<void()>& work);

}  // namespace qb::runtime
