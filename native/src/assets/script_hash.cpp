#include <openssl/evp.h>

#include <array>

#include "assets/assets.hpp"

namespace qb::assets {

std::string scriptHashSource(std::span<const std::uint8_t> bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int digest_size = 0;
  // SHA-256 of a memory buffer only fails when the library cannot allocate;
  // an empty source then admits nothing, which is the safe side.
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &digest_size, EVP_sha256(), nullptr) != 1) {
    return {};
  }
  std::array<unsigned char, 4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1> base64{};
  const int written = EVP_EncodeBlock(base64.data(), digest.data(), static_cast<int>(digest_size));
  std::string source = "'sha256-";
  source.append(reinterpret_cast<const char*>(base64.data()), static_cast<std::size_t>(written));
  source += '\'';
  return source;
}

}  // namespace qb::assets
