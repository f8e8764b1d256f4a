#pragma once

// Runs of ASCII digits found and converted eight bytes at a time, so that
// the length of a run costs no mispredicted branch. Only whole words inside
// [p, end) are read; shorter tails go byte by byte.

#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace yolt::detail {

inline constexpr bool kSwarDigits = std::endian::native == std::endian::little;

inline std::uint64_t load8(const char* p) {
  std::uint64_t x = 0;
  std::memcpy(&x, p, 8);
  return x;
}

// The number of digits at p. A byte is a digit when its high nibble is 3
// and adding 6 keeps it so; a carry out of a byte can only start at a
// non-digit, so the lowest flagged byte is exact.
inline std::size_t digit_run(const char* p, const char* end) {
  const char* q = p;
  if constexpr (kSwarDigits) {
    constexpr std::uint64_t kHigh = 0xF0F0F0F0F0F0F0F0ULL, kThrees = 0x3030303030303030ULL;
    while (end - q >= 8) {
      const std::uint64_t x = load8(q);
      const std::uint64_t other = ((x & kHigh) ^ kThrees) | (((x + 0x0606060606060606ULL) & kHigh) ^ kThrees);
      if (other != 0) return static_cast<std::size_t>(q - p) + static_cast<std::size_t>(std::countr_zero(other)) / 8;
      q += 8;
    }
  }
  while (q < end && static_cast<unsigned char>(*q - '0') < 10) ++q;
  return static_cast<std::size_t>(q - p);
}

// Eight digit values (0..9, the first in the low byte) as one number: each
// step folds neighbouring pairs.
inline std::uint64_t fold8(std::uint64_t x) {
  x = (x * 10 + (x >> 8)) & 0x00FF00FF00FF00FFULL;
  x = (x * 100 + (x >> 16)) & 0x0000FFFF0000FFFFULL;
  return (x * 10000 + (x >> 32)) & 0x00000000FFFFFFFFULL;
}

inline constexpr std::uint64_t kPow10[] = {1ULL,
                                           10ULL,
                                           100ULL,
                                           1000ULL,
                                           10000ULL,
                                           100000ULL,
                                           1000000ULL,
                                           10000000ULL,
                                           100000000ULL,
                                           1000000000ULL,
                                           10000000000ULL,
                                           100000000000ULL,
                                           1000000000000ULL,
                                           10000000000000ULL,
                                           100000000000000ULL,
                                           1000000000000000ULL,
                                           10000000000000000ULL,
                                           100000000000000000ULL,
                                           1000000000000000000ULL,
                                           10000000000000000000ULL};

// The value of the `count` digits at p (at most 19, all before end).
[[gnu::always_inline]] inline std::uint64_t digits_value(const char* p, const char* end, std::size_t count) {
  assert(count <= 19 && count <= static_cast<std::size_t>(end - p));
  std::uint64_t value = 0;
  if constexpr (kSwarDigits) {
    for (; count >= 8; count -= 8, p += 8) value = value * 100000000ULL + fold8(load8(p) - 0x3030303030303030ULL);
    if (count > 0 && end - p >= 8) {
      // The digits are the low bytes; what follows them is shifted out and
      // zeros come in as leading zeros. Subtracting can only borrow upward,
      // out of the bytes after the digits.
      const std::uint64_t x = (load8(p) - 0x3030303030303030ULL) << (8 * (8 - count));
      return value * kPow10[count] + fold8(x);
    }
  }
  for (; count > 0; --count, ++p) value = value * 10 + static_cast<std::uint64_t>(*p - '0');
  return value;
}

}  // namespace yolt::detail
