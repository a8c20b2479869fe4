#pragma once
// What a command that answers with the result envelope produces, and the
// envelope's JSON form. Success, cancellation and failure are all values:
// a host command never fails the page's call for a reason of its own.
#include <string>
#include <utility>
#include <variant>

#include "protocol/app_error.hpp"
#include "protocol/json.hpp"

namespace qb::protocol {

class CommandOutcome {
 public:
  // A command that returns nothing succeeds with a null value.
  static CommandOutcome success() { return CommandOutcome(Success{Json(nullptr)}); }
  static CommandOutcome success(Json value) { return CommandOutcome(Success{std::move(value)}); }
  static CommandOutcome cancelled() { return CommandOutcome(Cancelled{}); }
  static CommandOutcome failure(AppError error) { return CommandOutcome(std::move(error)); }
  static CommandOutcome failure(ErrorCode code) { return CommandOutcome(AppError(code)); }

  bool isSuccess() const { return state_.index() == 0; }
  bool isCancelled() const { return state_.index() == 1; }
  bool isFailure() const { return state_.index() == 2; }
  const Json& value() const { return std::get<Success>(state_).value; }
  const AppError& error() const { return std::get<AppError>(state_); }

 private:
  struct Success {
    Json value;
  };
  struct Cancelled {};
  using State = std::variant<Success, Cancelled, AppError>;
  explicit CommandOutcome(State state) : state_(std::move(state)) {}
  State state_;
};

// {"ok":true,"value":…} | {"ok":false,"cancelled":true} | {"ok":false,"error":{…}}
Json envelopeJson(const CommandOutcome& outcome);

// The same, as compact text.
std::string writeEnvelope(const CommandOutcome& outcome);

}  // namespace qb::protocol
