#pragma once
// The end-to-end build's proof that its output is seen: the leak search of
// the attack suite plants a marker through QB_E2E_LEAK_MARKER and must find
// it in the program's error stream, as written and inside base64 text at
// each of the three byte alignments, before it may report that no secret
// was found. The release program never compiles this.
#include <cstdio>
#include <string>
#include <string_view>

namespace qb::testing {

inline std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63], kAlphabet[v & 63]};
  }
  if (i < bytes.size()) {
    const bool two = i + 1 < bytes.size();
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (two ? static_cast<unsigned char>(bytes[i + 1]) << 8 : 0);
    out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], two ? kAlphabet[(v >> 6) & 63] : '=', '='};
  }
  return out;
}

// Nothing without a marker; a marker is written once plainly and three
// times encoded, behind zero, one and two bytes of other text.
inline void writeLeakMarker(const char* marker) {
  if (marker == nullptr || *marker == '\0') return;
  const std::string value(marker);
  std::fprintf(stderr, "quillabrandt-e2e: leak marker %s\n", value.c_str());
  std::fprintf(stderr, "quillabrandt-e2e: leak marker encoded %s %s %s\n", base64(value).c_str(),
               base64("<" + value + ">").c_str(), base64("<<" + value + ">>").c_str());
  std::fflush(stderr);
}

}  // namespace qb::testing
