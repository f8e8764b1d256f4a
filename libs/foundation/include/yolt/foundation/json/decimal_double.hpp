#pragma once

// A decimal m * 10^exponent (m below 2^64, so up to 19 significant digits)
// rounded to the nearest double, ties to even, in integer arithmetic:
// - exponent in [0, 27]: m * 5^exponent is an exact 128-bit product, so the
//   rounding is exact and the power of two only moves the exponent;
// - exponent in [-27, -1]: m / 5^k is taken as m times a 128-bit reciprocal
//   of 5^k rounded down. The product falls short of the true quotient by
//   less than two units of its 128th bit, so the rounding it gives is the
//   true one unless the dropped bits sit at or just below halfway; then,
//   and outside these exponents, the answer is "don't know" and the caller
//   takes the slow path.
// Within these exponents no value overflows or is subnormal.

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace yolt::detail {

__extension__ typedef unsigned __int128 Uint128;

inline constexpr int kExactDecimalExponent = 27;  // 5^27 < 2^63

inline constexpr auto kPow5 = [] {
  std::array<std::uint64_t, kExactDecimalExponent + 1> p{};
  p[0] = 1;
  for (std::size_t k = 1; k < p.size(); ++k) p[k] = p[k - 1] * 5;
  return p;
}();

// floor(2^(127 + bit_width(5^k)) / 5^k), which lies in [2^127, 2^128).
inline constexpr auto kReciprocalPow5 = [] {
  std::array<Uint128, kExactDecimalExponent + 1> r{};
  for (std::size_t k = 1; k < r.size(); ++k) {
    const std::uint64_t d = kPow5[k];
    const int top = 127 + std::bit_width(d);
    Uint128 rest = 0, quotient = 0;
    for (int bit = top; bit >= 0; --bit) {  // long division of 2^top by d
      rest = rest * 2 + (bit == top ? 1 : 0);
      if (rest >= d) {
        rest -= d;
        quotient |= Uint128{1} << bit;  // bit < 128: the quotient fits
      }
    }
    r[k] = quotient;
  }
  return r;
}();

// M in [2^52, 2^53] times 2^binary_exponent, for a normal double. Adding
// the fraction lets M = 2^53 carry into the exponent, with no branch.
inline double compose_double(std::uint64_t mantissa, int binary_exponent) {
  const auto biased = static_cast<std::uint64_t>(binary_exponent + 52 + 1023);
  return std::bit_cast<double>((biased << 52) + (mantissa - (std::uint64_t{1} << 52)));
}

inline bool decimal_to_double_exact(std::uint64_t m, int exponent, double& out) {
  if (m == 0) {
    out = 0;
    return true;
  }
  if (exponent >= 0) {
    if (exponent > kExactDecimalExponent) return false;
    const Uint128 x = Uint128{m} * kPow5[static_cast<std::size_t>(exponent)];
    const auto high = static_cast<std::uint64_t>(x >> 64);
    const int shift = high != 0 ? std::countl_zero(high) : 64 + std::countl_zero(static_cast<std::uint64_t>(x));
    const Uint128 normal = x << shift;  // top bit at 127
    const auto hi = static_cast<std::uint64_t>(normal >> 64);
    const auto lo = static_cast<std::uint64_t>(normal);
    std::uint64_t mantissa = hi >> 11;
    const std::uint64_t rest = hi & 0x7FF;
    // Bitwise, not branches: the rounding direction is random.
    mantissa += static_cast<std::uint64_t>((rest > 0x400) | ((rest == 0x400) & ((lo != 0) | ((mantissa & 1) != 0))));
    out = compose_double(mantissa, 75 - shift + exponent);
    return true;
  }
  const int k = -exponent;
  if (k > kExactDecimalExponent) return false;
  const int c = std::countl_zero(m);
  const std::uint64_t mn = m << c;
  const Uint128 r = kReciprocalPow5[static_cast<std::size_t>(k)];
  const Uint128 low_part = Uint128{mn} * static_cast<std::uint64_t>(r);
  const Uint128 high_part = Uint128{mn} * static_cast<std::uint64_t>(r >> 64);
  // The 192-bit product p2:p1:p0, at least 2^190.
  const auto p0 = static_cast<std::uint64_t>(low_part);
  const Uint128 upper = high_part + static_cast<std::uint64_t>(low_part >> 64);
  std::uint64_t p2 = static_cast<std::uint64_t>(upper >> 64);
  std::uint64_t p1 = static_cast<std::uint64_t>(upper);
  // Its top bit to bit 191, without a branch: which way it goes is random.
  const std::uint64_t s = 1 - (p2 >> 63);
  p2 = p2 << s | ((p1 >> 63) & s);
  p1 = p1 << s | ((p0 >> 63) & s);
  std::uint64_t mantissa = p2 >> 11;
  const std::uint64_t rest = p2 & 0x7FF;
  // At or just below halfway the shortfall could decide: don't know.
  if ((rest == 0x400 && p1 == 0) || (rest == 0x3FF && p1 >= ~std::uint64_t{0} - 1)) return false;
  mantissa += rest >> 10;  // at or above halfway: up
  const int top = 127 + std::bit_width(kPow5[static_cast<std::size_t>(k)]);
  out = compose_double(mantissa, 139 - static_cast<int>(s) - c - top - k);
  return true;
}

}  // namespace yolt::detail
