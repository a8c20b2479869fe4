#pragma once
// The process's own memory as the kernel counts it, for benchmarks that
// report a peak over the size of what they moved.
#include <fstream>
#include <string>

namespace qb::bench {

// Kibibytes of one line of /proc/self/status ("VmRSS", "VmHWM").
inline long statusKib(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return 0;
}

// The high-water mark starts again from the current size.
inline void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace qb::bench
