#include "access/invoke_key.hpp"

#include <array>

#include "runtime/secure_random.hpp"

namespace qb::access {

std::optional<std::string> encodeBase85(std::span<const std::uint8_t> bytes) {
  if (bytes.size() % 4 != 0) return std::nullopt;
  std::string text;
  text.reserve(bytes.size() / 4 * 5);
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    std::uint32_t word = (std::uint32_t{bytes[i]} << 24) | (std::uint32_t{bytes[i + 1]} << 16) |
                         (std::uint32_t{bytes[i + 2]} << 8) | std::uint32_t{bytes[i + 3]};
    std::array<char, 5> digits{};
    for (std::size_t d = digits.size(); d-- > 0;) {
      digits[d] = kBase85Alphabet[word % 85];
      word /= 85;
    }
    text.append(digits.data(), digits.size());
  }
  return text;
}

std::optional<std::string> drawInvokeKey() {
  std::array<std::uint8_t, kInvokeKeyBytes> bytes{};
  if (!runtime::fillSecureRandom(bytes)) return std::nullopt;
  return encodeBase85(bytes);
}

bool sameKey(std::string_view expected, std::string_view given) {
  if (expected.size() != given.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    difference |= static_cast<unsigned char>(expected[i] ^ given[i]);
  }
  return difference == 0;
}

}  // namespace qb::access
