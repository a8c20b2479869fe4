#pragma once
// Hexadecimal digits as the engine writes them (lowercase) and reads them
// (either case).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qb::engine::hex {

inline constexpr char kDigits[] = "0123456789abcdef";

// The value of one digit, or -1 for a character that is none.
constexpr int digitValue(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr bool isDigit(char c) noexcept { return digitValue(c) >= 0; }

// Two lowercase digits.
template <class Out>
void appendByte(Out& out, std::uint8_t byte) {
  out.push_back(kDigits[byte >> 4]);
  out.push_back(kDigits[byte & 15]);
}

// Text of digit pairs as bytes; nothing when the length is odd or a
// character is no digit.
inline std::optional<std::vector<std::uint8_t>> bytesOf(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int hi = digitValue(text[i]), lo = digitValue(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  return out;
}

}  // namespace qb::engine::hex
