/*
 * Checks how a user name, a call's voices and a language's words become the names shown for that
 * call. speaker_names_for_call builds a SpeakerNames from them, speaker_display_name looks a label
 * up in it, and its pairs are what speaker_name_pairs gives for the same input. The two views
 * treat a repeated label differently: display takes the first voice, the pairs take the last name.
 * rewrite_speaker_tags_for_call applies the names to text.
 */
#include "yolt/core/record/naming.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace yolt {
namespace {

// Loaded once on first use and kept until the program ends, so the rows below can hold its
// address.
const qev::words::Words& english() {
  static const qev::words::Words words = qev::words::load_strings("yolt", "en");
  return words;
}
const qev::words::Words& french() {
  static const qev::words::Words words = qev::words::load_strings("yolt", "fr");
  return words;
}

// No name and an empty name are different inputs: std::nullopt falls back to the label, while ""
// counts as a name.
Voice voice(std::string label, std::optional<std::string> name = std::nullopt) {
  Voice v;
  v.label = std::move(label);
  v.name = std::move(name);
  return v;
}

TEST(SpeakerNames, TheUserReadsAsTheTrimmedNameOrTheWordForMe) {
  struct Row {
    std::string user_name;
    const qev::words::Words* words;
    std::string label;
    std::string shown;
  };
  const Row rows[] = {
      {"  Ana ", &english(), "Me", "Ana"}, {"", &english(), "Me", "Me"},
      {" \t ", &english(), "Me", "Me"},    {"\u200B \u200B", &english(), "Me", "Me"},  // zero-width spaces trim too
      {"", &french(), "Me", "Moi"},        {"Ana", &french(), "Moi", "Ana"},  // the language's word is the user too
      {"Ana", &english(), "Moi", "Moi"},                                      // but only in that language
      {"Ana", &english(), "me", "me"},                                        // ASCII labels compare exactly
  };
  const std::vector<Voice> none;
  for (const Row& r : rows) {
    // No voices are given, so only the user's name and the language decide. "" has nothing left
    // after trimming and gives "Me" in English, "Moi" in French; a label that is not the user's
    // comes back unchanged.
    const SpeakerNames names = speaker_names_for_call(r.user_name, none, *r.words);
    EXPECT_EQ(speaker_display_name(names, r.label), r.shown) << r.user_name << " / " << r.label;
  }
}

// The first voice with the label decides even when it has no name: an unnamed "Speaker 1" before
// one named "Bea" still shows "Speaker 1".
TEST(SpeakerNames, VoicesReadAsTheirFirstSpeakersName) {
  struct Row {
    std::vector<Voice> speakers;
    std::string label;
    std::string shown;
  };
  const Row rows[] = {
      {{voice("Speaker 2", "Bob")}, "Speaker 2", "Bob"},
      {{voice("Speaker 2")}, "Speaker 2", "Speaker 2"},
      {{voice("Speaker 2", "")}, "Speaker 2", ""},  // an empty name is still a name
      {{voice("Speaker 1", "Bob")}, "Speaker 2", "Speaker 2"},
      {{voice("Speaker 1", "Ann"), voice("Speaker 1", "Bea")}, "Speaker 1", "Ann"},
      {{voice("Speaker 1"), voice("Speaker 1", "Bea")}, "Speaker 1", "Speaker 1"},
      {{voice("Ren\u00E9", "Ren")}, "Rene\u0301", "Ren"},  // precomposed and combining accents
      {{voice("Me", "Someone")}, "Me", "Dana"},            // the user's own label is not looked up
  };
  for (const Row& r : rows) {
    const SpeakerNames names = speaker_names_for_call("Dana", r.speakers, english());
    EXPECT_EQ(speaker_display_name(names, r.label), r.shown) << r.label;
  }
}

TEST(SpeakerNames, PairsHoldMeFirstThenEachNamedLabelOnceWithTheLastName) {
  const std::vector<Voice> speakers = {voice("Speaker 1", "Ann"), voice("Speaker 2"), voice("Speaker 3", ""),
                                       voice("Speaker 1", "Bea"), voice("Me", "Boss")};
  // "Me" starts as the trimmed "Dana" and is replaced by the voice named "Boss". "Speaker 1" keeps
  // its first position but takes the later "Bea"; the unnamed "Speaker 2" adds no pair.
  const std::vector<SpeakerNamePair> expected = {{"Me", "Boss"}, {"Speaker 1", "Bea"}, {"Speaker 3", ""}};
  EXPECT_EQ(speaker_name_pairs(" Dana ", speakers, english()), expected);
  EXPECT_EQ(speaker_names_for_call(" Dana ", speakers, english()).pairs, expected);

  EXPECT_EQ(speaker_name_pairs("", {}, english()), (std::vector<SpeakerNamePair>{{"Me", "Me"}}));
  EXPECT_EQ(collect_name_pairs({}, "Ana"), (std::vector<SpeakerNamePair>{{"Me", "Ana"}}));
}

TEST(SpeakerNames, CallTextsReadWithTheCallsNames) {
  struct Row {
    std::string user_name;
    std::string text;
    std::string result;
  };
  const std::vector<Voice> speakers = {voice("Speaker 1", "Bob"), voice("Speaker 2", "")};
  const Row rows[] = {
      {"", "Sync with [Speaker 1]", "Sync with Bob"},
      {"", "[me] and [speaker 2]", "Me and Speaker 2"},  // a blank name leaves the tag's label
      {"  Ana ", "[me] asked Speaker 1", "Ana asked Bob"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(rewrite_speaker_tags_for_call(r.user_name, speakers, r.text, english()), r.result) << r.text;
  }
  // With no user name the tag takes the language's own word, though the tag in the text stays
  // "[me]".
  EXPECT_EQ(rewrite_speaker_tags_for_call("", speakers, "Plan with [me]", french()), "Plan with Moi");
}

}  // namespace
}  // namespace yolt
