#pragma once
// Hexadecimal digits, read and written in one place for the host and its
// asset packer.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qb::runtime {

// The value of a digit in either case; -1 for any other character.
constexpr int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

enum class HexLetters { Lower, Upper };

// The digit for the low four bits of `value`.
constexpr char hexDigit(unsigned value, HexLetters letters = HexLetters::Lower) {
  constexpr std::string_view kLower = "0123456789abcdef";
  constexpr std::string_view kUpper = "0123456789ABCDEF";
  return (letters == HexLetters::Lower ? kLower : kUpper)[value & 0x0F];
}

// Each byte high nibble first, digits "0123456789abcdef".
std::string lowerHex(std::span<const std::uint8_t> bytes);

}  // namespace qb::runtime
