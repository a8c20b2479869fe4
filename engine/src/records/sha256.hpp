#pragma once
// SHA-256 (FIPS 180-4) of our own: the engine also runs in WebAssembly,
// where system crypto libraries cannot be linked.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qb::engine {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(std::span<const std::uint8_t> data);
Sha256Digest sha256(std::string_view data);
// 64 lowercase hexadecimal characters.
std::string sha256Hex(std::string_view data);
std::string toHex(const Sha256Digest& digest);

}  // namespace qb::engine
