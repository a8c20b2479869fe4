#pragma once
// How host code sends an event to the page. The platform layer implements it
// (a script call with the payload as an argument); tests record the calls.
#include <string_view>

#include "protocol/protocol.hpp"

namespace qb::bridge {

class EventEmitter {
 public:
  virtual ~EventEmitter() = default;
  // Emits `event` with `payload` to the window "main". Returns false when it
  // could not be delivered; callers that the contract lets ignore a failed
  // emission do so.
  virtual bool emit(std::string_view event, const protocol::Json& payload) = 0;
};

}  // namespace qb::bridge
