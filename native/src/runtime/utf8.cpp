#include "runtime/utf8.hpp"

#include <cstddef>

namespace qb::runtime {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the well-formed sequence starting at `at`, or 0 with `skip`
// set to the length of the ill-formed subpart there.
std::size_t sequenceAt(std::string_view bytes, std::size_t at, std::size_t& skip) {
  const auto lead = static_cast<unsigned char>(bytes[at]);
  if (lead < 0x80) return 1;
  // Continuation count and the allowed range of the second byte, which is
  // where overlong forms, surrogates and values past U+10FFFF are ruled out.
  std::size_t need = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  }
  std::size_t end = at + 1;
  for (std::size_t k = 0; k < need; ++k, ++end) {
    if (end >= bytes.size()) break;
    const auto next = static_cast<unsigned char>(bytes[end]);
    if (next < (k == 0 ? low : 0x80) || next > (k == 0 ? high : 0xBF)) break;
  }
  if (need > 0 && end == at + 1 + need) return end - at;
  skip = end - at;  // the offending byte starts the next sequence
  return 0;
}

}  // namespace

bool appendUtf8Lossy(std::string_view bytes, std::string& out) {
  bool valid = true;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t skip = 0;
    if (const std::size_t length = sequenceAt(bytes, at, skip)) {
      out.append(bytes.substr(at, length));
      at += length;
    } else {
      out.append(kReplacement);
      valid = false;
      at += skip;
    }
  }
  return valid;
}

std::string utf8Lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  appendUtf8Lossy(bytes, out);
  return out;
}

bool isValidUtf8(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t skip = 0;
    const std::size_t length = sequenceAt(bytes, at, skip);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

std::size_t wellFormedPrefix(std::string_view bytes) {
  std::size_t skip = 0;
  return bytes.empty() ? 0 : sequenceAt(bytes, 0, skip);
}

char32_t nextScalar(std::string_view text, std::size_t& at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  char32_t scalar = length == 1 ? lead : lead & (0xFF >> (length + 1));
  for (std::size_t k = 1; k < length; ++k) scalar = (scalar << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3F);
  at += length;
  return scalar;
}

}  // namespace qb::runtime
