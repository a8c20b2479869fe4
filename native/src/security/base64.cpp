#include "security/base64.hpp"

#include <array>

namespace qb::security {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> kValues = [] {
  std::array<std::int8_t, 256> values{};
  values.fill(-1);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return values;
}();

}  // namespace

std::string encodeBase64(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::uint32_t a = bytes[i];
    const std::uint32_t b = i + 1 < bytes.size() ? bytes[i + 1] : 0;
    const std::uint32_t c = i + 2 < bytes.size() ? bytes[i + 2] : 0;
    const std::uint32_t bits = (a << 16) | (b << 8) | c;
    out.push_back(kAlphabet[(bits >> 18) & 63]);
    out.push_back(kAlphabet[(bits >> 12) & 63]);
    out.push_back(i + 1 < bytes.size() ? kAlphabet[(bits >> 6) & 63] : '=');
    out.push_back(i + 2 < bytes.size() ? kAlphabet[bits & 63] : '=');
  }
  return out;
}

std::optional<vault::SecretBytes> decodeBase64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  if (text.ends_with("==")) padding = 2;
  else if (text.ends_with("=")) padding = 1;
  vault::SecretBytes out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    const int a = kValues[static_cast<unsigned char>(text[i])];
    const int b = kValues[static_cast<unsigned char>(text[i + 1])];
    const int c = last && padding == 2 ? 0 : kValues[static_cast<unsigned char>(text[i + 2])];
    const int d = last && padding >= 1 ? 0 : kValues[static_cast<unsigned char>(text[i + 3])];
    if (a < 0 || b < 0 || c < 0 || d < 0) return std::nullopt;
    // Bits the padding leaves unused must be zero: one spelling per bytes.
    if (last && padding == 2 && (b & 15) != 0) return std::nullopt;
    if (last && padding == 1 && (c & 3) != 0) return std::nullopt;
    const std::uint32_t bits = (static_cast<std::uint32_t>(a) << 18) | (static_cast<std::uint32_t>(b) << 12) |
                               (static_cast<std::uint32_t>(c) << 6) | static_cast<std::uint32_t>(d);
    out.push_back(static_cast<std::uint8_t>(bits >> 16));
    if (!(last && padding == 2)) out.push_back(static_cast<std::uint8_t>((bits >> 8) & 255));
    if (!(last && padding >= 1)) out.push_back(static_cast<std::uint8_t>(bits & 255));
  }
  return out;
}

}  // namespace qb::security
