#pragma once

// The text rules of the notes parser: a bracketed clock time after an item,
// entries that say nothing, accent folding for comparisons, bold and bracket
// wrappers, and finding a quote in the call's transcript. Pure functions on
// any bytes; none fails. "Trim" means Unicode White_Space at both ends;
// positions are bytes of UTF-8 and every cut falls on a character boundary.
// The quotation-mark trim is `trim_quotes` of notes.hpp.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace yolt::notes {

struct TimedText {
  std::string text;
  std::optional<double> at;  // seconds into the call
  friend bool operator==(const TimedText&, const TimedText&) = default;
};

// The trimmed text without its last bracket group that reads as a clock
// time, and that time; the trimmed text and no time when none reads. A
// group may stand inside an unclosed "[" of the text ("See [note [1:23]").
TimedText split_item_time(std::string_view text);

// m:ss or h:mm:ss (the first part without upper limit), as seconds.
std::optional<double> parse_clock_time(std::string_view text);

// Empty, "-", "none", "n/a", "néant" and the like, trailing full stops and
// case aside.
bool is_empty_marker(std::string_view text);

// The accented Latin-1 letters (and Œ œ) as lower-case ASCII; every other
// character, ASCII upper case included, as it is.
std::string fold_for_match(std::string_view text);

// The trimmed text, unwrapped from one "**" pair that holds no other "**".
std::string_view strip_bold_wrap(std::string_view text);

// The trimmed text, unwrapped from one [ ] pair that holds no bracket.
std::string_view strip_bracket_wrap(std::string_view text);

// Every "**", then every "__" removed; trimmed.
std::string strip_bold_markers(std::string_view text);

// Folded, lower-cased, split at every character that is neither alphabetic
// nor numeric; no empty words.
std::vector<std::string> match_words(std::string_view text);

// A quote longer than this many words is compared on its first ones only,
// so one check costs at most this many times the transcript's words.
inline constexpr std::size_t kQuoteWordsCompared = 48;

// True when at least 60 % of the quote's words appear, in order, within some
// three consecutive lines of the transcript.
bool quote_in_transcript(std::string_view quote, std::string_view transcript);

}  // namespace yolt::notes
