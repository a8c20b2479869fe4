#pragma once
// Host events as the command handlers send them: to window "main", from any
// thread, the payload written as ordered JSON text.
#include <string_view>

#include "app/desktop_app.hpp"
#include "bridge/events.hpp"

namespace qb::app {

class WindowEvents final : public bridge::EventEmitter {
 public:
  explicit WindowEvents(App& app) : app_(app) {}

  // Off the main thread the event is posted there and counts as delivered.
  bool emit(std::string_view event, const protocol::Json& payload) override;

 private:
  App& app_;
};

}  // namespace qb::app
