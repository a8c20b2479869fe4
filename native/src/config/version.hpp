// Semantic versions: "MAJOR.MINOR.PATCH", an optional "-pre-release" and an
// optional "+build" part.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qb::config {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;  // empty: none
  std::string build;        // empty: none
  bool operator==(const Version&) const = default;
};

// The same split without copying, usable in constant expressions (the
// program's own version is checked at compile time).
struct VersionView {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string_view pre_release;
  std::string_view build;
};

namespace detail {

constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }

constexpr bool isIdentifierChar(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Digits only, no leading zero, no overflow.
constexpr std::optional<std::uint64_t> number(std::string_view text) {
  if (text.empty() || (text.size() > 1 && text.front() == '0')) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (!isDigit(c)) return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Dot-separated, non-empty identifiers of [0-9A-Za-z-]; numeric identifiers of
// a pre-release have no leading zero, those of build metadata may.
constexpr bool identifiers(std::string_view text, bool numeric_without_leading_zero) {
  if (text.empty()) return false;
  for (;;) {
    const std::size_t dot = text.find('.');
    const std::string_view part = text.substr(0, dot);
    if (part.empty()) return false;
    bool all_digits = true;
    for (const char c : part) {
      if (!isIdentifierChar(c)) return false;
      all_digits = all_digits && isDigit(c);
    }
    if (numeric_without_leading_zero && all_digits && part.size() > 1 && part.front() == '0') return false;
    if (dot == std::string_view::npos) return true;
    text.remove_prefix(dot + 1);
  }
}

}  // namespace detail

constexpr std::optional<VersionView> scanVersion(std::string_view text) {
  std::string_view build;
  if (const std::size_t plus = text.find('+'); plus != std::string_view::npos) {
    build = text.substr(plus + 1);
    if (!detail::identifiers(build, false)) return std::nullopt;
    text = text.substr(0, plus);
  }
  std::string_view pre;
  if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
    pre = text.substr(dash + 1);
    if (!detail::identifiers(pre, true)) return std::nullopt;
    text = text.substr(0, dash);
  }
  const std::size_t first = text.find('.');
  if (first == std::string_view::npos) return std::nullopt;
  const std::size_t second = text.find('.', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const auto major = detail::number(text.substr(0, first));
  const auto minor = detail::number(text.substr(first + 1, second - first - 1));
  const auto patch = detail::number(text.substr(second + 1));  // a third dot fails here
  if (!major || !minor || !patch) return std::nullopt;
  return VersionView{*major, *minor, *patch, pre, build};
}

// nullopt for anything that is not exactly a semantic version (no spaces,
// no "v" prefix, no missing or extra parts).
std::optional<Version> parseVersion(std::string_view text);

}  // namespace qb::config
