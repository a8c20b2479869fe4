#pragma once
// The per-process invoke key: 16 random bytes, written as four 32-bit
// big-endian words of five base-85 digits each (the Z85 alphabet), 20
// characters in all. It is never stored; only the page script carries it.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qb::access {

inline constexpr std::string_view kBase85Alphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
inline constexpr std::size_t kInvokeKeyBytes = 16;
inline constexpr std::size_t kInvokeKeyLength = 20;

// Five digits per 4-byte big-endian word, most significant first; nullopt
// when the byte count is not a multiple of four.
std::optional<std::string> encodeBase85(std::span<const std::uint8_t> bytes);

// A fresh key from the operating system's random source; nullopt when the
// source cannot be read.
std::optional<std::string> drawInvokeKey();

// Compares in time independent of where the texts differ.
bool sameKey(std::string_view expected, std::string_view given);

}  // namespace qb::access
