#pragma once

// The names a call's speakers are shown under. The user's label "Me" reads
// as the user's name (or the interface language's word for "Me" when none
// is set), a voice's label as the voice's name when it has one. Labels are
// compared with same_text_normalized: exact for ASCII ("me" is not "Me"),
// by NFC form otherwise.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qev/words/words.hpp"
#include "yolt/core/turns/speaker_tags.hpp"
#include "yolt/core/record/voice.hpp"

namespace yolt {

// The naming context of one call. It borrows the speaker list it was built
// from and must not outlive it.
struct SpeakerNames {
  std::string your_name;  // the user's name trimmed, else `me_word`
  std::string me_word;    // the base table's word for "Me"
  std::vector<SpeakerNamePair> pairs;
  std::span<const Voice> speakers;  // only `label` and `name` are read
};

// `user_name` as the settings hold it (untrimmed, possibly empty).
SpeakerNames speaker_names_for_call(std::string_view user_name, std::span<const Voice> speakers,
                                    const qev::words::Words& words);

// "Me" (or the word for it) gives `your_name`; another label the name of the
// first speaker with that label, even an empty one, or the label itself when
// that speaker is unnamed or there is none.
std::string speaker_display_name(const SpeakerNames& names, std::string_view label);

// The pairs of speaker_names_for_call, alone.
std::vector<SpeakerNamePair> speaker_name_pairs(std::string_view user_name, std::span<const Voice> speakers,
                                                const qev::words::Words& words);

// ("Me", `your_display_name`) first, then each named label once, in the order
// labels first appear; a later speaker with an equal label (the "Me" pair
// included) replaces the name in place. Unnamed speakers are skipped.
std::vector<SpeakerNamePair> collect_name_pairs(std::span<const Voice> speakers, std::string_view your_display_name);

// The text with its speaker tags rewritten through speaker_name_pairs. Call
// titles pass an empty user name, so the user's tag reads as the word for "Me".
std::string rewrite_speaker_tags_for_call(std::string_view user_name, std::span<const Voice> speakers,
                                          std::string_view text, const qev::words::Words& words);

}  // namespace yolt
