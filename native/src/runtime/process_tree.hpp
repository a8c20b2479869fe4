#pragma once
// Reading other processes of this program from a folder laid out like
// /proc: which of them run a given program below us, and whether they run
// in namespaces of their own. The web view starts its page's process out of
// our sight (through its sandbox launcher, or straight as our child), so
// this is how the program learns where that process really runs.
#include <string>
#include <string_view>
#include <vector>

namespace qb::runtime {

// The processes below `ancestor` (children, their children, ...) whose
// program, the last path segment of their first argument, is `program`.
// Processes that end while the folder is read are skipped.
std::vector<int> descendantsRunning(const std::string& proc, int ancestor, std::string_view program);

// Whether `pid` has a namespace of every kind in `kinds` ("mnt", "net",
// ...) other than the one `other` has. False when either link cannot be read.
bool inOtherNamespaces(const std::string& proc, int pid, int other, const std::vector<std::string>& kinds);

}  // namespace qb::runtime
