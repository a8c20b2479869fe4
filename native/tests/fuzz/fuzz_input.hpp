#pragma once
// Helpers shared by the host's fuzz targets.
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "protocol/strict_json.hpp"

namespace qb::fuzz {

// Whether `bytes` is well-formed UTF-8, decoded here independently of the
// host's own reader: no overlong forms, no surrogates, nothing past U+10FFFF.
inline bool isUtf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    std::size_t need = 0;
    char32_t cp = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      need = 1;
      cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      need = 2;
      cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      need = 3;
      cp = lead & 0x07;
    } else {
      return false;
    }
    if (i + need >= bytes.size()) return false;  // cut short
    for (std::size_t k = 1; k <= need; ++k) {
      const auto c = static_cast<unsigned char>(bytes[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kLeast[need] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += need + 1;
  }
  return true;
}

// The value a fuzzed text stands for when spliced into a record: the JSON it
// holds, else the text itself as a string, else null.
inline nlohmann::json valueOf(std::string_view text) {
  auto parsed = protocol::parseJsonText<nlohmann::json>(text, protocol::RepeatedKeys::Refuse);
  if (auto* value = std::get_if<nlohmann::json>(&parsed)) return std::move(*value);
  if (isUtf8(text)) return std::string(text);
  return nullptr;
}

// A record with every "@" replaced by the fuzzed value.
inline std::string splice(std::string_view record, std::string_view value) {
  std::string out;
  for (const char c : record) {
    if (c == '@') {
      out += value;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// nlohmann's reader takes a NUL byte outside a string for the end of the
// text, so it accepts a value followed by a NUL and anything at all. The
// host's own scanner refuses that trailing content; a NUL anywhere else is
// refused by both. This says what the library's verdict becomes under that
// one rule.
inline bool acceptedWithoutNulTail(bool library_accepts, std::string_view text) {
  return library_accepts && text.find('\0') == std::string_view::npos;
}

// Stops the run with a finding when a property does not hold.
inline void require(bool holds) {
  if (!holds) std::abort();
}

}  // namespace qb::fuzz
