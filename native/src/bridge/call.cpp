#include "bridge/call.hpp"

#include <algorithm>
#include <atomic>
#include <utility>

namespace qb::bridge {

using protocol::CommandOutcome;
using protocol::ErrorCode;
using protocol::Json;
using protocol::envelopeJson;
using protocol::writeCompact;
using protocol::writeEnvelope;

namespace {

// The page receives the answer's JSON text in the record's member order.
Answer jsonAnswer(const Json& value) { return value; }

}  // namespace

Call::State::State(const CommandSpec& s, nlohmann::json i, Bytes f, Responder r, runtime::Executor& e,
                   std::size_t offset, std::uint64_t n)
    : spec(s),
      input(std::move(i)),
      frame(std::move(f)),
      payload_offset(std::min(offset, frame.size())),
      number(n),
      responder(std::move(r)),
      executor(e) {}

Call::State::~State() {
  if (answered.load()) return;
  try {
    respondInternal();
  } catch (...) {
    // A destructor must not throw; the responder's sink failed, nothing more to do.
  }
}

bool Call::State::respond(Answer answer) {
  if (answered.exchange(true)) return false;
  return responder.respond(std::move(answer));
}

void Call::State::respondInternal() {
  switch (spec.answer) {
    case AnswerForm::Envelope:
      respond(jsonAnswer(envelopeJson(CommandOutcome::failure(ErrorCode::Internal))));
      break;
    case AnswerForm::FramedEnvelope:
      respond(encodeFrame(writeEnvelope(CommandOutcome::failure(ErrorCode::Internal)), {}));
      break;
    case AnswerForm::Bare:
    case AnswerForm::FramedBare:
      respond(Refusal{"Internal"});
      break;
  }
}

Call::Call(const CommandSpec& spec, nlohmann::json input, Bytes frame, Responder responder,
           runtime::Executor& executor, std::size_t payload_offset, std::uint64_t number)
    : state_(std::make_shared<State>(spec, std::move(input), std::move(frame), std::move(responder), executor,
                                     payload_offset, number)) {}

void Call::answer(const CommandOutcome& outcome) const {
  if (state_->spec.answer == AnswerForm::FramedEnvelope) {
    state_->respond(encodeFrame(writeEnvelope(outcome), {}));
  } else {
    state_->respond(jsonAnswer(envelopeJson(outcome)));
  }
}

void Call::answerBare(const Json& record) const { state_->respond(jsonAnswer(record)); }

void Call::answerFrame(const Json& header, ByteView payload) const {
  state_->respond(encodeFrame(writeCompact(header), payload));
}

void Call::answerFrame(Bytes frame) const { state_->respond(std::move(frame)); }

void Call::refuse(std::string text) const { state_->respond(Refusal{std::move(text)}); }

void Call::answerInternal() const { state_->respondInternal(); }

bool Call::answered() const { return state_->answered.load(); }

void Call::runBlocking(std::function<void(const Call&)> work) const {
  state_->executor.spawnBlocking([call = *this, work = std::move(work)] {
    try {
      work(call);
    } catch (...) {
      call.answerInternal();
    }
  });
}

}  // namespace qb::bridge
