#pragma once

// The `words` text of a transcript turn or aside: one text of integer pairs
// (gap from the previous word's end, length) in hundredths of a second,
// separated by single spaces. "50 40 10 25" is the words (0.5 s, 0.9 s) and
// (1.0 s, 1.25 s).

#include <string>
#include <string_view>
#include <vector>

namespace yolt {

// The start and end of one word, seconds from the start of the recording.
struct WordTiming {
  double start = 0;
  double end = 0;
  friend bool operator==(const WordTiming&, const WordTiming&) = default;
};

// Never fails: a text that is not such a list (an empty piece, a sign alone,
// another character, an odd count, a negative length, a sum beyond the
// signed 64-bit range) gives no words.
std::vector<WordTiming> parse_word_timings(std::string_view text);

namespace detail {
// parse_word_timings of a string's text read in place from a record's
// bytes: `first` just after its opening quote, `end` the bytes' end. For a
// text of such a list up to the closing quote (its bytes are then all
// digits, signs and spaces: no escape), sets `words` and gives the quote;
// otherwise nullptr, and the caller reads the string as any other.
const char* parse_quoted_word_timings(const char* first, const char* end, std::vector<WordTiming>& words);
}  // namespace detail

// Starts and ends are rounded to hundredths half away from zero (NaN as 0,
// beyond the 64-bit range the nearest bound). The text always reads back: an
// end before its start is taken as the start (length 0; the next gap counts
// from there), and gaps and lengths saturate where the reader's sums would
// leave the 64-bit range. No words give the empty text.
std::string format_word_timings(const std::vector<WordTiming>& words);
// The same text appended to `out`.
void append_word_timings(const std::vector<WordTiming>& words, std::string& out);

}  // namespace yolt
