#pragma once
// Reading bytes as UTF-8 the way browsers do: each maximal ill-formed
// subpart (an overlong form, a surrogate, a value past U+10FFFF, a cut or
// stray byte) counts as one U+FFFD. The host and the asset packer share it.
#include <cstddef>
#include <string>
#include <string_view>

namespace qb::runtime {

// Appends `bytes` to `out` with every ill-formed subpart replaced; true when
// nothing was replaced.
bool appendUtf8Lossy(std::string_view bytes, std::string& out);

std::string utf8Lossy(std::string_view bytes);

// Well-formed throughout.
bool isValidUtf8(std::string_view bytes);

// The length of the well-formed sequence that begins `bytes`, or 0 when
// it is ill-formed, cut short or empty.
std::size_t wellFormedPrefix(std::string_view bytes);

// The scalar value starting at `at` in well-formed text; `at` moves past it.
char32_t nextScalar(std::string_view text, std::size_t& at);

}  // namespace qb::runtime
