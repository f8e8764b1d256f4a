#include "yolt/core/turns/words.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "ascii_digits.hpp"

namespace yolt {
namespace {

using i64 = std::int64_t;

// The piece at p, up to the next space or `end`: an optional sign and one
// or more ASCII digits, within range. Moves p past it.
inline bool parse_piece(const char*& p, const char* end, i64& out) {
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  const char* digits = p;
  p += detail::digit_run(p, end);
  if (p == digits || (p < end && *p != ' ')) return false;
  if (p - digits > 19) {
    // Beyond 19 digits only leading zeros can keep it in range.
    while (digits < p && *digits == '0') ++digits;
    if (p - digits > 19) return false;
  }
  const std::uint64_t value = detail::digits_value(digits, end, static_cast<std::size_t>(p - digits));
  constexpr std::uint64_t kMaxMagnitude = std::uint64_t{1} << 63;
  if (negative) {
    if (value > kMaxMagnitude) return false;
    out = value == kMaxMagnitude ? std::numeric_limits<i64>::min() : -static_cast<i64>(value);
  } else {
    if (value >= kMaxMagnitude) return false;
    out = static_cast<i64>(value);
  }
  return true;
}

// Hundredths of a second, rounded half away from zero and saturated.
i64 hundredths(double seconds) {
  const double x = std::round(seconds * 100);
  if (std::isnan(x)) return 0;
  if (x >= 9223372036854775808.0) return std::numeric_limits<i64>::max();
  if (x < -9223372036854775808.0) return std::numeric_limits<i64>::min();
  return static_cast<i64>(x);
}

void append_number(__int128 v, std::string& out) {
  if (v >= std::numeric_limits<i64>::min() && v <= std::numeric_limits<i64>::max()) {
    out += fmt::format_int(static_cast<i64>(v)).c_str();
    return;
  }
  // A gap between saturated bounds: written whole, so that the reader
  // refuses it rather than reading a wrapped value.
  const bool negative = v < 0;
  unsigned __int128 m = negative ? static_cast<unsigned __int128>(-(v + 1)) + 1 : static_cast<unsigned __int128>(v);
  char digits[48];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + static_cast<int>(m % 10));
    m /= 10;
  } while (m != 0);
  if (negative) out.push_back('-');
  while (n > 0) out.push_back(digits[--n]);
}

}  // namespace

std::vector<WordTiming> parse_word_timings(std::string_view text) {
  // One pass over the pieces in pairs; the words made so far are dropped as
  // soon as the text proves invalid.
  std::vector<WordTiming> words;
  words.reserve(text.size() / 6 + 1);
  const char* p = text.data();
  const char* const end = p + text.size();
  i64 word_end = 0;
  for (bool first = true;; first = false) {
    i64 gap = 0, length = 0;
    // gap, one space, length; then the end or one space before the next.
    if (!parse_piece(p, end, gap) || p == end) return {};
    ++p;
    if (!parse_piece(p, end, length) || length < 0) return {};
    i64 start = gap;
    if (!first && __builtin_add_overflow(word_end, gap, &start)) return {};
    if (__builtin_add_overflow(start, length, &word_end)) return {};
    words.push_back({static_cast<double>(start) / 100, static_cast<double>(word_end) / 100});
    if (p == end) return words;
    ++p;
  }
}

std::string format_word_timings(const std::vector<WordTiming>& words) {
  std::string out;
  out.reserve(words.size() * 6);
  i64 previous_end = 0;
  bool first = true;
  for (const WordTiming& word : words) {
    const i64 s = hundredths(word.start);
    const i64 e = hundredths(word.end);
    if (!first) out.push_back(' ');
    append_number(first ? static_cast<__int128>(s) : static_cast<__int128>(s) - previous_end, out);
    out.push_back(' ');
    append_number(static_cast<__int128>(e) - s, out);
    previous_end = e;
    first = false;
  }
  return out;
}

}  // namespace yolt
