/*
 * Works out what to call each speaker, from the user's name, the call's voices and the localized
 * word for Me. The user's name is trimmed and gives way to that word when blank. The result is
 * either a SpeakerNames, for looking up one label at a time, or a list of label and name pairs
 * that rewrite_speaker_tags applies to a text.
 */
#include "yolt/core/record/naming.hpp"

#include "yolt/foundation/text.hpp"

namespace yolt {
namespace {

std::string me_word_of(const qev::words::Words& words) { return qev::words::localize_base(words, "Me"); }

std::string display_name_of_user(std::string_view user_name, const std::string& me_word) {
  const std::string_view trimmed = trim_whitespace(user_name);
  return trimmed.empty() ? me_word : std::string(trimmed);
}

}  // namespace

// Me comes first and is there even with no speakers. A named voice whose label matches an earlier
// pair replaces that pair's name: a voice labelled Me overrides your_display_name, and of two
// named voices with one label the last wins.
std::vector<SpeakerNamePair> collect_name_pairs(std::span<const Voice> speakers, std::string_view your_display_name) {
  std::vector<SpeakerNamePair> pairs;
  pairs.reserve(speakers.size() + 1);
  pairs.push_back({"Me", std::string(your_display_name)});
  for (const Voice& speaker : speakers) {
    if (!speaker.name) continue;
    bool replaced = false;
    for (SpeakerNamePair& pair : pairs) {
      if (same_text_normalized(pair.label, speaker.label)) {
        pair.name = *speaker.name;
        replaced = true;
        break;
      }
    }
    if (!replaced) pairs.push_back({speaker.label, *speaker.name});
  }
  return pairs;
}

SpeakerNames speaker_names_for_call(std::string_view user_name, std::span<const Voice> speakers,
                                    const qev::words::Words& words) {
  SpeakerNames names;
  names.me_word = me_word_of(words);
  names.your_name = display_name_of_user(user_name, names.me_word);
  names.pairs = collect_name_pairs(speakers, names.your_name);
  names.speakers = speakers;
  return names;
}

std::string speaker_display_name(const SpeakerNames& names, std::string_view label) {
  if (same_text_normalized(label, "Me") || same_text_normalized(label, names.me_word)) return names.your_name;
  for (const Voice& speaker : names.speakers) {
    // The first voice with this label decides: if it has no name the label comes back as given,
    // even when a later voice with the same label has one.
    if (same_text_normalized(speaker.label, label)) return speaker.name ? *speaker.name : std::string(label);
  }
  return std::string(label);
}

std::vector<SpeakerNamePair> speaker_name_pairs(std::string_view user_name, std::span<const Voice> speakers,
                                                const qev::words::Words& words) {
  return collect_name_pairs(speakers, display_name_of_user(user_name, me_word_of(words)));
}

std::string rewrite_speaker_tags_for_call(std::string_view user_name, std::span<const Voice> speakers,
                                          std::string_view text, const qev::words::Words& words) {
  return rewrite_speaker_tags(speaker_name_pairs(user_name, speakers, words), text);
}

}  // namespace yolt
