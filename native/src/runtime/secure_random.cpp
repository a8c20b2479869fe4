#include "runtime/secure_random.hpp"

#include <sys/random.h>

#include <cerrno>

#include "runtime/hex.hpp"

namespace qb::runtime {

bool fillSecureRandom(std::span<std::uint8_t> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    const ssize_t got = getrandom(out.data() + filled, out.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    filled += static_cast<std::size_t>(got);
  }
  return true;
}

std::optional<std::vector<std::uint8_t>> secureRandomBytes(std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  if (!fillSecureRandom(bytes)) return std::nullopt;
  return bytes;
}

std::optional<std::string> randomLowerHex(std::size_t count) {
  auto bytes = secureRandomBytes(count);
  if (!bytes) return std::nullopt;
  return lowerHex(*bytes);
}

}  // namespace qb::runtime
