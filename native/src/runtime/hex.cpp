/*
 * Turns a byte span into lowercase hex text through hexDigit.
 */
#include "runtime/hex.hpp"

namespace qb::runtime {

std::string lowerHex(std::span<const std::uint8_t> bytes) {
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const std::uint8_t byte : bytes) {
    text.push_back(hexDigit(byte >> 4));
    // hexDigit drops the high nibble itself, so 0xAF gives 'f'.
    text.push_back(hexDigit(byte));
  }
  return text;
}

}  // namespace qb::runtime
