#include "app/data_folder.hpp"

namespace qb::app {

std::optional<std::filesystem::path> roamingFolderFrom(const char* xdg_data_home, const char* home) {
  if (xdg_data_home != nullptr && xdg_data_home[0] == '/') return std::filesystem::path(xdg_data_home);
  if (home != nullptr && home[0] == '/') return std::filesystem::path(home) / ".local" / "share";
  return std::nullopt;
}

std::optional<std::filesystem::path> dataFolder(const std::optional<std::filesystem::path>& roaming,
                                                std::string_view identifier) {
  if (!roaming) return std::nullopt;
  return *roaming / std::filesystem::path(identifier);
}

}  // namespace qb::app
