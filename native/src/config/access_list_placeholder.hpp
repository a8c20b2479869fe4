// Placeholder for the command access list. It carries only what the
// configuration refers to (the one capability and whom it is for); the grant
// list and the check of each request replace it with the command bridge.
#pragma once

#include <string_view>

namespace qb::config {

struct AccessListPlaceholder {
  std::string_view capability = "main-window";
  std::string_view window = "main";
  bool local_pages_only = true;  // pages of the app's own origin; no remote URL
};

}  // namespace qb::config
