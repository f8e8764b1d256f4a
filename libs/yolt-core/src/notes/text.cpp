/*
 * Reads and compares the small pieces of text that notes are made of: bracketed clock times, words
 * that mean "nothing", bold and bracket wraps, and quotes that should occur in a transcript.
 * Comparisons first fold accented Latin letters to ASCII and then lower the case, so "Néant" and
 * "neant" are equal. Quote matching builds on that: both texts are cut into words, words become
 * small ids, and ids are compared in order. Nothing is kept between calls. Functions that return a
 * view point into their input, which must outlive the result.
 */
#include "yolt/core/notes/text.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_map>

#include "notes/support.hpp"
#include "yolt/foundation/unicode.hpp"

namespace yolt::notes {
namespace {

using detail::trim_space;

// The ASCII replacement of U+00C0..U+00FF, or none.
constexpr std::array<const char*, 64> kLatin1Folds = [] {
  // Slots that are not set stay null, and fold_for_match then copies the character unchanged.
  std::array<const char*, 64> t{};
  const auto set = [&](unsigned first, unsigned last, const char* to) {
    for (unsigned cp = first; cp <= last; ++cp) t[cp - 0xC0] = to;
  };
  // Upper and lower case have the same layout 0x20 apart, and both fold to lower-case letters:
  // U+00C9 and U+00E9 share offset 0x09 and give "e". U+00FF is set on its own because the slot at
  // the same offset in the upper half is U+00DF, which has no fold here.
  for (unsigned base : {0xC0u, 0xE0u}) {
    set(base + 0x00, base + 0x05, "a");
    set(base + 0x06, base + 0x06, "ae");
    set(base + 0x07, base + 0x07, "c");
    set(base + 0x08, base + 0x0B, "e");
    set(base + 0x0C, base + 0x0F, "i");
    set(base + 0x11, base + 0x11, "n");
    set(base + 0x12, base + 0x16, "o");
    set(base + 0x19, base + 0x1C, "u");
    set(base + 0x1D, base + 0x1D, "y");
  }
  set(0xFF, 0xFF, "y");
  return t;
}();

// Digits only, of any length, into `value` without overflow.
bool read_whole(std::string_view digits, std::uint64_t& value) {
  if (digits.empty()) return false;
  value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Tested before the multiplication, as unsigned arithmetic would wrap silently. On failure
    // `value` holds a partial number that callers must not use.
    if (value > (UINT64_MAX - d) / 10) return false;
    value = value * 10 + d;
  }
  return true;
}

// A later part of a clock time: exactly two bytes, two digits or "+" and one.
std::optional<unsigned> two_digit_part(std::string_view part) {
  if (part.size() != 2 || !detail::is_ascii_digit(static_cast<unsigned char>(part[1]))) return std::nullopt;
  if (part[0] == '+') return static_cast<unsigned>(part[1] - '0');
  if (!detail::is_ascii_digit(static_cast<unsigned char>(part[0]))) return std::nullopt;
  return static_cast<unsigned>((part[0] - '0') * 10 + (part[1] - '0'));
}

// Works in place in one pass, with the write position never ahead of the read position. Text
// joined by a removal is not looked at again, so "***" without "**" leaves "*". `what` must not be
// empty, or the loop would not advance.
void remove_all(std::string& text, std::string_view what) {
  std::size_t out = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (text.compare(i, what.size(), what) == 0) {
      i += what.size();
    } else {
      text[out++] = text[i++];
    }
  }
  text.resize(out);
}

// The words of a text that are among the quote's, as the quote's word ids;
// the others can never be part of a common subsequence.
void quote_word_ids(std::string_view line, const std::unordered_map<std::string, std::uint8_t>& ids,
                    std::vector<std::uint8_t>& out) {
  out.clear();
  for (const std::string& word : match_words(line)) {
    if (auto it = ids.find(word); it != ids.end()) out.push_back(it->second);
  }
}

// Length of the longest common subsequence, with one row instead of a full table. After each
// window word, row[j] is the best length for the first j quote words. Quote 0 1 2 against window 0
// 2 gives 2. The caller lends `row` so that its memory is reused.
std::size_t common_subsequence(const std::vector<std::uint8_t>& quote, const std::vector<std::uint8_t>& window,
                               std::vector<std::size_t>& row) {
  row.assign(quote.size() + 1, 0);
  for (std::uint8_t w : window) {
    std::size_t diagonal = 0;  // row[j - 1] of the previous window word
    for (std::size_t j = 1; j <= quote.size(); ++j) {
      // Saved before row[j] is overwritten, because the next column needs the old value as its
      // diagonal.
      const std::size_t above = row[j];
      row[j] = quote[j - 1] == w ? diagonal + 1 : std::max(row[j], row[j - 1]);
      diagonal = above;
    }
  }
  return row.back();
}

}  // namespace

// Splits a time tag off an item's text. "Ship it [see notes] [12:30]" gives the text "Ship it [see
// notes]" and 750 seconds. Without a tag the trimmed text comes back with no time.
TimedText split_item_time(std::string_view text) {
  const std::string_view s = trim_space(text);
  std::optional<double> at;
  std::size_t open = 0;
  std::size_t close = 0;
  // Every "[" is tried with the first "]" after it, also one that stands
  // inside a group that is no time: the editor writes an item's tag after
  // its text, and a "[" of the text itself must not hide the tag. A group
  // holding a "[" never reads as a time, so only the last "[" before each
  // "]" is tried.
  std::size_t last_open = std::string_view::npos;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '[') {
      last_open = i;
    } else if (s[i] == ']' && last_open != std::string_view::npos) {
      if (auto t = parse_clock_time(s.substr(last_open + 1, i - last_open - 1))) {
        // A later time overwrites an earlier one, so the last tag counts and the earlier ones stay
        // in the text.
        at = t;
        open = last_open;
        close = i;
      }
      // The bracket is used up, so a further "]" without a new "[" is ignored and no stretch is
      // parsed twice.
      last_open = std::string_view::npos;
    }
  }
  if (!at) return {std::string(s), std::nullopt};

  const std::string_view head = trim_space(s.substr(0, open));
  const std::string_view tail = trim_space(s.substr(close + 1));
  std::string joined(head);
  // The halves are joined with a space unless the second starts with closing punctuation: "Ship
  // [1:05], then test" becomes "Ship, then test".
  if (!head.empty() && !tail.empty() && std::string_view(",.:;)]").find(tail.front()) == std::string_view::npos) {
    joined += ' ';
  }
  joined += tail;
  // A tag inside another pair leaves that pair empty: "Ship it ([1:05])" joins to "Ship it ()",
  // and the loops below cut it to "Ship it".
  std::string_view r = trim_space(joined);
  while (r.ends_with("()")) r.remove_suffix(2);
  while (r.ends_with("[]")) r.remove_suffix(2);
  return {std::string(trim_space(r)), at};
}

// Accepts minutes and seconds or hours, minutes and seconds, and returns seconds: "1:02:03" gives
// 3723. The first part has no upper limit beyond 64 bits, so "90:00" gives 5400; the later parts
// stop at 59.
std::optional<double> parse_clock_time(std::string_view text) {
  std::string_view s = trim_space(text);
  std::array<std::string_view, 3> parts;
  std::size_t count = 0;
  for (;;) {
    // Reached with three parts already stored, so a fourth one makes the text no time and never
    // writes past the array.
    if (count == parts.size()) return std::nullopt;
    const std::size_t colon = s.find(':');
    parts[count++] = s.substr(0, colon);
    if (colon == std::string_view::npos) break;
    s.remove_prefix(colon + 1);
  }
  if (count < 2) return std::nullopt;

  std::string_view first = parts[0];
  if (first.starts_with('+')) first.remove_prefix(1);
  std::uint64_t lead = 0;
  if (!read_whole(first, lead)) return std::nullopt;
  std::array<unsigned, 2> later{};
  for (std::size_t i = 1; i < count; ++i) {
    const auto v = two_digit_part(parts[i]);
    if (!v || *v > 59) return std::nullopt;
    later[i - 1] = *v;
  }
  if (count == 2) return static_cast<double>(lead) * 60.0 + later[0];
  return static_cast<double>(lead) * 3600.0 + later[0] * 60.0 + later[1];
}

// True for texts that stand for "nothing", whatever their case, accents or full stops at the end:
// "N/A." and "Néant" both match. The empty text is in the table, so "..." matches too.
bool is_empty_marker(std::string_view text) {
  std::string_view s = trim_space(text);
  while (s.ends_with('.')) s.remove_suffix(1);
  // No lower-case mapping shrinks a character below a third of its bytes,
  // and the longest marker has 7: longer texts need no folding.
  if (s.size() > 3 * 7) return false;
  const std::string key = unicode::lower_case(fold_for_match(s));
  static constexpr std::array<std::string_view, 12> kMarkers = {"",     "-",    "no",    "n/a",   "non",    "none",
                                                                "null", "rien", "aucun", "neant", "aucune", "nothing"};
  return std::find(kMarkers.begin(), kMarkers.end(), key) != kMarkers.end();
}

// Works on UTF-8 bytes: 0xC3 with a continuation byte covers U+00C0 to U+00FF, the range of the
// table. Other bytes are copied, ill-formed ones too. Folded letters come out in lower case but
// plain ASCII keeps its case, so callers that compare must lower the result.
std::string fold_for_match(std::string_view text) {
  std::string out;
  // Enough for the whole result, since a two-byte letter folds to one or two bytes.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (b == 0xC3 && next >= 0x80 && next <= 0xBF) {
        if (const char* to = kLatin1Folds[next - 0x80]) {
          out += to;
          ++i;
          continue;
        }
      } else if (b == 0xC5 && (next == 0x92 || next == 0x93)) {  // Œ œ
        out += "oe";
        ++i;
        continue;
      }
    }
    out += static_cast<char>(b);
  }
  return out;
}

std::string_view strip_bold_wrap(std::string_view text) {
  const std::string_view s = trim_space(text);
  // Four bytes are needed so that the same asterisks don't serve as both opening and closing
  // marker, as they would in "***".
  if (s.size() >= 4 && s.starts_with("**") && s.ends_with("**")) {
    const std::string_view inner = s.substr(2, s.size() - 4);
    // Markers inside mean that the outer ones are no single wrap: "**a** and **b**" stays whole.
    if (inner.find("**") == std::string_view::npos) return trim_space(inner);
  }
  return s;
}

std::string_view strip_bracket_wrap(std::string_view text) {
  const std::string_view s = trim_space(text);
  if (s.size() >= 2 && s.front() == '[' && s.back() == ']') {
    const std::string_view inner = s.substr(1, s.size() - 2);
    if (inner.find_first_of("[]") == std::string_view::npos) return trim_space(inner);
  }
  return s;
}

std::string strip_bold_markers(std::string_view text) {
  std::string s(text);
  remove_all(s, "**");
  remove_all(s, "__");
  return std::string(trim_space(s));
}

// Words are runs of alphanumeric characters, folded and in lower case; anything else separates
// them. "L'équipe, ok" gives "l", "equipe" and "ok".
std::vector<std::string> match_words(std::string_view text) {
  const std::string lower = unicode::lower_case(fold_for_match(text));
  std::vector<std::string> words;
  std::size_t start = 0;
  for (std::size_t i = 0; i < lower.size();) {
    const unicode::Decoded d = unicode::decode(lower, i);
    if (!detail::is_alphanumeric(d.cp)) {
      if (i > start) words.emplace_back(lower, start, i - start);
      start = i + d.length;
    }
    i += d.length;
  }
  if (lower.size() > start) words.emplace_back(lower, start, lower.size() - start);
  return words;
}

// True when at least three fifths of the compared quote words occur in the same order within three
// transcript lines in a row. This tolerates small changes of wording. A quote without words is
// never found.
bool quote_in_transcript(std::string_view quote, std::string_view transcript) {
  std::vector<std::string> words = match_words(quote);
  if (words.empty()) return false;
  if (words.size() > kQuoteWordsCompared) words.resize(kQuoteWordsCompared);

  static_assert(kQuoteWordsCompared <= 256, "word ids are bytes");
  std::unordered_map<std::string, std::uint8_t> ids;
  std::vector<std::uint8_t> quote_ids;
  for (const std::string& w : words) {
    // A repeated word gets the id it already has. The size is read before the insertion, so new
    // ids count up from 0 and even 256 different words fit a byte.
    quote_ids.push_back(ids.emplace(w, static_cast<std::uint8_t>(ids.size())).first->second);
  }

  // The transcript is turned into ids once, because each line takes part in up to three windows.
  std::vector<std::vector<std::uint8_t>> lines;
  std::vector<std::uint8_t> line_ids;
  for (std::size_t pos = 0; pos < transcript.size();) {
    const std::size_t feed = transcript.find('\n', pos);
    const bool fed = feed != std::string_view::npos;
    std::string_view line = transcript.substr(pos, fed ? feed - pos : std::string_view::npos);
    if (fed && line.ends_with('\r')) line.remove_suffix(1);
    const std::size_t next = fed ? feed + 1 : transcript.size();
    quote_word_ids(line, ids, line_ids);
    lines.push_back(line_ids);
    pos = next;
  }

  std::vector<std::uint8_t> window;
  std::vector<std::size_t> row;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    window.clear();
    // Windows overlap by two lines, so a quote that runs across a line break is still found. Near
    // the end they hold fewer lines.
    for (std::size_t k = i; k < std::min(i + 3, lines.size()); ++k) {
      window.insert(window.end(), lines[k].begin(), lines[k].end());
    }
    // A common subsequence can't be longer than the window, so short windows are skipped before
    // the costly comparison. Both tests are in whole numbers: a quote of 4 words needs 3, as 5 * 3
    // = 15 reaches 12 and 5 * 2 = 10 does not.
    if (5 * window.size() < 3 * quote_ids.size()) continue;
    if (5 * common_subsequence(quote_ids, window, row) >= 3 * quote_ids.size()) return true;
  }
  return false;
}

}  // namespace yolt::notes
