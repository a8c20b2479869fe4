/*
 * Builds a default file name out of suggested text, and makes a chosen path carry a required
 * extension. The name goes through a fixed order of steps: repair the UTF-8, cut and trim, drop
 * one suffix, replace and fold characters, fit the byte budget, and lastly fall back to a given
 * stem. The path check changes a path only by appending to it, and asks the file system once
 * whether the longer name is taken. Neither keeps state between calls.
 */
#include "files/safe_names.hpp"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "runtime/utf8.hpp"

namespace qb::files {
namespace {

using Code = protocol::ErrorCode;

constexpr std::size_t kSuggestedCharacters = 400;
constexpr std::size_t kNameCharacters = 120;
constexpr std::size_t kNameBytes = 255;  // NAME_MAX

bool isUnicodeSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The white space that becomes one space inside a name.
bool isFoldedSpace(char32_t c) {
  // Narrower than the trimming set: tabs, line breaks and U+0085 are missing here, so inside a
  // name they count as forbidden and become "_", while at the ends they are trimmed.
  return c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

bool isForbidden(char32_t c) {
  constexpr std::u32string_view kForbidden = U"<>:/\\|?*\"";
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || kForbidden.find(c) != std::u32string_view::npos;
}

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char asciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Only `text` is lowered, so `suffix` must already be lower case or it cannot match.
bool endsWithAsciiBlind(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  const std::string_view end = text.substr(text.size() - suffix.size());
  return std::equal(end.begin(), end.end(), suffix.begin(), [](char a, char b) { return asciiLower(a) == b; });
}

void trimDotsAndSpaces(std::string& name) {
  const std::size_t first = name.find_first_not_of(". ");
  if (first == std::string::npos) {
    name.clear();
    return;
  }
  // The tail goes first: erasing the front would shift the offsets that were just found.
  name.erase(name.find_last_not_of(". ") + 1);
  name.erase(0, first);
}

// Expects an upper-case stem. COM1 to COM9 and LPT1 to LPT9 match; COM0 and COM10 do not.
bool isReservedStem(std::string_view stem) {
  constexpr std::array<std::string_view, 4> kNames = {"CON", "PRN", "AUX", "NUL"};
  if (std::find(kNames.begin(), kNames.end(), stem) != kNames.end()) return true;
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '1' && stem[3] <= '9';
}

// The final component and the folder before it, as path parsers split them
// (trailing slashes and "." components skipped); none for "..", "" or "/".
struct Split {
  // Keeps its trailing slash, so folder + name is a path again; empty for a bare name.
  std::string folder;
  std::string name;
};
std::optional<Split> splitFinal(std::string_view path) {
  // "/a/b/./" loses its last slash, then its "." component, and the next round splits "/a/b" into
  // "/a/" and "b". A lone "." leaves an empty path and ends the loop without a result.
  while (!path.empty()) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::string_view folder = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
    if (last == ".") {
      path = folder;
      if (path == "/") return std::nullopt;
      continue;
    }
    if (last.empty() || last == "..") return std::nullopt;
    return Split{std::string(folder), std::string(last)};
  }
  return std::nullopt;
}

}  // namespace

std::string sanitizeFileName(std::string_view suggested, std::string_view extension, std::string_view fallback_stem) {
  std::string valid;
  runtime::appendUtf8Lossy(suggested, valid);
  std::string_view text(valid);

  // The first 400 characters, white space trimmed at both ends.
  std::vector<std::pair<std::size_t, char32_t>> scalars;  // (offset, value)
  std::size_t limit = 0;  // where the kept characters end
  for (std::size_t at = 0; at < text.size() && scalars.size() < kSuggestedCharacters;) {
    const std::size_t start = at;
    scalars.emplace_back(start, runtime::nextScalar(text, at));
    limit = at;
  }
  std::size_t begin = 0;
  std::size_t end = scalars.size();
  while (begin < end && isUnicodeSpace(scalars[begin].second)) ++begin;
  while (end > begin && isUnicodeSpace(scalars[end - 1].second)) --end;
  const std::size_t from = begin < end ? scalars[begin].first : 0;
  // The end is the offset of the first trimmed character, or `limit` when nothing was trimmed at
  // the back.
  const std::size_t to = begin < end ? (end < scalars.size() ? scalars[end].first : limit) : 0;
  std::string trimmed(text.substr(from, to - from));

  // One known suffix, the first that matches. The suffixes are ASCII, so
  // the comparison can look at the bytes of the trimmed text.
  const std::string own = "." + std::string(extension);
  // At most one suffix goes: with "json", "a.json.json" becomes "a.json" here and gets its
  // extension back at the end.
  for (const std::string_view suffix : {std::string_view(own), std::string_view(".json"), std::string_view(".quillabrandt")}) {
    if (endsWithAsciiBlind(trimmed, suffix)) {
      trimmed.erase(trimmed.size() - suffix.size());
      break;
    }
  }

  std::string name;
  // Counts characters written, not read, so a collapsed run of spaces costs one of the 120.
  std::size_t written = 0;
  bool last_space = false;
  for (std::size_t at = 0; at < trimmed.size() && written < kNameCharacters;) {
    const std::size_t start = at;
    const char32_t c = runtime::nextScalar(trimmed, at);
    if (isForbidden(c)) {
      name += '_';
      last_space = false;
    } else if (isFoldedSpace(c)) {
      if (written == 0 || last_space) continue;
      name += ' ';
      last_space = true;
    } else {
      name.append(trimmed, start, at - start);
      last_space = false;
    }
    ++written;
  }
  trimDotsAndSpaces(name);

  // The whole name with its extension must fit in one folder entry.
  const std::size_t budget = kNameBytes > own.size() ? kNameBytes - own.size() : 0;
  // 120 characters can still be too long in bytes: with ".json" the budget is 250, so a name of
  // 120 three-byte characters is cut to 83 of them, 249 bytes.
  if (name.size() > budget) {
    std::size_t keep = 0;
    for (std::size_t at = 0; at < name.size();) {
      runtime::nextScalar(name, at);
      if (at > budget) break;
      // Moves only past whole characters, so the cut never splits a UTF-8 sequence. The cut may
      // leave a dot or space at the end, hence the second trim.
      keep = at;
    }
    name.erase(keep);
    trimDotsAndSpaces(name);
  }

  // Device names count up to the first dot, so "con.backup" is reserved too.
  std::string stem = name.substr(0, name.find('.'));
  std::transform(stem.begin(), stem.end(), stem.begin(), asciiUpper);
  const bool underscores = name.find_first_not_of('_') == std::string::npos;
  if (name.empty() || underscores || isReservedStem(stem)) name = std::string(fallback_stem);
  return name + own;
}

std::variant<WriteTarget, FileError> ensureExtension(storage::FsOps& ops, const std::string& path, std::string_view extension) {
  // A path without an extension never equals the required one, which must be given in lower case:
  // "B.JSON" passes unchanged for "json".
  if (pathExtensionLower(path) == extension) return WriteTarget{path, false};
  const auto split = splitFinal(path);
  if (!split) return FileError{Code::InvalidName, nullptr, ""};
  // "notes.txt" becomes "notes.txt.json". Trailing slashes and "." components are dropped on the
  // way, so the result can differ from the chosen text by more than the suffix.
  WriteTarget target{split->folder + split->name + "." + std::string(extension), true};
  storage::FileStat info;
  // A dangling link has the name too. A name that cannot be looked at is
  // left to the write, which never replaces anything under it.
  if (ops.statAt(AT_FDCWD, target.path, info) == 0) {
    return FileError{Code::InvalidExtension, {{"existingAppendedName", true}}, ""};
  }
  return target;
}

}  // namespace qb::files
