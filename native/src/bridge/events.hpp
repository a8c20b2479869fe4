#pragma once
// How host code sends an event to the page. The platform layer implements it
// (a script call with the payload as an argument); tests record the calls.
#include <memory>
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

// Emits when there is an emitter at all. A failed or throwing emission is
// not the failure of the command that announces something.
inline void emitIgnoringFailure(const std::shared_ptr<EventEmitter>& events, std::string_view name,
                                const protocol::Json& payload) {
  if (!events) return;
  try {
    events->emit(name, payload);
  } catch (...) {
    // Nothing to undo: the announcement is simply lost.
  }
}

}  // namespace qb::bridge
