#include <algorithm>
#include <array>

#include "assets/assets.hpp"

namespace qb::assets {
namespace {

struct ExtensionType {
  std::string_view extension;
  std::string_view type;
};

// Fonts and manuals keep the types their signatures have always given them.
constexpr std::array kExtensionTypes{
    ExtensionType{"bin", "application/octet-stream"},
    ExtensionType{"css", "text/css"},
    ExtensionType{"csv", "text/csv"},
    ExtensionType{"html", "text/html"},
    ExtensionType{"ico", "image/vnd.microsoft.icon"},
    ExtensionType{"js", "text/javascript"},
    ExtensionType{"json", "application/json"},
    ExtensionType{"jsonld", "application/ld+json"},
    ExtensionType{"less", "text/css"},
    ExtensionType{"mjs", "text/javascript"},
    ExtensionType{"mp4", "video/mp4"},
    ExtensionType{"pdf", "application/pdf"},
    ExtensionType{"rtf", "application/rtf"},
    ExtensionType{"sass", "text/css"},
    ExtensionType{"styl", "text/css"},
    ExtensionType{"svg", "image/svg+xml"},
    ExtensionType{"ttf", "application/font-sfnt"},
    ExtensionType{"txt", "text/plain"},
    ExtensionType{"wasm", "application/wasm"},
    ExtensionType{"woff2", "application/font-woff"},
};

// A byte signature at the start of the answer; '?' in the mask marks a byte
// that may be anything.
struct Signature {
  std::string_view pattern;
  std::string_view mask;  // empty: every byte must match
  std::string_view type;
};

using namespace std::string_view_literals;

// Binary formats first, text formats last, so that a binary file whose bytes
// happen to start like text is not taken for it.
constexpr std::array kSignatures{
    Signature{"\0asm"sv, ""sv, "application/wasm"sv},
    Signature{"\x89PNG\r\n\x1A\n"sv, ""sv, "image/png"sv},
    Signature{"\xFF\xD8\xFF"sv, ""sv, "image/jpeg"sv},
    Signature{"GIF87a"sv, ""sv, "image/gif"sv},
    Signature{"GIF89a"sv, ""sv, "image/gif"sv},
    Signature{"RIFF....WEBPVP"sv, "xxxx????xxxxxx"sv, "image/webp"sv},
    Signature{"\0\0\1\0"sv, ""sv, "image/vnd.microsoft.icon"sv},
    Signature{"\0\1\0\0"sv, ""sv, "application/font-sfnt"sv},
    Signature{"OTTO"sv, ""sv, "application/font-sfnt"sv},
    Signature{"wOFF"sv, ""sv, "application/font-woff"sv},
    Signature{"wOF2"sv, ""sv, "application/font-woff"sv},
    Signature{"PK\3\4"sv, ""sv, "application/zip"sv},
    Signature{"\x1F\x8B\x08"sv, ""sv, "application/gzip"sv},
    Signature{"%PDF-"sv, ""sv, "application/pdf"sv},
};

// Tags that mark a text as HTML when one of them opens it.
constexpr std::array kHtmlOpenings{
    "<!DOCTYPE HTML"sv, "<HTML"sv, "<HEAD"sv, "<SCRIPT"sv, "<IFRAME"sv, "<H1"sv,
    "<DIV"sv,           "<FONT"sv, "<TABLE"sv, "<A"sv,     "<STYLE"sv,  "<TITLE"sv,
    "<B"sv,             "<BODY"sv, "<BR"sv,   "<P"sv,     "<!--"sv,
};

bool matches(std::span<const std::uint8_t> bytes, const Signature& signature) {
  if (bytes.size() < signature.pattern.size()) return false;
  for (std::size_t i = 0; i < signature.pattern.size(); ++i) {
    if (!signature.mask.empty() && signature.mask[i] == '?') continue;
    if (bytes[i] != static_cast<std::uint8_t>(signature.pattern[i])) return false;
  }
  return true;
}

bool isHtmlSpace(std::uint8_t c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

std::uint8_t upper(std::uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<std::uint8_t>(c - 32) : c; }

std::span<const std::uint8_t> withoutLeadingSpace(std::span<const std::uint8_t> bytes) {
  std::size_t start = 0;
  while (start < bytes.size() && isHtmlSpace(bytes[start])) ++start;
  return bytes.subspan(start);
}

bool opensWith(std::span<const std::uint8_t> text, std::string_view tag) {
  if (text.size() <= tag.size()) return false;  // the tag must be followed by one more byte
  for (std::size_t i = 0; i < tag.size(); ++i) {
    if (upper(text[i]) != static_cast<std::uint8_t>(tag[i])) return false;
  }
  const std::uint8_t after = text[tag.size()];
  return after == ' ' || after == '>';
}

bool looksLikeHtml(std::span<const std::uint8_t> bytes) {
  const auto text = withoutLeadingSpace(bytes);
  return std::any_of(kHtmlOpenings.begin(), kHtmlOpenings.end(),
                     [&](std::string_view tag) { return opensWith(text, tag); });
}

bool looksLikeXml(std::span<const std::uint8_t> bytes) {
  constexpr std::string_view kXml = "<?xml";
  const auto text = withoutLeadingSpace(bytes);
  return text.size() >= kXml.size() && std::equal(kXml.begin(), kXml.end(), text.begin());
}

}  // namespace

std::optional<std::string_view> mediaTypeForExtension(std::string_view requested_name) {
  const std::size_t segment = requested_name.rfind('/');
  const std::string_view last =
      segment == std::string_view::npos ? requested_name : requested_name.substr(segment + 1);
  const std::size_t dot = last.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string_view extension = last.substr(dot + 1);
  for (const auto& known : kExtensionTypes) {
    if (known.extension == extension) return known.type;
  }
  return std::nullopt;
}

std::optional<std::string_view> sniffMediaType(std::span<const std::uint8_t> bytes) {
  for (const auto& signature : kSignatures) {
    if (matches(bytes, signature)) return signature.type;
  }
  if (looksLikeHtml(bytes)) return "text/html";
  if (looksLikeXml(bytes)) return "text/xml";
  return std::nullopt;
}

std::string_view mediaTypeFor(std::string_view requested_name, std::span<const std::uint8_t> bytes) {
  if (const auto by_extension = mediaTypeForExtension(requested_name)) return *by_extension;
  if (const auto sniffed = sniffMediaType(bytes)) return *sniffed;
  return "application/octet-stream";
}

}  // namespace qb::assets
