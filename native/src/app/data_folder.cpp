#include "app/data_folder.hpp"

#include <unistd.h>

#include <system_error>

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

std::optional<std::string> dataFolderProblem(const std::filesystem::path& folder) {
  std::error_code error;
  // The nearest part that exists decides: the rest would be made inside it.
  std::filesystem::path existing = folder;
  while (!std::filesystem::exists(std::filesystem::symlink_status(existing, error)) && existing.has_parent_path() &&
         existing.parent_path() != existing) {
    existing = existing.parent_path();
  }
  if (!std::filesystem::is_directory(existing, error)) {
    return (existing == folder ? "the data folder is not a folder: " : "the data folder cannot be made: ") +
           folder.string();
  }
  if (::access(existing.c_str(), W_OK | X_OK) != 0) {
    return (existing == folder ? "the data folder cannot be written: " : "the data folder cannot be made: ") +
           folder.string();
  }
  return std::nullopt;
}

}  // namespace qb::app
