#pragma once
// ECMAScript number text for the JSON reader and writer: the shortest digits
// Number.prototype.toString prints, and the correctly rounded reading of
// decimal digits that printing and parsing share.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qb::engine::number_text {

// The powers of ten a double holds exactly.
inline constexpr std::array<double, 23> kPow10 = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                  1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Reads "<digits>e<exponent>" with the C library, which rounds correctly;
// the text has no radix character, so the locale does not matter.
double readScientific(std::string_view digits, std::int64_t exponent);

// m × 10^e10 correctly rounded, exactly in 128-bit integers, for m > 0 and
// |e10| <= 27. False when out of that reach; the C library then reads it.
bool exactDecimalToDouble(std::uint64_t m, std::int64_t e10, double& out);

// The longest text format writes ("-0.00000" and 17 digits).
inline constexpr std::size_t kMaxLength = 32;

// Writes x as Number.prototype.toString does ("NaN", "Infinity" and
// "-Infinity" included) to out, which holds kMaxLength characters; returns
// the length.
std::size_t format(double x, char* out) noexcept;

}  // namespace qb::engine::number_text
