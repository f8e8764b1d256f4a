/*
 * Folds short interjections into the turn they interrupt: when others say at most two words in
 * total and the voice soon resumes, its two turns become one and the others' turns become its
 * asides. Positions and timings both count the pieces of text between U+0020 characters, so an
 * aside's `at` and the joined timings hold only while texts are joined with exactly one space. A
 * list in which some turn already has asides comes back unchanged.
 */
#include "yolt/core/turns/asides.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "yolt/foundation/unicode.hpp"

namespace yolt {
namespace {

constexpr std::size_t kMostFoldedWords = 2;
constexpr double kLongestInterjection = 1.2;  // seconds, first start to last end
constexpr double kLongestPause = 3.0;         // seconds until the voice resumes

// Runs of characters without the White_Space property.
std::size_t word_count(std::string_view text) {
  std::size_t count = 0;
  bool in_word = false;
  for (std::size_t pos = 0; pos < text.size();) {
    const unicode::Decoded d = unicode::decode(text, pos);
    pos += d.length;
    const bool space = unicode::is_white_space(d.cp);
    if (!space && !in_word) ++count;
    in_word = !space;
  }
  return count;
}

std::size_t space_count(std::string_view text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), ' '));
}

// The cheap form of word_byte_spans(...).has_value().
bool timings_match(const Turn& turn) { return !turn.words.empty() && space_count(turn.text) + 1 == turn.words.size(); }

Aside as_aside(Turn&& turn, std::uint64_t at) {
  Aside aside;
  aside.at = at;
  aside.end = turn.end;
  aside.speaker = std::move(turn.speaker);
  aside.start = turn.start;
  aside.text = std::move(turn.text);
  aside.words = std::move(turn.words);
  return aside;
}

}  // namespace

std::optional<std::vector<std::pair<std::size_t, std::size_t>>> word_byte_spans(std::string_view text,
                                                                                std::size_t timings) {
  // Neighbouring spaces enclose an empty piece, which needs a timing too: "a  b" with two spaces
  // takes three timings and gives (0,1), (2,2) and (3,4).
  if (timings == 0 || space_count(text) + 1 != timings) return std::nullopt;
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  spans.reserve(timings);
  std::size_t start = 0;
  for (;;) {
    const std::size_t space = text.find(' ', start);
    if (space == std::string_view::npos) {
      spans.emplace_back(start, text.size());
      return spans;
    }
    spans.emplace_back(start, space);
    start = space + 1;
  }
}

std::vector<Turn> derive_asides(std::vector<Turn> turns) {
  // Past this check no turn holds asides, so turning one into an aside or joining two can ignore
  // that field without losing anything.
  for (const Turn& turn : turns) {
    if (!turn.asides.empty()) return turns;
  }
  std::vector<Turn> result;
  result.reserve(turns.size());
  std::size_t next = 0;  // the first turn not yet taken
  while (next < turns.size()) {
    Turn host = std::move(turns[next]);
    ++next;
    // After a join the longer host is tried again from the turn that follows, so one turn can
    // absorb several interruptions in a row.
    for (;;) {
      // Scan up to the voice's next turn, giving up past two words.
      std::size_t words = 0;
      double first_start = std::numeric_limits<double>::infinity();
      double last_end = -std::numeric_limits<double>::infinity();
      std::size_t resumes = next;
      bool found = false;
      for (; resumes < turns.size(); ++resumes) {
        const Turn& other = turns[resumes];
        if (other.speaker == host.speaker) {
          found = true;
          break;
        }
        words += word_count(other.text);
        if (words > kMostFoldedWords) break;
        // fmin/fmax pass over a NaN.
        first_start = std::fmin(first_start, other.start);
        last_end = std::fmax(last_end, other.end);
      }
      if (!found || resumes == next) break;
      // Written so that a NaN fails each test.
      if (!(last_end - first_start <= kLongestInterjection)) break;
      if (!(turns[resumes].start - host.end < kLongestPause)) break;

      // For the host text "so we" this gives 2, the index that the first piece of the resuming
      // turn takes once it is joined.
      const std::uint64_t at = space_count(host.text) + 1;
      for (std::size_t k = next; k < resumes; ++k) host.asides.push_back(as_aside(std::move(turns[k]), at));

      Turn& joined = turns[resumes];
      // One joining space makes the piece counts add up: 3 and 2 timings fit the 5 pieces of the
      // joined text. If either side doesn't match, the timings are dropped, and later joins into
      // this host leave them empty.
      if (timings_match(host) && timings_match(joined)) {
        host.words.insert(host.words.end(), joined.words.begin(), joined.words.end());
      } else {
        host.words.clear();
      }
      host.text += ' ';
      host.text += joined.text;
      host.end = std::fmax(host.end, joined.end);
      next = resumes + 1;
    }
    result.push_back(std::move(host));
  }
  return result;
}

std::vector<Turn> turns_with_asides(std::vector<Turn> turns) { return derive_asides(std::move(turns)); }

}  // namespace yolt
