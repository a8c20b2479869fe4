#pragma once
// One call from the page, as the bridge transport hands it over once the
// access list has let it through, and the one answer it gets back.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace qb::bridge {

using Bytes = std::vector<std::uint8_t>;

// A refused call: the page's promise fails with this text.
struct Refusal {
  std::string text;
};

// Exactly one of: a JSON value, raw bytes (a frame), or a refusal. Answers
// keep their members in the order the records list them.
using Answer = std::variant<nlohmann::ordered_json, Bytes, Refusal>;

// Takes exactly one answer; later answers are ignored. Copies share the
// one-shot state, so any thread may answer once.
class Responder {
 public:
  using Sink = std::function<void(Answer)>;

  Responder() = default;
  explicit Responder(Sink sink) : state_(std::make_shared<State>(std::move(sink))) {}

  // Returns false when an answer was already given.
  bool respond(Answer answer) const {
    if (!state_) return false;
    Sink sink;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->answered) return false;
      state_->answered = true;
      sink = std::move(state_->sink);
    }
    if (sink) sink(std::move(answer));
    return true;
  }

 private:
  struct State {
    explicit State(Sink s) : sink(std::move(s)) {}
    std::mutex mutex;
    bool answered = false;
    Sink sink;
  };
  std::shared_ptr<State> state_;
};

struct Invocation {
  std::string command;                        // compared byte for byte
  std::variant<nlohmann::json, Bytes> body;   // named arguments, or raw bytes
  std::string window_label;                   // always "main" once admitted
  std::string view_label;
  // The page numbers its calls in the order it makes them; 0 when unnumbered.
  std::uint64_t call_number = 0;
  Responder responder;
};

}  // namespace qb::bridge
