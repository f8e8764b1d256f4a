#include "yolt/core/turns/words.hpp"

#include <fmt/format.h>

#include <algorithm>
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
  // The text always reads back: each word's length is at least 0 (its end
  // never before its start), and gaps and lengths are saturated so that the
  // reader's sums stay in range. The positions are those the reader will
  // rebuild, so a later word keeps its start whatever came before it.
  std::string out;
  out.reserve(words.size() * 6);
  constexpr __int128 kMost = std::numeric_limits<i64>::max();
  constexpr __int128 kLeast = std::numeric_limits<i64>::min();
  i64 previous_end = 0;
  bool first = true;
  for (const WordTiming& word : words) {
    const i64 s = hundredths(word.start);
    const i64 e = hundredths(word.end);
    const i64 gap = first ? s : static_cast<i64>(std::clamp<__int128>(__int128{s} - previous_end, kLeast, kMost));
    const i64 start = first ? s : previous_end + gap;  // in range: the gap was clamped against it
    const i64 length = static_cast<i64>(std::clamp<__int128>(__int128{e} - start, 0, std::min(kMost, kMost - start)));
    if (!first) out.push_back(' ');
    out += fmt::format_int(gap).c_str();
    out.push_back(' ');
    out += fmt::format_int(length).c_str();
    previous_end = start + length;
    first = false;
  }
  return out;
}

}  // namespace yolt
