#pragma once
// Menu text as the platform layer takes it ("&" before the mnemonic letter,
// "&&" for a literal ampersand) turned into GTK's form ("_" before the
// mnemonic, "__" for a literal underscore), and back.
#include <string>
#include <string_view>

namespace qb::platform {

inline std::string gtkMnemonicText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '_') {
      out += "__";
    } else if (c == '&') {
      if (i + 1 < text.size() && text[i + 1] == '&') {
        out += '&';
        ++i;
      } else if (i + 1 < text.size()) {
        out += '_';
      }
      // A lone "&" at the end marks nothing and is dropped.
    } else {
      out += c;
    }
  }
  return out;
}

// GTK's form read back as menu text: what GTK's own translations hold
// ("_Копировать") becomes "&Копировать".
inline std::string menuTextFromGtk(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '_') {
      if (i + 1 < text.size() && text[i + 1] == '_') {
        out += '_';
        ++i;
      } else {
        out += '&';
      }
    } else if (c == '&') {
      out += "&&";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace qb::platform
