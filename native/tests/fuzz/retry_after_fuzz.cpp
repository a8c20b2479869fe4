// Arbitrary answer headers through the Retry-After reading. The input is a
// list of headers, one a line, name and value split at the first ":". The
// seconds read must be those of an independent reading of the first
// retry-after header (trimmed, an optional "+", then only digits within 32
// bits, kept up to 3,600); seconds read write back as a header that reads as
// the same, and a later header never changes the result.
#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/cloud_request.hpp"
#include "fuzz_input.hpp"

namespace {

using qb::http::Header;
using qb::cloud::retryAfterSeconds;
using qb::fuzz::require;

std::optional<std::uint32_t> reference(const std::vector<Header>& headers) {
  const auto first = std::find_if(headers.begin(), headers.end(), [](const Header& h) { return h.name == "retry-after"; });
  if (first == headers.end()) return std::nullopt;
  std::string_view text = first->value;
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint32_t value = 0;
  const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (fault != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return std::min<std::uint32_t>(value, 3600);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::vector<Header> headers;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    const auto colon = line.find(':');
    headers.emplace_back(std::string(line.substr(0, colon)),
                         colon == std::string_view::npos ? std::string() : std::string(line.substr(colon + 1)));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  const auto seconds = retryAfterSeconds(headers);
  require(seconds == reference(headers));
  if (seconds) {
    require(*seconds <= 3600);
    std::vector<Header> again;
    again.emplace_back("retry-after", std::to_string(*seconds));
    again.emplace_back("retry-after", "1");
    require(retryAfterSeconds(again) == seconds);
  }
  // A header of the same name after the first changes nothing.
  const bool had = std::any_of(headers.begin(), headers.end(), [](const Header& h) { return h.name == "retry-after"; });
  headers.emplace_back("retry-after", "7");
  require(retryAfterSeconds(headers) == (had ? seconds : std::optional<std::uint32_t>(7)));
  return 0;
}
