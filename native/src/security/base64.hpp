#pragma once
// Base64 in its canonical form only (standard alphabet, "=" padding, unused
// trailing bits zero), as the workspace envelope requires on both sides.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vault/secret.hpp"

namespace qb::security {

std::string encodeBase64(std::span<const std::uint8_t> bytes);

// The bytes of a canonical text, or none for any other text. The buffer is
// wiped on release, since a ciphertext's decoding is decrypted in place.
std::optional<vault::SecretBytes> decodeBase64(std::string_view text);

}  // namespace qb::security
