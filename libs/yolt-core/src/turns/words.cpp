#include "yolt/core/turns/words.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include "yolt/foundation/ascii_digits.hpp"

namespace yolt {
namespace {

using i64 = std::int64_t;

// Where the text stops: at `end`, or (`Quoted`, the text read in place
// from a record's bytes, `end` the document's) at its closing quote.
template <bool Quoted>
inline bool piece_ends(const char* q, const char* end) {
  if constexpr (Quoted) {
    return q < end && (*q == ' ' || *q == '"');
  } else {
    return q == end || *q == ' ';
  }
}

template <bool Quoted>
inline bool at_stop(const char* p, const char* end) {
  if constexpr (Quoted) {
    return *p == '"';  // p < end: a piece ended here
  } else {
    return p == end;
  }
}

// The piece at p, up to the next space or the stop: an optional sign and
// one or more ASCII digits, within range. Moves p past it.
template <bool Quoted>
inline bool parse_piece(const char*& p, const char* end, i64& out) {
  // The usual piece, a few digits without a sign, byte by byte: the
  // pieces are too short for the word-wide scan to pay.
  {
    std::uint64_t value = 0;
    const char* q = p;
    for (; q < end && q - p < 18; ++q) {
      const auto digit = static_cast<unsigned>(static_cast<unsigned char>(*q) - '0');
      if (digit > 9) break;
      value = value * 10 + digit;
    }
    if (q > p && q - p < 18 && piece_ends<Quoted>(q, end)) {
      out = static_cast<i64>(value);
      p = q;
      return true;
    }
  }
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  const char* digits = p;
  p += detail::digit_run(p, end);
  if (p == digits || !piece_ends<Quoted>(p, end)) return false;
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

// As parse_piece for the usual piece, one to seven digits and a space, in
// one load: its length costs no branch. Any other piece is parse_piece's.
template <bool Quoted>
inline bool next_piece(const char*& p, const char* end, i64& out) {
  if constexpr (detail::kSwarDigits) {
    if (end - p >= 8) {
      const std::uint64_t x = detail::load8(p);
      constexpr std::uint64_t kHigh = 0xF0F0F0F0F0F0F0F0ULL, kThrees = 0x3030303030303030ULL;
      const std::uint64_t other = ((x & kHigh) ^ kThrees) | (((x + 0x0606060606060606ULL) & kHigh) ^ kThrees);
      const auto count = static_cast<unsigned>(std::countr_zero(other)) / 8;  // 8 when all are digits
      if (count > 0 && count < 8 && (p[count] == ' ' || (Quoted && p[count] == '"'))) {
        // The digits as the low bytes; what follows is shifted out.
        out = static_cast<i64>(detail::fold8((x - kThrees) << (8 * (8 - count))));
        p += count;
        return true;
      }
    }
  }
  return parse_piece<Quoted>(p, end, out);
}

// Hundredths of a second, rounded half away from zero and saturated.
i64 hundredths(double seconds) {
  const double x = std::round(seconds * 100);
  if (std::isnan(x)) return 0;
  if (x >= 9223372036854775808.0) return std::numeric_limits<i64>::max();
  if (x < -9223372036854775808.0) return std::numeric_limits<i64>::min();
  return static_cast<i64>(x);
}

// A word from its start and end in hundredths, written in place.
inline void store_word(WordTiming* at, i64 start, i64 end) {
#if defined(__SSE2__) || defined(_M_X64)
  // Both divisions in one instruction (each lane rounds as the scalar
  // one), stored as the word's start and end.
  _mm_storeu_pd(&at->start,
                _mm_div_pd(_mm_set_pd(static_cast<double>(end), static_cast<double>(start)), _mm_set1_pd(100)));
#else
  *at = {static_cast<double>(start) / 100, static_cast<double>(end) / 100};
#endif
}

// Words are gathered on the stack first, so that the usual list is
// allocated once at its size; a longer one grows as it goes. Raw storage,
// so that no word is set twice (first to zero): the struct is two doubles,
// written in place. The count is the caller's own variable, which stays in
// a register: stores into raw bytes may alias any member.
struct GatheredWords {
  static_assert(std::is_aggregate_v<WordTiming> && sizeof(WordTiming) == 2 * sizeof(double));
  static constexpr std::size_t kMost = 256;
  alignas(WordTiming) std::byte storage[kMost * sizeof(WordTiming)];
  WordTiming* at(std::size_t i) { return reinterpret_cast<WordTiming*>(storage) + i; }
};

// The first `count` gathered words onto the end of `words`, in one copy.
void keep_gathered(GatheredWords& gathered, std::size_t count, std::vector<WordTiming>& words) {
  if (words.capacity() - words.size() < count) words.reserve(std::max(words.size() + count, 2 * words.capacity()));
  words.insert(words.end(), gathered.at(0), gathered.at(count));
}

// The pairs from p to the stop into `words`; false, with p anywhere, for a
// text that is not such a list.
template <bool Quoted>
bool gather_word_timings(const char*& p, const char* const end, std::vector<WordTiming>& words) {
  // One pass over the pieces in pairs.
  GatheredWords gathered;
  std::size_t count = 0;
  i64 word_end = 0;
  for (bool first = true;; first = false) {
    i64 gap = 0, length = 0;
    // gap, one space, length; then the stop or one space before the next.
    if (!next_piece<Quoted>(p, end, gap) || at_stop<Quoted>(p, end)) return false;
    ++p;
    if (!next_piece<Quoted>(p, end, length) || length < 0) return false;
    i64 start = gap;
    if (!first && __builtin_add_overflow(word_end, gap, &start)) return false;
    if (__builtin_add_overflow(start, length, &word_end)) return false;
    store_word(gathered.at(count), start, word_end);
    if (++count == GatheredWords::kMost) {
      keep_gathered(gathered, count, words);
      count = 0;
    }
    if (at_stop<Quoted>(p, end)) {
      keep_gathered(gathered, count, words);
      return true;
    }
    ++p;
  }
}

#if defined(__SSE2__) || defined(_M_X64)
// Which of the 64 bytes at `b` are digits, spaces and quotes.
struct ByteKinds {
  std::uint64_t digits = 0, spaces = 0, quotes = 0;
};

inline ByteKinds kinds_of_64(const char* b) {
  ByteKinds kinds;
  for (int k = 0; k < 4; ++k) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 16 * k));
    // Digits are 0..9 after the subtraction; unsigned x <= 9 is max(x, 9) == 9.
    const __m128i digit =
        _mm_cmpeq_epi8(_mm_max_epu8(_mm_sub_epi8(x, _mm_set1_epi8('0')), _mm_set1_epi8(9)), _mm_set1_epi8(9));
    const auto at = [k](__m128i flags) {
      return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(flags))) << (16 * k);
    };
    kinds.digits |= at(digit);
    kinds.spaces |= at(_mm_cmpeq_epi8(x, _mm_set1_epi8(' ')));
    kinds.quotes |= at(_mm_cmpeq_epi8(x, _mm_set1_epi8('"')));
  }
  return kinds;
}

// The usual quoted list, 64 bytes at a time: only digits and single spaces
// up to the closing quote, pieces of one to seven digits, an even number of
// them, and at least 72 bytes between each block and `end`. The pieces'
// places come from the block's masks, so each piece's value is worked out
// apart from the others rather than after the one before it is found. The
// quote, or null for anything else, which gather_word_timings then reads
// from the start: what is taken here reads the same there.
const char* gather_in_blocks(const char* first, const char* const end, std::vector<WordTiming>& words) {
  GatheredWords gathered;
  std::size_t count = 0;
  i64 word_end = 0, gap = 0;
  bool first_word = true, have_gap = false;
  for (const char* b = first;;) {
    if (end - b < 64 + 8) return nullptr;
    const ByteKinds kinds = kinds_of_64(b);
    const std::uint64_t stop = kinds.quotes & (~kinds.quotes + 1);  // the lowest quote's bit, if any
    const std::uint64_t text = stop != 0 ? stop - 1 : ~std::uint64_t{0};
    // Each block starts at a piece; no byte but digits and spaces, no two
    // spaces together.
    if ((kinds.digits & 1) == 0 || ((kinds.digits | kinds.spaces) & text) != text ||
        (kinds.spaces & (kinds.spaces >> 1) & text) != 0) {
      return nullptr;
    }
    std::uint64_t starts = kinds.digits & ~(kinds.digits << 1) & text;
    std::uint64_t ends = kinds.digits & ~(kinds.digits >> 1) & text;
    const char* next = nullptr;
    if (stop != 0) {
      if ((kinds.digits & (stop >> 1)) == 0) return nullptr;  // a space before the quote
    } else {
      // The last piece may go on past the block: the next block starts at it.
      const auto last = static_cast<unsigned>(63 - std::countl_zero(starts));
      if (last == 0) return nullptr;
      starts &= (std::uint64_t{1} << last) - 1;
      ends &= (std::uint64_t{1} << last) - 1;
      next = b + last;
    }
    for (; starts != 0; starts &= starts - 1, ends &= ends - 1) {
      const auto from = static_cast<unsigned>(std::countr_zero(starts));
      const auto digits = static_cast<unsigned>(std::countr_zero(ends)) + 1 - from;
      if (digits > 7) return nullptr;
      // The digits as the low bytes; what follows is shifted out.
      const auto value =
          static_cast<i64>(detail::fold8((detail::load8(b + from) - 0x3030303030303030ULL) << (8 * (8 - digits))));
      if (!have_gap) {
        gap = value;
        have_gap = true;
        continue;
      }
      // Sums of pieces under 10^7 can't leave the range: that would take
      // more pieces than memory holds.
      const i64 start = first_word ? gap : word_end + gap;
      word_end = start + value;
      store_word(gathered.at(count), start, word_end);
      if (++count == GatheredWords::kMost) {
        keep_gathered(gathered, count, words);
        count = 0;
      }
      first_word = false;
      have_gap = false;
    }
    if (stop != 0) {
      if (have_gap) return nullptr;  // an odd count
      keep_gathered(gathered, count, words);
      return b + std::countr_zero(stop);
    }
    b = next;
  }
}
#endif

}  // namespace

std::vector<WordTiming> parse_word_timings(std::string_view text) {
  // Nothing is kept once the text proves invalid.
  std::vector<WordTiming> words;
  const char* p = text.data();
  if (!gather_word_timings<false>(p, p + text.size(), words)) return {};
  return words;
}

namespace detail {

const char* parse_quoted_word_timings(const char* first, const char* end, std::vector<WordTiming>& words) {
  std::vector<WordTiming> read;
#if defined(__SSE2__) || defined(_M_X64)
  if (const char* quote = gather_in_blocks(first, end, read)) {
    words = std::move(read);
    return quote;
  }
  read.clear();
#endif
  if (!gather_word_timings<true>(first, end, read)) return nullptr;
  words = std::move(read);
  return first;
}

}  // namespace detail

std::string format_word_timings(const std::vector<WordTiming>& words) {
  std::string out;
  out.reserve(words.size() * 6);
  append_word_timings(words, out);
  return out;
}

void append_word_timings(const std::vector<WordTiming>& words, std::string& out) {
  // The text always reads back: each word's length is at least 0 (its end
  // never before its start), and gaps and lengths are saturated so that the
  // reader's sums stay in range. The positions are those the reader will
  // rebuild, so a later word keeps its start whatever came before it.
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
    const fmt::format_int gap_text(gap), length_text(length);
    out.append(gap_text.data(), gap_text.size());
    out.push_back(' ');
    out.append(length_text.data(), length_text.size());
    previous_end = start + length;
    first = false;
  }
}

}  // namespace yolt
