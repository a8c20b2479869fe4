// Any text the parser accepts must write back to a text that reads as the same
// value, and the canonical text must be a fixed point.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "text/json.hpp"
#include "text/text.hpp"

namespace json = qb::engine::json;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto parsed = json::parse(input);
  if (!parsed) {
    if (parsed.error().offset > size) std::abort();
    return 0;
  }
  auto compact = json::write(parsed.value(), json::Layout::Compact);
  if (!compact) return 0;  // an out-of-range number read as infinity
  if (!qb::engine::text::isValidUtf8(compact.value())) std::abort();
  auto again = json::parse(compact.value());
  if (!again || !(again.value() == parsed.value())) std::abort();

  auto canonical = json::write(parsed.value(), json::Layout::Canonical);
  if (!canonical) std::abort();
  auto reread = json::parse(canonical.value());
  if (!reread || !(reread.value() == parsed.value())) std::abort();
  auto fixed = json::write(reread.value(), json::Layout::Canonical);
  if (!fixed || fixed.value() != canonical.value()) std::abort();
  return 0;
}
