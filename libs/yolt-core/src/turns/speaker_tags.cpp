/*
 * Finds the ways a text refers to a speaker, a bracket tag such as "[speaker 2]", a bare "Speaker
 * 2" or a bare "Me", and puts names in their place. The public rewriting functions differ only in
 * the lookup they hand to rewrite_walk, which goes through the text once from left to right and
 * copies whatever it doesn't replace. Brackets and numbered labels are recognised by form alone,
 * while a bare "Me" is judged by the words around it, since it can also be an ordinary word or
 * part of a title. Positions are byte offsets into UTF-8 text.
 */
#include "yolt/core/turns/speaker_tags.hpp"

#include <array>
#include <map>

#include "yolt/core/record/meeting.hpp"
#include "yolt/foundation/text.hpp"
#include "yolt/foundation/unicode.hpp"

namespace yolt {
namespace {

using unicode::decode;

constexpr std::string_view bare_prefix = "Speaker ";
constexpr std::size_t max_digits = 4;

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool is_alphanumeric(char32_t cp) {
  // Setting bit 0x20 maps A-Z onto a-z and moves no other ASCII character into that range, so one
  // comparison covers both cases.
  if (cp < 0x80) return (cp >= '0' && cp <= '9') || ((cp | 0x20) >= 'a' && (cp | 0x20) <= 'z');
  return unicode::is_alphabetic(cp) || unicode::is_numeric(cp);
}

bool is_upper(char32_t cp) {
  if (cp < 0x80) return cp >= 'A' && cp <= 'Z';
  // No character from U+0080 to U+00BF is uppercase, so the property lookup is skipped for them.
  return cp >= 0xC0 && unicode::is_uppercase(cp);
}

bool is_lower(char32_t cp) {
  if (cp < 0x80) return cp >= 'a' && cp <= 'z';
  return cp >= 0xAA && unicode::is_lowercase(cp);
}

bool is_sentence_break(char32_t cp) {
  switch (cp) {
    case '.':
    case '!':
    case '?':
    case ':':
    case ';':
    case '"':
    case '(':
    case '\n':
    case '*':
    case '-':
    case 0x201C:
    case 0x00AB:
    case 0x2022: return true;
    default: return false;
  }
}

// The character that ends at `end` (> 0) and where it starts. A lead byte is
// always a boundary of the forward reading, so decoding from the nearest one
// agrees with it; stray bytes read as U+FFFD one at a time.
struct Before {
  char32_t cp;
  std::size_t start;
};

// Steps back over continuation bytes, at most to the fourth byte from the end, the longest UTF-8
// form. The decoded character counts only if it ends exactly at `end`: for the bytes C3 A9 with
// `end` 2 the result is U+00E9 starting at 0. Otherwise the last byte alone is taken.
Before char_before(std::string_view text, std::size_t end) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  if (byte(end - 1) < 0x80) return {byte(end - 1), end - 1};
  std::size_t lead = end - 1;
  while (lead > 0 && end - lead < 4 && (byte(lead) & 0xC0) == 0x80) --lead;
  const unicode::Decoded d = decode(text, lead);
  if (d.well_formed && lead + d.length == end) return {d.cp, lead};
  return {0xFFFD, end - 1};
}

std::size_t trim_white_end(std::string_view text, std::size_t end) {
  while (end > 0) {
    const Before b = char_before(text, end);
    if (!unicode::is_white_space(b.cp)) break;
    end = b.start;
  }
  return end;
}

std::size_t skip_white(std::string_view text, std::size_t pos) {
  while (pos < text.size()) {
    const unicode::Decoded d = decode(text, pos);
    if (!unicode::is_white_space(d.cp)) break;
    pos += d.length;
  }
  return pos;
}

// Something other than White_Space in the name (a stray byte counts).
bool is_given(std::string_view name) { return skip_white(name, 0) < name.size(); }

bool ends_with_break(std::string_view text, std::size_t end) {
  return end > 0 && is_sentence_break(char_before(text, end).cp);
}

// The bracket tag read forward in one pass: the content may only be blanks,
// the word and its digits, so the first other character (the closing
// bracket among them) ends the scan. No second pass over the content and
// no search past it, however many brackets a text opens.
std::optional<TagMatch> match_bracket(std::string_view rest) {
  if (rest.empty() || rest[0] != '[') return std::nullopt;
  const std::size_t start = skip_white(rest, 1);
  const auto close_after = [&](std::size_t pos) -> std::optional<std::size_t> {
    pos = skip_white(rest, pos);
    if (pos < rest.size() && rest[pos] == ']') return pos + 1;
    return std::nullopt;
  };
  // The word matches in any ASCII case, but the label returned has one fixed spelling, so lookups
  // can compare it exactly.
  const auto word_at = [&](std::string_view word) { return equal_ascii_case(rest.substr(start, word.size()), word); };
  if (word_at("me")) {
    if (auto end = close_after(start + 2)) return TagMatch{"Me", *end};
    return std::nullopt;
  }
  if (!word_at("speaker")) return std::nullopt;
  const std::size_t digits = skip_white(rest, start + 7);
  // The scan may take one digit more than allowed, which is how a number of five or more digits is
  // noticed and refused instead of being cut to four.
  std::size_t pos = digits;
  while (pos < rest.size() && is_ascii_digit(rest[pos]) && pos - digits <= max_digits) ++pos;
  if (pos == digits || pos - digits > max_digits) return std::nullopt;
  const auto end = close_after(pos);
  if (!end) return std::nullopt;
  // Leading zeros are dropped so that "[ speaker 02 ]" gives the label "Speaker 2" with a length
  // of 14 bytes. A number made only of zeros is no tag.
  std::size_t first = digits;
  while (first < pos && rest[first] == '0') ++first;
  if (first == pos) return std::nullopt;
  std::string label(bare_prefix);
  label.append(rest.substr(first, pos - first));
  return TagMatch{std::move(label), *end};
}

// The length of the bare label at the start of rest, or 0.
std::size_t bare_length(std::string_view rest) {
  if (!rest.starts_with(bare_prefix)) return 0;
  std::size_t pos = bare_prefix.size();
  while (pos < rest.size() && is_ascii_digit(rest[pos]) && pos - bare_prefix.size() <= max_digits) ++pos;
  const std::size_t digits = pos - bare_prefix.size();
  if (digits == 0 || digits > max_digits) return 0;
  // A letter or digit right after the number makes it part of a longer word: "Speaker 12th"
  // doesn't match, while "Speaker 12," gives 10.
  if (pos < rest.size() && is_alphanumeric(decode(rest, pos).cp)) return 0;
  return pos;
}

constexpr std::array<std::string_view, 18> continuation_words = {
    "is",   "was",  "has",  "had",  "can",   "may",   "did",   "and",   "will",
    "must", "does", "also", "then", "would", "could", "might", "still", "should",
};

// At a sentence start a bare "Me" is the user when it goes on like a subject:
// "Me and Speaker 2 agreed", "Me wanted", "Me thinks"; not "Me too".
bool continues_as_subject(std::string_view word) {
  if (word.empty()) return false;
  const std::string lower = unicode::lower_case(word);
  for (std::string_view w : continuation_words) {
    if (lower == w) return true;
  }
  // Counts characters, not bytes. Beyond the fixed list a word must be all lowercase, longer than
  // three characters and end like a verb: "wanted" and "needs" pass, "red" is too short and "less"
  // ends in "ss".
  std::size_t chars = 0;
  for (std::size_t i = 0; i < word.size(); ++chars) {
    const unicode::Decoded d = decode(word, i);
    if (!is_lower(d.cp)) return false;
    i += d.length;
  }
  if (chars <= 3) return false;
  return word.ends_with("ed") || (word.ends_with("s") && !word.ends_with("ss"));
}

// The replacements of one walk: a name for a label (none: keep the label),
// and a name for a bare "Me" (none: the walk leaves "Me" alone).
template <class Lookup>
std::string rewrite_walk(std::string_view text, const Lookup& lookup, std::optional<std::string_view> me) {
  // In a heading a capital "Me" says nothing about the user, so mostly title-case text keeps it.
  // Tags and numbered labels are still replaced.
  const bool replace_me = me && !is_mostly_title_case(text);
  std::string out;
  out.reserve(text.size());
  std::size_t p = 0;
  bool boundary = true;  // the character before p is not alphanumeric
  while (p < text.size()) {
    const char c = text[p];
    const std::string_view rest = text.substr(p);
    // A bracket tag needs no boundary before it. Without a name the label still replaces the tag,
    // so the brackets go either way.
    if (c == '[') {
      if (auto m = match_bracket(rest)) {
        const std::optional<std::string_view> name = lookup(m->label);
        out.append(name ? *name : std::string_view(m->label));
        p += m->length;
        boundary = true;
        continue;
      }
    } else if (boundary && c == 'S') {
      if (const std::size_t n = bare_length(rest)) {
        const std::string_view label = rest.substr(0, n);
        const std::optional<std::string_view> name = lookup(label);
        out.append(name ? *name : label);
        p += n;
        // Describes the source text, where the label ends in a digit, and not the name just
        // written. Names go only to the output and are never scanned again, so a name that itself
        // looks like a label stays as it is.
        boundary = false;
        continue;
      }
    } else if (boundary && replace_me && c == 'M' && is_me_speaker_at(text, p)) {
      out.append(*me);
      p += 2;
      boundary = false;
      continue;
    }
    const unicode::Decoded d = decode(text, p);
    out.append(text.substr(p, d.length));
    boundary = !is_alphanumeric(d.cp);
    p += d.length;
  }
  return out;
}

// The name of the first pair with the label, when it is given.
std::optional<std::string_view> pair_name(std::span<const SpeakerNamePair> pairs, std::string_view label) {
  for (const SpeakerNamePair& pair : pairs) {
    if (pair.label != label) continue;
    // The first pair with the label decides: if its name is blank, later pairs with the same label
    // aren't tried.
    if (!is_given(pair.name)) return std::nullopt;
    return std::string_view(pair.name);
  }
  return std::nullopt;
}

}  // namespace

std::optional<TagMatch> match_bracket_speaker_tag(std::string_view rest) { return match_bracket(rest); }

std::optional<TagMatch> match_bare_speaker_label(std::string_view rest) {
  const std::size_t n = bare_length(rest);
  if (n == 0) return std::nullopt;
  return TagMatch{std::string(rest.substr(0, n)), n};
}

// Looks only at the character directly before pos and skips no white space: true right after a
// newline, false after a period and a space.
bool is_sentence_start_at(std::string_view text, std::size_t pos) { return pos == 0 || ends_with_break(text, pos); }

bool is_me_speaker_at(std::string_view text, std::size_t pos) {
  // The bound comes first because substr throws for a position past the end.
  if (pos > text.size() || text.substr(pos, 2) != "Me") return false;
  const std::string_view rest = text.substr(pos + 2);

  for (std::string_view apostrophe : {std::string_view("'"), std::string_view("\u2019")}) {
    if (!rest.starts_with(apostrophe) || rest.substr(apostrophe.size(), 1) != "s") continue;
    const std::size_t after = apostrophe.size() + 1;
    // The possessive "Me's" counts wherever it stands, provided the "s" ends the word; the words
    // around it aren't consulted.
    return after == rest.size() || !is_alphanumeric(decode(rest, after).cp);
  }
  // Other forms with an apostrophe, such as "Me'll", are refused, and the next test refuses words
  // that merely begin with "Me", such as "Meeting".
  if (rest.starts_with("'") || rest.starts_with("\u2019")) return false;
  if (!rest.empty() && is_alphanumeric(decode(rest, 0).cp)) return false;

  std::string_view next_word;
  if (rest.starts_with(" ") || rest.starts_with("\u00A0")) {
    std::size_t start = 0;
    while (true) {
      if (rest.substr(start).starts_with(" ")) {
        start += 1;
      } else if (rest.substr(start).starts_with("\u00A0")) {
        // U+00A0 takes two bytes in UTF-8.
        start += 2;
      } else {
        break;
      }
    }
    std::size_t end = start;
    while (end < rest.size()) {
      const unicode::Decoded d = decode(rest, end);
      if (!is_alphanumeric(d.cp)) break;
      end += d.length;
    }
    // Stays empty when punctuation or the end of the text follows "Me".
    next_word = rest.substr(start, end - start);
  }

  const std::size_t before = trim_white_end(text, pos);
  // Inside a sentence "Me" counts unless it seems to belong to a title. A capitalised word before
  // it rules it out, as in "the song Call Me", unless that word itself opens the text or a
  // sentence, where a capital is normal.
  if (before > 0 && !ends_with_break(text, before)) {
    const Before last = char_before(text, before);
    if (is_alphanumeric(last.cp)) {
      std::size_t word_start = last.start;
      while (word_start > 0) {
        const Before b = char_before(text, word_start);
        if (!is_alphanumeric(b.cp)) break;
        word_start = b.start;
      }
      if (is_upper(decode(text, word_start).cp)) {
        const std::size_t ahead = trim_white_end(text, word_start);
        if (ahead > 0 && !ends_with_break(text, ahead)) return false;
      }
    }
    // A capitalised word after it is the other sign of a title: "Ask Me Anything" is refused here,
    // "ask Me about it" accepted.
    return next_word.empty() || !is_upper(decode(next_word, 0).cp);
  }
  // At a sentence start the capital proves nothing, so the next word has to decide, and with no
  // next word the answer is no.
  return continues_as_subject(next_word);
}

// Only words longer than three characters are weighed, since short ones are often lowercase in
// titles. At least three are needed, and two thirds of them must begin with a capital: 2 of 3
// passes (6 >= 6), 2 of 4 doesn't (6 < 8).
bool is_mostly_title_case(std::string_view text) {
  std::size_t kept = 0, upper = 0;
  std::size_t chars = 0;  // of the current word
  bool first_upper = false;
  const auto end_word = [&] {
    if (chars > 3) {
      ++kept;
      if (first_upper) ++upper;
    }
    chars = 0;
  };
  for (std::size_t i = 0; i < text.size();) {
    const unicode::Decoded d = decode(text, i);
    i += d.length;
    if (unicode::is_white_space(d.cp)) {
      end_word();
      continue;
    }
    if (chars == 0) first_upper = is_upper(d.cp);
    ++chars;
  }
  // The last word has no white space after it to close it.
  end_word();
  return kept >= 3 && 3 * upper >= 2 * kept;
}

// No label has a name, so the only change is that bracket tags become plain labels: "[speaker 02]"
// turns into "Speaker 2". A bare "Me" stays.
std::string normalize_speaker_tags(std::string_view text) {
  return rewrite_walk(
      text, [](std::string_view) { return std::optional<std::string_view>(); }, std::nullopt);
}

std::string rewrite_speaker_tags_with_your_name(std::string_view text, std::string_view your_name) {
  // A blank name counts as none: "[Me]" then becomes "Me" and a bare "Me" is left alone.
  const bool given = is_given(your_name);
  const auto lookup = [&](std::string_view label) -> std::optional<std::string_view> {
    if (given && label == "Me") return your_name;
    return std::nullopt;
  };
  return rewrite_walk(text, lookup, given ? std::optional(your_name) : std::nullopt);
}

std::string rewrite_speaker_tags(std::span<const SpeakerNamePair> pairs, std::string_view text) {
  const auto lookup = [&](std::string_view label) { return pair_name(pairs, label); };
  return rewrite_walk(text, lookup, pair_name(pairs, "Me"));
}

std::string rewrite_speaker_tags_with_voices(const Meeting& meeting, std::string_view text, std::string_view me_name) {
  std::map<std::string, std::string, std::less<>> names;
  names.emplace("Me", me_name);
  if (meeting.voices) {
    for (const Voice& voice : *meeting.voices) {
      // Overwrites, so a named voice labelled "Me" takes precedence over me_name, and of several
      // named voices with one label the last wins, unlike in pair_name.
      if (voice.name) names.insert_or_assign(voice.label, *voice.name);
    }
  }
  const auto lookup = [&](std::string_view label) -> std::optional<std::string_view> {
    const auto it = names.find(label);
    if (it == names.end() || !is_given(it->second)) return std::nullopt;
    // The view points into the map, which must outlive the walk and not change during it.
    return std::string_view(it->second);
  };
  return rewrite_walk(text, lookup, lookup("Me"));
}

}  // namespace yolt
