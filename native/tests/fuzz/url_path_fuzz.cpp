// Arbitrary bytes through the steps from a page address to an asset name.
// The lossy reader always gives UTF-8 and leaves UTF-8 as it is; decoding
// escapes of every byte gives back what the lossy reader makes of the bytes;
// an address of the app origin with an escaped name asks for that name, one
// of another origin for the start page, and query or fragment change nothing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "assets/assets.hpp"
#include "assets/url_path.hpp"
#include "fuzz_input.hpp"
#include "runtime/utf8.hpp"

namespace {

using namespace qb::assets;
using qb::fuzz::isUtf8;
using qb::fuzz::require;
using qb::runtime::utf8Lossy;

std::string escapedBytes(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out += '%';
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  const std::string lossy = utf8Lossy(input);
  require(isUtf8(lossy));
  require(!isUtf8(input) || lossy == input);
  require(utf8Lossy(lossy) == lossy);

  const std::string decoded = percentDecodeLossy(input);
  require(isUtf8(decoded));
  if (input.find('%') == std::string_view::npos) require(decoded == lossy);
  require(percentDecodeLossy(escapedBytes(input)) == lossy);

  const std::string name = requestedName(input);
  require(isUtf8(name));
  require(requestedName(std::string(kAppOrigin) + "/" + escapedBytes(input)) == (lossy.empty() ? "index.html" : lossy));
  if (!input.starts_with(kAppOrigin) && input.find_first_of("?#") == std::string_view::npos) {
    require(name == "index.html");
  }
  if (input.find_first_of("?#") == std::string_view::npos) {
    require(requestedName(std::string(input) + "?q=1#top") == name);
  }
  return 0;
}
