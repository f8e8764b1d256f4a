#pragma once

// Speaker references in transcript and notes text. The user is "Me", every
// other voice "Speaker " and a number. The notes model writes them as bracket
// tags ("[me]", "[Speaker 3]", any case, spaces inside) or as bare words in
// running text; these are the only rules that recognise and replace them.
// Everything here is a pure function of its inputs and never fails.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace yolt {

struct Meeting;

// A recognised reference: its speaker label and the bytes it covers from
// the matcher's start position.
struct TagMatch {
  std::string label;
  std::size_t length = 0;
  friend bool operator==(const TagMatch&, const TagMatch&) = default;
};

// One entry of a call's naming list; of several entries with one label the
// first counts.
struct SpeakerNamePair {
  std::string label;
  std::string name;
  friend bool operator==(const SpeakerNamePair&, const SpeakerNamePair&) = default;
};

// "[me]" gives "Me"; "[speaker 03]" gives "Speaker 3" (1 to 4 digits, not
// zero). `rest` is the text from the candidate position to the end.
std::optional<TagMatch> match_bracket_speaker_tag(std::string_view rest);

// "Speaker " (exact case) and 1 to 4 digits not followed by a letter or
// digit; the digits are kept as written. The word boundary before `rest`
// is the caller's to check.
std::optional<TagMatch> match_bare_speaker_label(std::string_view rest);

// Position 0, or just after a sentence break (. ! ? : ; " “ « ( line feed * • -).
bool is_sentence_start_at(std::string_view text, std::size_t pos);

// Whether the "Me" at `pos` stands for the user rather than the ordinary
// word ("Call Me Maybe", "Me too.").
bool is_me_speaker_at(std::string_view text, std::size_t pos);

// Two thirds or more of the words longer than 3 characters begin upper-case
// (and there are at least 3 of them): a title, where a bare "Me" is a word.
bool is_mostly_title_case(std::string_view text);

// Bracket tags in their label form; bare references stay as they are.
std::string normalize_speaker_tags(std::string_view text);

// The user's tags and bare "Me" become the user's name, unless it is blank.
std::string rewrite_speaker_tags_with_your_name(std::string_view text, std::string_view your_name);

// Tags and bare labels become the name of their label's first pair, unless
// that name is blank.
std::string rewrite_speaker_tags(std::span<const SpeakerNamePair> pairs, std::string_view text);

// As rewrite_speaker_tags, through the call's named voices; `me_name` names
// "Me" unless a named voice labelled "Me" says otherwise.
std::string rewrite_speaker_tags_with_voices(const Meeting& meeting, std::string_view text, std::string_view me_name);

}  // namespace yolt
