// Number.prototype.toString's shortest digits, and the exact reading of
// decimal digits that both it and the JSON parser rely on.
#include "text/number_text.hpp"

#include <array>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "text/text.hpp"

namespace qb::engine::number_text {
namespace {

// The text of one number, collected in place: no allocation per number.
class Buffer {
 public:
  explicit Buffer(char* out) : out_(out) {}
  void push_back(char c) { out_[n_++] = c; }
  void append(const char* s, std::size_t len) {
    std::memcpy(out_ + n_, s, len);
    n_ += len;
  }
  void append(std::size_t count, char c) {
    std::memset(out_ + n_, c, count);
    n_ += count;
  }
  Buffer& operator+=(const char* s) {
    append(s, std::strlen(s));
    return *this;
  }
  std::size_t size() const { return n_; }

 private:
  char* out_;
  std::size_t n_ = 0;
};

template <class Out>
void appendInt(Out& out, std::int64_t v) {
  char buf[24];
  int n = 0;
  bool negative = v < 0;
  std::uint64_t u = negative ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  do {
    buf[n++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  if (negative) out.push_back('-');
  while (n > 0) out.push_back(buf[--n]);
}

}  // namespace

double readScientific(std::string_view digits, std::int64_t exponent) {
  std::string buf;
  buf.reserve(digits.size() + 24);
  buf.append(digits);
  buf.push_back('e');
  appendInt(buf, exponent);
  return std::strtod(buf.c_str(), nullptr);
}

namespace {

__extension__ typedef unsigned __int128 Wide;  // GCC and Clang, WebAssembly included

constexpr std::array<Wide, 55> kPow5 = [] {
  std::array<Wide, 55> p{};
  p[0] = 1;
  for (std::size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 5;
  return p;
}();

int bitLength(Wide v) {
  const auto high = static_cast<std::uint64_t>(v >> 64);
  return high != 0 ? 64 + std::bit_width(high) : std::bit_width(static_cast<std::uint64_t>(v));
}

// v × 2^b2 rounded to the nearest double, halves to even; `sticky` tells that
// the exact value lies a little above v × 2^b2. False outside the normal range.
bool roundToDouble(Wide v, int b2, bool sticky, double& out) {
  if (v == 0) return false;
  const int length = bitLength(v);
  int shift = 0;
  std::uint64_t keep = 0;
  if (length <= 53) {
    if (sticky) return false;
    keep = static_cast<std::uint64_t>(v);
  } else {
    shift = length - 53;
    keep = static_cast<std::uint64_t>(v >> shift);
    const Wide rest = v & ((Wide{1} << shift) - 1);
    const Wide half = Wide{1} << (shift - 1);
    if (rest > half || (rest == half && (sticky || (keep & 1) != 0))) {
      ++keep;
      if (keep == (std::uint64_t{1} << 53)) {
        keep >>= 1;
        ++shift;
      }
    }
  }
  int e = b2 + shift;
  while (keep < (std::uint64_t{1} << 52)) {
    keep <<= 1;
    --e;
  }
  const int biased = e + 52 + 1023;
  if (biased <= 0 || biased >= 2047) return false;
  const std::uint64_t bits = (static_cast<std::uint64_t>(biased) << 52) | (keep & ((std::uint64_t{1} << 52) - 1));
  std::memcpy(&out, &bits, sizeof out);
  return true;
}

}  // namespace

bool exactDecimalToDouble(std::uint64_t m, std::int64_t e10, double& out) {
  if (m == 0 || e10 > 27 || e10 < -27) return false;
  if (e10 >= 0) return roundToDouble(Wide{m} * kPow5[static_cast<std::size_t>(e10)], static_cast<int>(e10), false, out);
  // m / 10^j = (m × 2^s / 5^j) × 2^-(s + j), the quotient keeping 64 bits or more.
  const int j = static_cast<int>(-e10);
  const int s = 127 - bitLength(Wide{m});
  const Wide numerator = Wide{m} << s;
  const Wide five = kPow5[static_cast<std::size_t>(j)];
  return roundToDouble(numerator / five, -s - j, numerator % five != 0, out);
}

namespace {

// A decimal d1 d2 ... dk × 10^(n-k), the digits without leading zeros.
struct Decimal {
  std::array<char, 20> digits{};
  int count = 0;
  int n = 0;
};

// The k-digit decimal nearest to a normal x > 0, halves to even, computed
// exactly as x × 10^q = N / D in 128-bit integers. False when N or D would
// not fit; the C library then decides.
bool exactNearest(double x, int k, Decimal& out) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &x, sizeof bits);
  const int biased = static_cast<int>(bits >> 52);
  if (biased == 0) return false;
  const std::uint64_t m = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
  const int e = biased - 1075;  // x = m × 2^e
  std::uint64_t low = 1;
  for (int i = 1; i < k; ++i) low *= 10;
  const std::uint64_t high = low * 10;
  int n = ((biased - 1023) * 78913) / 262144 + 1;  // digits before the point, perhaps one off
  for (int attempt = 0; attempt < 4; ++attempt) {
    const int q = k - n;
    const int fives = q < 0 ? -q : q;
    if (fives >= static_cast<int>(kPow5.size())) return false;
    const int t = e + q;  // power of two left after 10^q = 5^q × 2^q
    Wide numerator = m, denominator = 1;
    if (q >= 0) {
      const Wide five = kPow5[static_cast<std::size_t>(q)];
      if (bitLength(five) + 53 > 126) return false;
      numerator *= five;
    } else {
      denominator = kPow5[static_cast<std::size_t>(-q)];
    }
    if (t >= 0) {
      if (bitLength(numerator) + t > 126) return false;
      numerator <<= t;
    } else {
      if (bitLength(denominator) - t > 126) return false;
      denominator <<= -t;
    }
    Wide digits = numerator / denominator;
    const Wide rest = numerator % denominator;
    if (2 * rest > denominator || (2 * rest == denominator && (digits & 1) != 0)) ++digits;
    if (digits >= high) {
      ++n;
      continue;
    }
    if (digits < low) {
      --n;
      continue;
    }
    auto v = static_cast<std::uint64_t>(digits);
    out.count = k;
    for (int i = k - 1; i >= 0; --i) {
      out.digits[static_cast<std::size_t>(i)] = static_cast<char>('0' + v % 10);
      v /= 10;
    }
    out.n = n;
    return true;
  }
  return false;
}

// The k-digit decimal nearest to x > 0, halves to even (as the C library
// rounds too).
Decimal nearestDecimal(double x, int k) {
  Decimal exact;
  if (exactNearest(x, k, exact)) return exact;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*e", k - 1, x);
  Decimal d;
  const char* p = buf;
  for (; *p != '\0' && *p != 'e'; ++p) {
    if (*p >= '0' && *p <= '9' && d.count < 20) d.digits[static_cast<std::size_t>(d.count++)] = *p;
  }
  const int e = *p == 'e' ? std::atoi(p + 1) : 0;
  d.n = e + 1;
  return d;
}

// Reads d back as a double would be read from its text.
double readBack(const Decimal& d) {
  const int e10 = d.n - d.count;
  std::uint64_t m = 0;
  for (int i = 0; i < d.count; ++i) m = m * 10 + static_cast<std::uint64_t>(d.digits[static_cast<std::size_t>(i)] - '0');
  if (m < (std::uint64_t{1} << 53) && e10 >= -22 && e10 <= 22) {
    // Both operands exact: one correctly rounded operation, as the parser does.
    const double dm = static_cast<double>(m);
    return e10 >= 0 ? dm * kPow10[static_cast<std::size_t>(e10)] : dm / kPow10[static_cast<std::size_t>(-e10)];
  }
  double exact = 0;
  if (exactDecimalToDouble(m, e10, exact)) return exact;
  return readScientific(std::string_view(d.digits.data(), static_cast<std::size_t>(d.count)), e10);
}

bool readsBackAs(const Decimal& d, double x) { return readBack(d) == x; }

// The next k-digit decimal above d.
Decimal nextUp(Decimal d) {
  int i = d.count - 1;
  while (i >= 0 && d.digits[static_cast<std::size_t>(i)] == '9') d.digits[static_cast<std::size_t>(i--)] = '0';
  if (i >= 0) {
    ++d.digits[static_cast<std::size_t>(i)];
  } else {
    d.digits[0] = '1';
    for (int j = 1; j < d.count; ++j) d.digits[static_cast<std::size_t>(j)] = '0';
    ++d.n;
  }
  return d;
}

// At an exact power of two the doubles below are twice as dense as above, so
// the nearest decimal may miss while the next one up still reads back.
bool atBinadeStart(double x) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &x, sizeof bits);
  return (bits & ((std::uint64_t{1} << 52) - 1)) == 0 && (bits >> 52) > 1;
}

bool shortestWith(double x, int k, Decimal& out) {
  Decimal d = nearestDecimal(x, k);
  if (readsBackAs(d, x)) {
    out = d;
    return true;
  }
  if (atBinadeStart(x)) {
    d = nextUp(d);
    if (readsBackAs(d, x)) {
      out = d;
      return true;
    }
  }
  return false;
}

void dropTrailingZeros(Decimal& d) {
  while (d.count > 1 && d.digits[static_cast<std::size_t>(d.count - 1)] == '0') --d.count;
}

// Subnormals: if k digits read back, k + 1 do as well, so bisect.
Decimal shortestSubnormal(double x) {
  Decimal best = nearestDecimal(x, 17);
  int lo = 1, hi = 17;
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    Decimal candidate;
    if (shortestWith(x, mid, candidate)) {
      best = candidate;
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  dropTrailingZeros(best);
  return best;
}

// The k-digit decimal nearest to x, derived from the 17-digit one: x lies
// within half a 17-digit step of it, so both round alike unless the dropped
// digits are exactly a half; that case is worked out on its own.
Decimal nearestFrom17(double x, const Decimal& d17, int k) {
  const auto at = [&](int i) { return d17.digits[static_cast<std::size_t>(i)]; };
  bool restZero = true;
  for (int i = k + 1; i < d17.count; ++i) restZero = restZero && at(i) == '0';
  if (at(k) == '5' && restZero) return nearestDecimal(x, k);
  Decimal d = d17;
  d.count = k;
  return at(k) >= '5' ? nextUp(d) : d;
}

// Between normal doubles, 15-digit decimals lie more than 4.5 ulp apart: a
// decimal of at most 15 digits that reads back is the only one, and it is the
// nearest 15-digit decimal. For x of about 1e-7 to 1e37 one scaled operation
// finds it: if M × 10^-shift reads back, M lies within 0.2 of x × 10^shift.
// False leaves x to the general path.
bool shortestUpTo15(double x, Decimal& out) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &x, sizeof bits);
  const int e2 = static_cast<int>(bits >> 52) - 1023;
  // Decimal digits before the point, perhaps one off; corrected below.
  int n = (e2 * 78913) / 262144 + 1;  // 78913 / 2^18 is log10(2) from below
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int shift = 15 - n;
    if (shift > 22 || shift < -22) return false;
    const double p = kPow10[static_cast<std::size_t>(shift < 0 ? -shift : shift)];
    const double y = shift >= 0 ? x * p : x / p;
    if (y >= 1e15) {
      ++n;
      continue;
    }
    if (y < 99999999999999.5) {
      --n;
      continue;
    }
    const auto m = static_cast<std::uint64_t>(y + 0.5);  // y < 2^50: the sum is exact
    const double dm = static_cast<double>(m);
    if ((shift >= 0 ? dm / p : dm * p) != x) return false;
    Decimal d;
    std::uint64_t v = m;
    d.count = 0;
    for (std::uint64_t q = v; q != 0; q /= 10) ++d.count;
    for (int i = d.count - 1; i >= 0; --i) {
      d.digits[static_cast<std::size_t>(i)] = static_cast<char>('0' + v % 10);
      v /= 10;
    }
    d.n = d.count - shift;
    dropTrailingZeros(d);
    out = d;
    return true;
  }
  return false;
}

// Shortest digits that read back to x > 0, nearest to x among those: the
// nearest 15-digit decimal when it reads back (see above), else the nearest
// 16-digit one (or the next above it at a power of two) when that does, else
// the nearest 17-digit one, which always does.
Decimal shortestDecimal(double x) {
  if (x < 2.2250738585072014e-308) return shortestSubnormal(x);
  Decimal fast;
  if (shortestUpTo15(x, fast)) return fast;
  const Decimal d17 = nearestDecimal(x, 17);
  Decimal d = nearestFrom17(x, d17, 15);
  if (readsBackAs(d, x)) {
    dropTrailingZeros(d);
    return d;
  }
  d = nearestFrom17(x, d17, 16);
  if (readsBackAs(d, x)) return d;
  if (atBinadeStart(x)) {
    d = nextUp(d);
    if (readsBackAs(d, x)) return d;
  }
  return d17;
}

template <class Out>
void appendNumberTo(Out& out, double x) {
  if (x != x) {
    out += "NaN";
    return;
  }
  if (x == 0) {
    out.push_back('0');
    return;
  }
  if (x < 0) {
    out.push_back('-');
    x = -x;
  }
  if (x - x != 0) {
    out += "Infinity";
    return;
  }
  if (x < 9007199254740992.0 && text::floorExact(x) == x) {
    appendInt(out, static_cast<std::int64_t>(x));
    return;
  }
  const Decimal d = shortestDecimal(x);
  const int k = d.count, n = d.n;
  const char* digits = d.digits.data();
  if (k <= n && n <= 21) {
    out.append(digits, static_cast<std::size_t>(k));
    out.append(static_cast<std::size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    out.append(digits, static_cast<std::size_t>(n));
    out.push_back('.');
    out.append(digits + n, static_cast<std::size_t>(k - n));
  } else if (-6 < n && n <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-n), '0');
    out.append(digits, static_cast<std::size_t>(k));
  } else {
    out.push_back(digits[0]);
    if (k > 1) {
      out.push_back('.');
      out.append(digits + 1, static_cast<std::size_t>(k - 1));
    }
    out.push_back('e');
    out.push_back(n - 1 < 0 ? '-' : '+');
    appendInt(out, n - 1 < 0 ? 1 - n : n - 1);
  }
}


}  // namespace

std::size_t format(double x, char* out) noexcept {
  Buffer buffer(out);
  appendNumberTo(buffer, x);
  return buffer.size();
}

}  // namespace qb::engine::number_text
