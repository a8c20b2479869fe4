#pragma once
// GTK 3 matches a file filter's glob patterns with regard to case, so a
// filter for "quillabrandt" would hide "Plan.QUILLABRANDT". The pattern is
// built letter by letter instead: "*.[qQ][uU]...". Glob characters in an
// extension stand for themselves.
#include <string>
#include <string_view>

namespace qb::platform {

inline std::string caseBlindPattern(std::string_view extension) {
  std::string pattern = "*.";
  for (const char c : extension) {
    const bool lower = c >= 'a' && c <= 'z';
    const bool upper = c >= 'A' && c <= 'Z';
    if (lower || upper) {
      const char l = lower ? c : static_cast<char>(c - 'A' + 'a');
      pattern += '[';
      pattern += l;
      pattern += static_cast<char>(l - 'a' + 'A');
      pattern += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
      pattern += '[';
      pattern += c;
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

}  // namespace qb::platform
