#pragma once
// One admitted call as its handler sees it: the decoded argument and the
// ways to answer. Copies share one state; the first answer wins, and a call
// that every copy dropped without answering is answered as an internal
// failure, so the page's promise never hangs.
#include <atomic>
#include <functional>
#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/command_table.hpp"
#include "bridge/frame.hpp"
#include "bridge/invocation.hpp"
#include "protocol/protocol.hpp"
#include "runtime/executor.hpp"

namespace qb::bridge {

class Call {
 public:
  // For a frame command, `input` is the decoded header and the payload is
  // frame[payload_offset, end).
  Call(const CommandSpec& spec, nlohmann::json input, Bytes frame, Responder responder,
       runtime::Executor& executor, std::size_t payload_offset = 0, std::uint64_t number = 0);

  const CommandSpec& spec() const { return state_->spec; }
  std::string_view command() const { return state_->spec.name; }
  // The decoded `input` (null for commands without an argument), or the
  // checked header record of a frame command.
  const nlohmann::json& input() const { return state_->input; }
  // The raw body of a frame command, and its payload inside it (not a copy).
  const Bytes& frame() const { return state_->frame; }
  ByteView payload() const { return ByteView(state_->frame).subspan(state_->payload_offset); }
  runtime::Executor& executor() const { return state_->executor; }
  // The page's number for this call (0 when unnumbered): a later call of a
  // latest-wins command carries a higher one.
  std::uint64_t number() const { return state_->number; }

  // The result envelope; for a framed envelope answer, as a header with no payload.
  void answer(const protocol::CommandOutcome& outcome) const;
  void answerBare(const protocol::Json& record) const;
  void answerFrame(const protocol::Json& header, ByteView payload) const;
  // A whole answer frame built by the command (a large payload read in
  // place behind its header), handed on without a copy.
  void answerFrame(Bytes frame) const;
  void refuse(std::string text) const;
  // What an unexpected failure answers in this command's form: the envelope
  // error `internal`, or the refusal "Internal" for a bare record.
  void answerInternal() const;
  bool answered() const;

  // Runs `work` on the blocking pool; an exception escaping it answers internal.
  void runBlocking(std::function<void(const Call&)> work) const;

 private:
  struct State {
    State(const CommandSpec& s, nlohmann::json i, Bytes f, Responder r, runtime::Executor& e, std::size_t offset,
          std::uint64_t n);
    ~State();
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    bool respond(Answer answer);
    void respondInternal();

    const CommandSpec& spec;
    nlohmann::json input;
    Bytes frame;
    std::size_t payload_offset;
    std::uint64_t number;
    Responder responder;
    runtime::Executor& executor;
    std::atomic<bool> answered{false};
  };
  std::shared_ptr<State> state_;
};

}  // namespace qb::bridge
