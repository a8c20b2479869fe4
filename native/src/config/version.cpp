#include "config/version.hpp"

namespace qb::config {

std::optional<Version> parseVersion(std::string_view text) {
  const auto view = scanVersion(text);
  if (!view) return std::nullopt;
  return Version{view->major, view->minor, view->patch, std::string(view->pre_release),
                 std::string(view->build)};
}

}  // namespace qb::config
