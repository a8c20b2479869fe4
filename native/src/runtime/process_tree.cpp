#include "runtime/process_tree.hpp"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>

namespace qb::runtime {
namespace {

std::optional<int> numberOf(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::optional<std::string> readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The parent from "pid (name) state ppid ...": the name may hold spaces and
// parentheses of its own, so the fields are counted after the last ")".
std::optional<int> parentOf(const std::string& proc, int pid) {
  const auto stat = readWhole(proc + "/" + std::to_string(pid) + "/stat");
  if (!stat) return std::nullopt;
  const auto close = stat->rfind(')');
  if (close == std::string::npos || close + 4 > stat->size()) return std::nullopt;
  const std::string_view rest = std::string_view(*stat).substr(close + 2);  // "state ppid ..."
  const auto space = rest.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const auto after = rest.substr(space + 1);
  return numberOf(after.substr(0, after.find(' ')));
}

bool runs(const std::string& proc, int pid, std::string_view program) {
  const auto arguments = readWhole(proc + "/" + std::to_string(pid) + "/cmdline");
  if (!arguments) return false;
  std::string_view first(arguments->data(), std::min(arguments->size(), arguments->find('\0')));
  if (const auto slash = first.rfind('/'); slash != std::string_view::npos) first.remove_prefix(slash + 1);
  return first == program;
}

std::optional<std::string> link(const std::string& path) {
  std::string target(256, '\0');
  const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
  if (length <= 0 || static_cast<std::size_t>(length) == target.size()) return std::nullopt;
  target.resize(static_cast<std::size_t>(length));
  return target;
}

}  // namespace

std::vector<int> descendantsRunning(const std::string& proc, int ancestor, std::string_view program) {
  std::map<int, int> parents;  // in pid order, so the answer is too
  if (DIR* folder = ::opendir(proc.c_str())) {
    while (const dirent* entry = ::readdir(folder)) {
      const auto pid = numberOf(entry->d_name);
      if (!pid) continue;
      if (const auto parent = parentOf(proc, *pid)) parents[*pid] = *parent;
    }
    ::closedir(folder);
  }
  std::vector<int> found;
  for (const auto& [pid, parent] : parents) {
    // Up the chain; a chain longer than the table would be a cycle.
    bool below = false;
    int at = parent;
    for (std::size_t step = 0; step <= parents.size() && !below; ++step) {
      if (at == ancestor) {
        below = true;
        break;
      }
      const auto it = parents.find(at);
      if (it == parents.end()) break;
      at = it->second;
    }
    if (below && runs(proc, pid, program)) found.push_back(pid);
  }
  return found;
}

bool inOtherNamespaces(const std::string& proc, int pid, int other, const std::vector<std::string>& kinds) {
  for (const auto& kind : kinds) {
    const auto own = link(proc + "/" + std::to_string(pid) + "/ns/" + kind);
    const auto theirs = link(proc + "/" + std::to_string(other) + "/ns/" + kind);
    if (!own || !theirs || *own == *theirs) return false;
  }
  return true;
}

}  // namespace qb::runtime
