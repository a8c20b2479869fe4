#include "app/window_events.hpp"

#include <string>

#include "access/access_list.hpp"

namespace qb::app {

bool WindowEvents::emit(std::string_view event, const protocol::Json& payload) {
  std::string text = protocol::writeCompact(payload);
  platform::Platform& platform = app_.platform();
  if (!platform.onMainThread()) {
    platform.postToMain([&platform, name = std::string(event), text = std::move(text)] {
      if (platform::Window* window = platform.window(access::kMainWindowLabel)) window->emit(name, text);
    });
    return true;
  }
  platform::Window* window = platform.window(access::kMainWindowLabel);
  if (window == nullptr) return false;
  window->emit(event, text);
  return true;
}

}  // namespace qb::app
