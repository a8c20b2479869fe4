#include "assets/url_path.hpp"

#include "assets/assets.hpp"
#include "runtime/hex.hpp"
#include "runtime/utf8.hpp"

namespace qb::assets {
namespace {


}  // namespace

std::string percentDecodeLossy(std::string_view text) {
  std::string raw;
  raw.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = runtime::hexDigitValue(text[i + 1]);
      const int lo = runtime::hexDigitValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        raw.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    raw.push_back(text[i]);
  }
  return runtime::utf8Lossy(raw);
}

std::string requestedName(std::string_view url) {
  if (const auto cut = url.find_first_of("?#"); cut != std::string_view::npos) {
    url = url.substr(0, cut);
  }
  std::string_view path;
  // The origin must end at a path boundary: "quillabrandt://localhostx/" is
  // another host.
  if (url.starts_with(kAppOrigin)) {
    const std::string_view rest = url.substr(kAppOrigin.size());
    if (rest.empty() || rest.front() == '/') path = rest;
  }
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string decoded = percentDecodeLossy(path);
  if (decoded.empty()) return "index.html";
  if (decoded.front() == '/') decoded.erase(0, 1);
  return decoded;
}

}  // namespace qb::assets
