#pragma once
// Where the application keeps its data: the roaming application-data folder
// ($XDG_DATA_HOME when absolute, else ~/.local/share) joined with the
// identifier. Absent when neither gives an absolute folder.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qb::app {

std::optional<std::filesystem::path> roamingFolderFrom(const char* xdg_data_home, const char* home);
std::optional<std::filesystem::path> dataFolder(const std::optional<std::filesystem::path>& roaming,
                                                std::string_view identifier);

// Why the data folder cannot hold anything (it is not a folder, or it or
// the folder it would be made in cannot be written); none when it can. The
// program still starts, but what it would keep there is lost.
std::optional<std::string> dataFolderProblem(const std::filesystem::path& folder);

}  // namespace qb::app
