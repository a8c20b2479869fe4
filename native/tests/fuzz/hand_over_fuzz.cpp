// Arbitrary bytes through the single-instance hand-over message. The first
// byte picks the use: the rest as a whole message, or cut into strings that
// are fitted to the caps, encoded and read back. A message is read exactly
// when an independent reading of the layout takes it, and whatever is read
// encodes back to the very bytes it came from; a fitted launch always reads
// back as itself and keeps the working directory and the program path.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input.hpp"
#include "opening/single_instance.hpp"

namespace {

using namespace qb::opening;
using qb::fuzz::require;

std::optional<std::uint32_t> bigEndian(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  if (at + 4 > bytes.size()) return std::nullopt;
  return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) | (std::uint32_t{bytes[at + 2]} << 8) |
         std::uint32_t{bytes[at + 3]};
}

// The layout read by hand: "QBH1", the body length, the count of strings
// (1 to the argument cap plus one), then exactly that many strings.
bool wellLaidOut(const std::vector<std::uint8_t>& message) {
  if (message.size() < 12 || message.size() - 8 > kMaxHandOverBytes) return false;
  if (std::string_view(reinterpret_cast<const char*>(message.data()), 4) != "QBH1") return false;
  if (bigEndian(message, 4) != message.size() - 8) return false;
  const auto count = bigEndian(message, 8);
  if (!count || *count == 0 || *count > kMaxHandOverArguments + 1) return false;
  std::size_t at = 12;
  for (std::uint32_t i = 0; i < *count; ++i) {
    const auto length = bigEndian(message, at);
    if (!length) return false;
    at += 4;
    if (*length > message.size() - at) return false;
    at += *length;
  }
  return at == message.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::vector<std::uint8_t> rest(data + 1, data + size);
  if (data[0] % 2 == 0) {
    const auto read = decodeHandOver(rest);
    require(read.has_value() == wellLaidOut(rest));
    if (read) require(encodeHandOver(*read) == rest);
    return 0;
  }
  // The rest as strings cut at each NUL; a stretch of one byte repeats it,
  // so launches over the caps are reached.
  HandOver launch;
  std::vector<std::string> strings(1);
  // Repeated bytes reach just past the cap, so one input stays quick.
  std::size_t budget = kMaxHandOverBytes + 16 * 1024;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == 0) {
      strings.emplace_back();
    } else if (rest[i] == 0xFF && i + 2 < rest.size()) {
      const std::size_t repeat = std::min(std::size_t{rest[i + 1]} * 1024, budget);
      budget -= repeat;
      strings.back().append(repeat, static_cast<char>(rest[i + 2]));
      i += 2;
    } else {
      strings.back().push_back(static_cast<char>(rest[i]));
    }
  }
  launch.working_directory = strings[0];
  launch.arguments.assign(strings.begin() + 1, strings.end());
  if (launch.arguments.empty()) launch.arguments.push_back("quillabrandt");
  const HandOver fitted = fittedHandOver(launch);
  require(fitted.working_directory == launch.working_directory && !fitted.arguments.empty() &&
          fitted.arguments.size() <= launch.arguments.size() && fitted.arguments[0] == launch.arguments[0]);
  for (std::size_t i = 0; i < fitted.arguments.size(); ++i) require(fitted.arguments[i] == launch.arguments[i]);
  const auto message = encodeHandOver(fitted);
  const auto read = decodeHandOver(message);
  // Only a directory or program path that alone passes the cap is cut by
  // the receiver; everything else arrives as it was sent.
  if (message.size() - 8 <= kMaxHandOverBytes) {
    require(read == fitted);
  } else {
    require(!read && fitted.arguments.size() == 1);
  }
  return 0;
}
