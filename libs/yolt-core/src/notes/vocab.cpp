/*
 * Learns vocabulary from a user's edit by comparing the old and new text. Both texts are cut into
 * trimmed lines, the changed lines are paired, and each pair yields at most one phrase: the words
 * left between a common start and a common end. That phrase must then pass tests on length,
 * letters, capitals, digits and likeness to what it replaced. Lines and words are views into the
 * caller's texts, so those must outlive the whole pass; the learned phrases are returned as owned
 * strings.
 */
#include "yolt/core/notes/vocab.hpp"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "notes/support.hpp"
#include "yolt/foundation/unicode.hpp"

namespace yolt::notes {
namespace {

using detail::trim_space;

constexpr std::array<std::string_view, 96> kStopwords = {
    // English
    "a", "an", "and", "are", "as", "at", "be", "but", "by", "for", "from", "had", "has", "have", "he", "her", "his",
    "in", "is", "it", "its", "of", "on", "or", "our", "she", "that", "the", "their", "them", "they", "this", "to",
    "was", "we", "were", "will", "with", "you", "your",
    // French
    "au", "aux", "avec", "ce", "ces", "cette", "dans", "de", "des", "donc", "du", "elle", "elles", "en", "est", "et",
    "il", "ils", "je", "la", "le", "les", "leur", "leurs", "mais", "me", "mon", "ne", "nos", "notre", "nous", "on",
    "ou", "par", "pas", "plus", "pour", "que", "qui", "sa", "se", "ses", "son", "sont", "sur", "ta", "te", "tes", "ton",
    "tout", "tu", "un", "une", "vos", "votre", "vous"};

// These are stripped from the two ends of a word and kept inside it, so "(e-mail)," becomes
// "e-mail". '#', '+', '/' and '@' are left out on purpose of the result: "C++," still yields
// "C++".
bool is_edge(char32_t cp) {
  switch (cp) {
    case '!':
    case '"':
    case '\'':
    case '(':
    case ')':
    case '*':
    case ',':
    case '-':
    case '.':
    case ':':
    case ';':
    case '?':
    case '[':
    case ']':
    case '_':
    case '`':
    case 0x00AB:
    case 0x00BB:
    case 0x2019:
    case 0x201C:
    case 0x201D:
    case 0x2022: return true;
    default: return false;
  }
}

// A symbol marks a word as unusual in the same way a digit does. '-', '.' and '_' are edge
// characters too, so after stripping they count only inside a word.
bool is_symbol(char32_t cp) {
  switch (cp) {
    case '#':
    case '+':
    case '-':
    case '.':
    case '/':
    case '@':
    case '_': return true;
    default: return false;
  }
}

bool is_letter(char32_t cp) {
  // Setting bit 0x20 folds ASCII capitals onto small letters, so one range test covers both cases.
  if (cp < 0x80) return (cp | 0x20) >= 'a' && (cp | 0x20) <= 'z';
  return cp >= 0xAA && unicode::is_alphabetic(cp);
}

bool is_upper(char32_t cp) {
  if (cp < 0x80) return cp >= 'A' && cp <= 'Z';
  return cp >= 0xC0 && unicode::is_uppercase(cp);
}

// A malformed byte is never white space, so it stays part of the word around it.
bool is_white(const unicode::Decoded& d) { return d.well_formed && unicode::is_white_space(d.cp); }

std::vector<char32_t> chars_of(std::string_view text) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < text.size();) {
    const unicode::Decoded d = unicode::decode(text, i);
    out.push_back(d.cp);
    i += d.length;
  }
  return out;
}

// Trimmed lines that are not empty, as pieces of the text.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  // The bound is <= so that a text ending in a line feed takes one last, empty step, which is
  // dropped; after the last line pos becomes size + 1 and the loop ends.
  for (std::size_t pos = 0; pos <= text.size();) {
    std::size_t feed = text.find('\n', pos);
    if (feed == std::string_view::npos) feed = text.size();
    if (const std::string_view line = trim_space(text.substr(pos, feed - pos)); !line.empty()) lines.push_back(line);
    pos = feed + 1;
  }
  return lines;
}

// Joins the half-open range [from, to) with single spaces, whatever white space or edge
// punctuation stood between the words.
std::string joined(const std::vector<std::string_view>& words, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) {
    if (i > from) out += ' ';
    out += words[i];
  }
  return out;
}

bool all_ascii_digits(std::string_view word) {
  return std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A capital at the start of a line alone is no reason to learn a word.
bool stands_out(const std::vector<char32_t>& word) {
  // Capitals count from the second character on: "iPhone" and "x2" stand out, "Paris" does not.
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (detail::is_ascii_digit(word[i]) || is_symbol(word[i]) || (i > 0 && is_upper(word[i]))) return true;
  }
  return false;
}

// Plain lower-case words are learned only when they look like a respelling
// of what they replaced: the same first two characters, or most of the same
// characters.
bool looks_like_respelling(const std::string& new_lower, const std::string& old_lower) {
  const std::vector<char32_t> a = chars_of(new_lower);
  const std::vector<char32_t> b = chars_of(old_lower);
  // The length is in characters, not bytes, and includes the spaces of a phrase.
  if (is_stopword(new_lower) || a.size() < 4) return false;
  const std::size_t shorter = std::min(a.size(), b.size());
  if (shorter >= 2 && a[0] == b[0] && a[1] == b[1]) return true;

  // Sets ignore order and repeats. "kubernetes" for "cooper netties" has 8 and 9 distinct
  // characters, 5 of them shared (e, r, n, t, s), and 500 >= 45 * 9 accepts it although the first
  // letters differ.
  const auto alphanumeric_set = [](const std::vector<char32_t>& cs) {
    std::unordered_set<char32_t> set;
    for (char32_t c : cs) {
      if (detail::is_alphanumeric(c)) set.insert(c);
    }
    return set;
  };
  const auto sa = alphanumeric_set(a);
  const auto sb = alphanumeric_set(b);
  if (sa.empty() || sb.empty()) return false;
  const std::size_t shared =
      static_cast<std::size_t>(std::count_if(sa.begin(), sa.end(), [&](char32_t c) { return sb.contains(c); }));
  return 100 * shared >= 45 * std::max(sa.size(), sb.size());
}

// The phrase that replaced a few words of the old line, if it is worth
// learning.
std::optional<std::string> learned_phrase(std::string_view old_line, std::string_view new_line) {
  const std::vector<std::string_view> ow = text_words(old_line);
  const std::vector<std::string_view> nw = text_words(new_line);
  const std::size_t n = ow.size();
  const std::size_t m = nw.size();
  if (n < 3 || m < 3) return std::nullopt;
  // p counts the equal words at the start.
  std::size_t p = 0;
  while (p < std::min(n, m) && ow[p] == nw[p]) ++p;
  // s counts the equal words at the end. Its bound leaves out the p words already matched, so the
  // two runs cannot overlap and the subtractions below cannot wrap.
  std::size_t s = 0;
  while (s < std::min(n - p, m - p) && ow[n - 1 - s] == nw[m - 1 - s]) ++s;
  // Two unchanged words are the least evidence that the line was corrected and not rewritten.
  if (p + s < 2) return std::nullopt;
  // Zero means words were only inserted, so nothing was replaced.
  const std::size_t old_span = n - s - p;
  if (old_span < 1 || old_span > 4) return std::nullopt;
  // A number just before the change goes with it (5 GB for "gee bee").
  const std::size_t w = p >= 1 && all_ascii_digits(nw[p - 1]) && m - s - (p - 1) <= 4 ? p - 1 : p;
  // For "we need 5 gee bee now" edited to "we need 5 GB now", p is 3 and s is 1. The "5" pulls w
  // back to 2, new_span is 5 - 1 - 2 = 2 and the phrase is "5 GB". If the number would make the
  // phrase longer than four words, it is left out.
  const std::size_t new_span = m - s - w;
  if (new_span < 1 || new_span > 4) return std::nullopt;

  std::string phrase = joined(nw, w, m - s);
  const std::vector<char32_t> chars = chars_of(phrase);
  if (chars.size() < 2 || chars.size() > 40 || std::none_of(chars.begin(), chars.end(), is_letter)) {
    return std::nullopt;
  }
  // A single new word at the start of the line may owe its capital to its place alone, so it needs
  // a stronger sign.
  if (p == 0 && new_span == 1 && !stands_out(chars)) return std::nullopt;
  const bool digit_or_symbol =
      std::any_of(chars.begin(), chars.end(), [](char32_t c) { return detail::is_ascii_digit(c) || is_symbol(c); });
  if (digit_or_symbol) return phrase;
  if (std::any_of(chars.begin(), chars.end(), is_upper)) {
    // A capital is enough for several words, but a lone stopword such as "The" is refused.
    if (new_span > 1 || !is_stopword(phrase)) return phrase;
    return std::nullopt;
  }
  // The old words start at p, not w: a phrase widened by a number holds a digit and has already
  // been returned above.
  if (looks_like_respelling(unicode::lower_case(phrase), unicode::lower_case(joined(ow, p, n - s)))) return phrase;
  return std::nullopt;
}

struct LinePair {
  std::string_view old_line;
  std::string_view new_line;
};

// With as many lines before as after, lines pair by position; otherwise
// each removed line of three words or more pairs with the added line that
// shares most of its words.
std::vector<LinePair> changed_lines(const std::vector<std::string_view>& old_lines,
                                    const std::vector<std::string_view>& new_lines) {
  std::vector<LinePair> pairs;
  if (old_lines.size() == new_lines.size()) {
    for (std::size_t i = 0; i < old_lines.size(); ++i) {
      if (old_lines[i] != new_lines[i]) pairs.push_back({old_lines[i], new_lines[i]});
    }
    return pairs;
  }
  // Lines found unchanged on both sides are left out of the pairing, even if they moved.
  const std::unordered_set<std::string_view> old_set(old_lines.begin(), old_lines.end());
  const std::unordered_set<std::string_view> new_set(new_lines.begin(), new_lines.end());
  struct Added {
    std::string_view line;
    std::vector<std::string> lower_words;
    bool taken = false;
  };
  std::vector<Added> added;
  for (std::string_view line : new_lines) {
    if (old_set.contains(line)) continue;
    Added a{.line = line, .lower_words = {}};
    for (std::string_view word : text_words(line)) a.lower_words.push_back(unicode::lower_case(word));
    added.push_back(std::move(a));
  }
  // Pairing is greedy in the order of the old lines: once an added line is taken, later removed
  // lines cannot have it, even if they match it better.
  for (std::string_view removed : old_lines) {
    if (new_set.contains(removed)) continue;
    const std::vector<std::string_view> words = text_words(removed);
    if (words.size() < 3) continue;
    std::unordered_set<std::string> word_set;
    for (std::string_view word : words) word_set.insert(unicode::lower_case(word));
    Added* partner = nullptr;
    std::size_t best = 0;
    for (Added& a : added) {
      const std::size_t m = a.lower_words.size();
      if (a.taken || m < 3) continue;
      const std::size_t overlap = static_cast<std::size_t>(std::count_if(
          a.lower_words.begin(), a.lower_words.end(), [&](const std::string& w) { return word_set.contains(w); }));
      // The overlap must reach half of the longer line: with 6 old words and 4 new ones, at least
      // 3 of the new ones must occur in the old line.
      if (2 * overlap < std::max(words.size(), m)) continue;
      if (!partner || overlap >= best) {  // of equal overlaps the later wins
        partner = &a;
        best = overlap;
      }
    }
    if (!partner) continue;
    partner->taken = true;
    pairs.push_back({removed, partner->line});
  }
  return pairs;
}

}  // namespace

std::vector<std::string_view> text_words(std::string_view text) {
  std::vector<std::string_view> words;
  // A run of white space or a piece made only of edge characters, such as a lone "-", comes out
  // empty and is dropped, so callers never see an empty word.
  const auto add = [&](std::string_view piece) {
    piece = detail::strip_ends(piece, is_edge);
    if (!piece.empty()) words.push_back(piece);
  };
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size();) {
    const unicode::Decoded d = unicode::decode(text, i);
    if (is_white(d)) {
      add(text.substr(start, i - start));
      start = i + d.length;
    }
    i += d.length;
  }
  // The last word has no white space after it to trigger the add in the loop.
  add(text.substr(start));
  return words;
}

bool is_stopword(std::string_view word) {
  if (word.size() > 5) return false;  // the longest has five letters
  // The list is all ASCII, so folding ASCII capitals is enough.
  return std::find(kStopwords.begin(), kStopwords.end(), to_ascii_lower(word)) != kStopwords.end();
}

std::vector<std::string> learn_words_from_edit(std::string_view old_text, std::string_view new_text,
                                               const std::vector<std::string>& dictionary) {
  std::unordered_set<std::string> known;
  // Lower-case keys make the comparison blind to case.
  for (const std::string& word : dictionary) known.insert(unicode::lower_case(trim_space(word)));

  std::vector<std::string> learned;
  for (const LinePair& pair : changed_lines(lines_of(old_text), lines_of(new_text))) {
    if (learned.size() >= kMostWordsLearnedPerEdit) break;
    std::optional<std::string> phrase = learned_phrase(pair.old_line, pair.new_line);
    if (!phrase) continue;
    // The set also takes in what this edit teaches, so a phrase corrected on two lines is learned
    // once, in its first spelling.
    if (known.insert(unicode::lower_case(*phrase)).second) learned.push_back(std::move(*phrase));
  }
  return learned;
}

}  // namespace yolt::notes
