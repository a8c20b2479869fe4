#pragma once
// The operating system's cryptographically secure random source, and the
// lowercase hexadecimal text that handle references and request ids use
// (written by lowerHex, runtime/hex.hpp).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qb::runtime {

// Fills `out` from getrandom(2); false when the source cannot be read (it is
// never replaced by a weaker one).
bool fillSecureRandom(std::span<std::uint8_t> out);

// `count` random bytes, or nullopt when the source fails.
std::optional<std::vector<std::uint8_t>> secureRandomBytes(std::size_t count);

// `count` random bytes as 2 × `count` lowercase hexadecimal characters.
std::optional<std::string> randomLowerHex(std::size_t count);

}  // namespace qb::runtime
