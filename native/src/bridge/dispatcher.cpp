#include "bridge/dispatcher.hpp"

#include <optional>
#include <utility>
#include <variant>

#include "bridge/frame.hpp"

namespace qb::bridge {

using protocol::AppError;
using protocol::CommandOutcome;
using protocol::ErrorCode;
using protocol::envelopeJson;

namespace {

// The argument a handler receives, or the answer that settles the call
// before any handler runs.
struct Decoded {
  nlohmann::json input;  // or a frame's header
  Bytes frame;
  std::size_t payload_offset = 0;
};
using Settled = std::variant<Refusal, CommandOutcome>;

std::variant<Decoded, Settled> decodeArgument(const CommandSpec& spec, std::variant<nlohmann::json, Bytes>& body) {
  switch (spec.argument) {
    case ArgumentShape::None:
      return Decoded{};
    case ArgumentShape::Frame: {
      auto* bytes = std::get_if<Bytes>(&body);
      if (!bytes) {
        AppError error(ErrorCode::InvalidRequest);
        if (!spec.json_body_message.empty()) error.message = std::string(spec.json_body_message);
        return Settled{CommandOutcome::failure(std::move(error))};
      }
      const auto request = framedRequestOf(spec.name);
      if (!request) return Settled{CommandOutcome::failure(ErrorCode::InvalidRequest)};
      auto decoded = decodeRequestFrame(*request, *bytes);
      if (auto* error = std::get_if<AppError>(&decoded)) return Settled{CommandOutcome::failure(std::move(*error))};
      auto& frame = std::get<RequestFrame>(decoded);
      // The body moves into the call whole; the payload is never copied out of it.
      return Decoded{std::move(frame.header), std::move(*bytes), frame.payload_offset};
    }
    case ArgumentShape::Input:
      break;
  }
  const auto* json = std::get_if<nlohmann::json>(&body);
  if (!json) return Settled{Refusal{argumentFault(spec.name, bytesForInputFault(spec.name))}};
  if (!json->is_object() || !json->contains("input")) {
    return Settled{Refusal{argumentFault(spec.name, missingInputFault(spec.name))}};
  }
  // Members other than `input` are ignored.
  const auto& input = json->at("input");
  if (auto fault = checkValue(input, *spec.input)) return Settled{Refusal{argumentFault(spec.name, *fault)}};
  return Decoded{input, {}};
}

void unsupported(const Call& call) {
  if (call.spec().answer == AnswerForm::FramedEnvelope || call.spec().answer == AnswerForm::FramedBare) {
    call.answerFrame(envelopeJson(CommandOutcome::failure(ErrorCode::Unsupported)), {});
  } else {
    call.answer(CommandOutcome::failure(ErrorCode::Unsupported));
  }
}

void runDecoded(const CommandSpec& spec, const Handler& handler, Invocation& invocation, runtime::Executor& executor) {
  auto decoded = decodeArgument(spec, invocation.body);
  if (auto* settled = std::get_if<Settled>(&decoded)) {
    if (auto* refusal = std::get_if<Refusal>(settled)) {
      invocation.responder.respond(std::move(*refusal));
    } else {
      Call(spec, nullptr, {}, invocation.responder, executor).answer(std::get<CommandOutcome>(*settled));
    }
    return;
  }
  auto& argument = std::get<Decoded>(decoded);
  const Call call(spec, std::move(argument.input), std::move(argument.frame), invocation.responder, executor,
                  argument.payload_offset, invocation.call_number);
  try {
    // A command whose service is not part of the program yet says so
    // instead of pretending to work.
    if (handler) {
      handler(call);
    } else {
      unsupported(call);
    }
  } catch (...) {
    call.answerInternal();
  }
}

// Nothing escapes a call: not into the main loop, not into a task.
void run(const CommandSpec& spec, const Handler& handler, Invocation& invocation, runtime::Executor& executor) {
  try {
    runDecoded(spec, handler, invocation, executor);
  } catch (...) {
    try {
      // Answers only if nothing was answered yet (the responder is one-shot).
      Call(spec, nullptr, {}, invocation.responder, executor).answerInternal();
    } catch (...) {
    }
  }
}

}  // namespace

bool Dispatcher::setHandler(std::string_view command, Handler handler) {
  const auto index = commandIndex(command);
  if (!index) return false;
  handlers_[*index] = std::move(handler);
  return true;
}

bool Dispatcher::hasHandler(std::string_view command) const {
  const auto index = commandIndex(command);
  return index && static_cast<bool>(handlers_[*index]);
}

bool Dispatcher::dispatch(Invocation invocation) {
  const auto index = commandIndex(invocation.command);
  if (!index) {
    invocation.responder.respond(Refusal{"Command " + invocation.command + " not found"});
    return false;
  }
  const CommandSpec& spec = commandTable()[*index];
  if (spec.kind == CommandKind::Asynchronous) {
    executor_.spawn([&spec, handler = handlers_[*index], invocation = std::move(invocation),
                     &executor = executor_]() mutable { run(spec, handler, invocation, executor); });
    return true;
  }
  // Inline and synchronous commands touch main-thread state; a call that
  // arrives elsewhere is moved there rather than run on the wrong thread.
  if (!executor_.onMainThread()) {
    executor_.postToMain([&spec, handler = handlers_[*index], invocation = std::move(invocation),
                          &executor = executor_]() mutable { run(spec, handler, invocation, executor); });
    return true;
  }
  run(spec, handlers_[*index], invocation, executor_);
  return true;
}

}  // namespace qb::bridge
