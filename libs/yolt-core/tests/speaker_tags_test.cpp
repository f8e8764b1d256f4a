/*
 * Checks how speaker tags in text are found and replaced by names. The matchers look at the start
 * of the rest of a text and give a normalised label with the bytes it takes up, or nothing.
 * normalize_speaker_tags turns bracket tags into plain labels, and the rewrite functions also
 * replace bare labels and, when the words around it allow, a bare "Me". Names come from one given
 * name, from a list of pairs or from a meeting's voices; a blank name leaves the label in place.
 */
#include "yolt/core/turns/speaker_tags.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "yolt/core/record/meeting.hpp"

namespace yolt {
namespace {

// One whole-text rewrite: the input and the exact output expected for it.
struct Case {
  std::string text, result;
};

TEST(SpeakerTagMatchers, BracketTags) {
  struct Row {
    std::string rest;
    std::optional<TagMatch> match;
  };
  const Row rows[] = {
      {"[ME] and", TagMatch{"Me", 4}},
      {"[ Speaker 03 ]!", TagMatch{"Speaker 3", 14}},
      {"[speaker3]", TagMatch{"Speaker 3", 10}},
      {"[SPEAKER\t12 ]", TagMatch{"Speaker 12", 13}},
      {"[speaker 1000]", TagMatch{"Speaker 1000", 14}},
      {"[\u3000me\u00A0]", TagMatch{"Me", 9}},  // White_Space beyond ASCII is trimmed
      {"[me]]", TagMatch{"Me", 4}},             // the first closing bracket ends it
      {"[speaker 0]", std::nullopt},
      {"[speaker 00]", std::nullopt},
      {"[speaker]", std::nullopt},
      {"[speaker 12345]", std::nullopt},
      {"[speaker 2b]", std::nullopt},
      {"[speakers 2]", std::nullopt},
      {"[me too]", std::nullopt},
      {"[m e]", std::nullopt},
      {"[me", std::nullopt},
      {"[speaker 2", std::nullopt},
      {"[\u200Bme]", std::nullopt},  // a zero-width space is no White_Space
      {" [me]", std::nullopt},       // the bracket must come first
      {"", std::nullopt},
  };
  for (const Row& r : rows) EXPECT_EQ(match_bracket_speaker_tag(r.rest), r.match) << r.rest;
}

// Stricter than the bracket form, as ordinary prose can hold these words: exact case, exactly one
// space, and no letter or number right after the digits. A fifth digit refuses the whole label
// instead of matching the first four. An apostrophe or comma may follow, and is not counted in the
// length.
TEST(SpeakerTagMatchers, BareLabels) {
  struct Row {
    std::string rest;
    std::optional<TagMatch> match;
  };
  const Row rows[] = {
      {"Speaker 3", TagMatch{"Speaker 3", 9}},
      {"Speaker 007 said", TagMatch{"Speaker 007", 11}},  // zeros kept
      {"Speaker 12, then", TagMatch{"Speaker 12", 10}},
      {"Speaker 4\u2019s", TagMatch{"Speaker 4", 9}},
      {"Speaker 3a", std::nullopt},
      {"Speaker 3\u00E9", std::nullopt},  // a letter beyond ASCII
      {"Speaker 3\u00B2", std::nullopt},  // a number beyond ASCII (No)
      {"Speaker 12345", std::nullopt},
      {"Speaker ", std::nullopt},
      {"Speaker  3", std::nullopt},
      {"speaker 3", std::nullopt},
      {"SPEAKER 3", std::nullopt},
  };
  for (const Row& r : rows) EXPECT_EQ(match_bare_speaker_label(r.rest), r.match) << r.rest;
}

TEST(SpeakerTagMatchers, SentenceStart) {
  EXPECT_TRUE(is_sentence_start_at("Me", 0));
  for (std::string before : {".", "!", "?", ":", ";", "\"", "\u201C", "\u00AB", "(", "\n", "*", "\u2022", "-"}) {
    EXPECT_TRUE(is_sentence_start_at(before + "Me", before.size())) << before;
  }
  for (std::string before : {" ", ",", ")", "\u201D", "\u00BB", "a", "\u2013", "\xE2\x80"}) {
    EXPECT_FALSE(is_sentence_start_at(before + "Me", before.size())) << before;
  }
}

TEST(SpeakerTagMatchers, TitleCase) {
  const std::pair<std::string, bool> rows[] = {
      {"Budget Review With Me Today [me]", true},
      {"Weekly Sync with the Team", true},  // Weekly, Sync, with, Team: 3 of 4
      {"Weekly sync with the team", false},
      {"Bigger Review Call", true},
      {"Big Review", false},                         // fewer than 3 long words
      {"\u00C9tat \u00D6kon \u00C4rzte", true},      // upper-case beyond ASCII
      {"\u00C9ta \u00D6ko \u00C4ra wanted", false},  // words counted in characters, not bytes
      {"Alpha\u3000Beta\u00A0Gamma", true},          // split at every White_Space
      {"", false},
  };
  for (const auto& [text, title] : rows) EXPECT_EQ(is_mostly_title_case(text), title) << text;
}

// A bracket tag needs no word boundary, so "abc[me]" becomes "abcMe". In "[[[[me]" the first three
// brackets start no tag and are copied, and the fourth does. Bare labels pass through unchanged,
// zeros included.
TEST(NormalizeSpeakerTags, BracketTagsOnly) {
  const Case cases[] = {
      {"[ME] and [ Speaker 03 ]", "Me and Speaker 3"},
      {"[speaker3]", "Speaker 3"},
      {"[speaker 0], [speaker 00], [speaker], [speaker 12345], [speaker 2b], [speakers 2]",
       "[speaker 0], [speaker 00], [speaker], [speaker 12345], [speaker 2b], [speakers 2]"},
      {"abc[me]", "abcMe"},
      {"xSpeaker 3", "xSpeaker 3"},
      {"Speaker 3a, Speaker 12345, speaker 3", "Speaker 3a, Speaker 12345, speaker 3"},
      {"Speaker 007", "Speaker 007"},
      {"Me wanted [speaker 2].", "Me wanted Speaker 2."},  // a bare "Me" is never touched here
      {"[[[[me]", "[[[Me"},
      {"caf\u00E9 [me] \xFF [speaker 1]", "caf\u00E9 Me \xFF Speaker 1"},  // stray bytes pass through
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(normalize_speaker_tags(c.text), c.result) << c.text;
}

// "[me]" is replaced wherever it stands, but a bare "Me" may be an ordinary word, so its
// surroundings decide. At a sentence start the next word has to fit: "Me wanted" and "Me and" are
// rewritten, "Me too" and "Me discuss" are not, and with no next word, as in "Me, Speaker 2.", it
// stays. Inside a sentence "asked Me about" is rewritten, while "Call Me Maybe" is kept. A change
// to these rules can easily fix one row and break another.
TEST(RewriteSpeakerTagsWithYourName, ReplacesTheUser) {
  const Case cases[] = {
      {"Me and Speaker 2 agreed.", "Dana and Speaker 2 agreed."},
      {"Me too.", "Me too."},
      {"Me wanted the plan.", "Dana wanted the plan."},
      {"Me discuss it.", "Me discuss it."},
      {"Speaker 2 asked Me about it", "Speaker 2 asked Dana about it"},
      {"Call Me Maybe", "Call Me Maybe"},
      {"Me's plan", "Dana's plan"},
      {"Meeting notes", "Meeting notes"},
      {"Budget Review With Me Today [me]", "Budget Review With Me Today Dana"},
      {"[Speaker 2] asked [ME].", "Speaker 2 asked Dana."},
      {"Me\u2019s plan", "Dana\u2019s plan"},
      {"Me'sy", "Me'sy"},
      {"Me'd go", "Me'd go"},
      {"Ask Speaker 2, Me, and Bob.", "Ask Speaker 2, Dana, and Bob."},  // inside a sentence
      {"Me, Speaker 2.", "Me, Speaker 2."},                              // at a sentence start with no next word
      {"Then Me.", "Then Dana."},
      {"Ask Me Later", "Ask Me Later"},
      {"Done. Me will check. Me thinks so. Me yes.", "Done. Dana will check. Dana thinks so. Me yes."},
      {"Me\u00A0 \u00A0wanted it", "Dana\u00A0 \u00A0wanted it"},  // U+00A0 is skipped before the next word
      {"Me\twanted it", "Me\twanted it"},                          // a tab ends the search for a next word
      {"- Me and Bob", "- Dana and Bob"},
      {"\u2022 Me did it", "\u2022 Dana did it"},
      {"\u201CMe wanted it\u201D", "\u201CDana wanted it\u201D"},
      {"Done.\u3000Me too", "Done.\u3000Me too"},                // White_Space before "Me" is passed over
      {"with \u00C9mile Me about", "with \u00C9mile Me about"},  // upper-case beyond ASCII
      {"Me wanted \u00C9ta \u00D6ko \u00C4ra", "Dana wanted \u00C9ta \u00D6ko \u00C4ra"},
      {"caf\u00E9Me wanted", "caf\u00E9Me wanted"},  // no word boundary
      {"Me\u00B2 and", "Me\u00B2 and"},
      {"M", "M"},
      {"Me", "Me"},
      {"[me]", "Dana"},
  };
  // Each "Me" is judged by itself: the row with "Me will", "Me thinks" and "Me yes" changes the
  // first two and keeps the third.
  for (const Case& c : cases) EXPECT_EQ(rewrite_speaker_tags_with_your_name(c.text, "Dana"), c.result) << c.text;
}

// White space beyond ASCII also makes a name blank. Bracket tags are still normalised then, so
// "[speaker 2]" loses its brackets whatever the name is.
TEST(RewriteSpeakerTagsWithYourName, BlankNameKeepsMe) {
  for (std::string name : {"", " ", "\t\u00A0\u3000"}) {
    EXPECT_EQ(rewrite_speaker_tags_with_your_name("Me wanted [me] and [speaker 2].", name),
              "Me wanted Me and Speaker 2.")
        << name;
  }
  // Appended whole, not trimmed.
  EXPECT_EQ(rewrite_speaker_tags_with_your_name("[me] wanted", " Dana "), " Dana  wanted");
}

// The first pair for a label decides: "Speaker 2" becomes "Bob", not "Later Bob", and the blank
// first pair of "Speaker 3" hides "Cy". "[speaker 007]" is normalised to "Speaker 7" before the
// lookup, so it misses the "Speaker 007" pair that the bare form finds.
TEST(RewriteSpeakerTags, ThroughThePairs) {
  const std::vector<SpeakerNamePair> pairs = {
      {"Me", "Dana"},         {"Speaker 2", "Bob"},       {"Speaker 3", " \u00A0"},  // blank: the tag stays normalised
      {"Speaker 3", "Cy"},                                                           // never consulted
      {"Speaker 007", "Zed"}, {"Speaker 2", "Later Bob"},
  };
  const Case cases[] = {
      {"[speaker 2] and Speaker 2 met Me.", "Bob and Bob met Dana."},
      {"[ Speaker 3 ] and Speaker 3", "Speaker 3 and Speaker 3"},
      {"Speaker 007 and [speaker 007]", "Zed and Speaker 7"},  // the bare form keeps its zeros
      {"[speaker 4], Speaker 4", "Speaker 4, Speaker 4"},
      {"xSpeaker 2, Speaker 2a, Speaker 2\u00B2", "xSpeaker 2, Speaker 2a, Speaker 2\u00B2"},
      {"\u2014Speaker 2", "\u2014Bob"},
      {"Call Me Maybe", "Call Me Maybe"},
      {"Me wanted [me].", "Dana wanted Dana."},
      {"Speaker 2 Review With The Team [me]", "Bob Review With The Team Dana"},
  };
  for (const Case& c : cases) EXPECT_EQ(rewrite_speaker_tags(pairs, c.text), c.result) << c.text;
}

// Without a usable "Me" pair the bare word stays and the tag becomes plain "Me". A blank first
// pair counts as found, so the "Dana" after it is not tried.
TEST(RewriteSpeakerTags, WithoutAUserPair) {
  const std::vector<SpeakerNamePair> none;
  EXPECT_EQ(rewrite_speaker_tags(none, "Me wanted [me] and [speaker 02]."), "Me wanted Me and Speaker 2.");
  const std::vector<SpeakerNamePair> others = {{"Speaker 1", "Ann"}};
  EXPECT_EQ(rewrite_speaker_tags(others, "Me wanted [me] and Speaker 1."), "Me wanted Me and Ann.");
  const std::vector<SpeakerNamePair> blank_me = {{"Me", ""}, {"Me", "Dana"}};
  EXPECT_EQ(rewrite_speaker_tags(blank_me, "Me wanted [me]."), "Me wanted Me.");
  // Tags match in any case, but pair labels are compared exactly with the normalised "Me" and
  // "Speaker 1", so lower-case pairs find nothing.
  const std::vector<SpeakerNamePair> case_sensitive = {{"me", "Dana"}, {"speaker 1", "Ann"}};
  EXPECT_EQ(rewrite_speaker_tags(case_sensitive, "[me] and [speaker 1]"), "Me and Speaker 1");
}

// Keeps a meeting with no voice list apart from one with an empty list; both are tested and must
// read the same.
Meeting meeting_with(std::optional<std::vector<Voice>> voices) {
  Meeting m;
  m.id = "1700000000000-0badcafe";
  m.voices = std::move(voices);
  return m;
}

// The name has no default, so each row says outright whether its voice is named.
Voice voice(std::string label, std::optional<std::string> name) {
  Voice v;
  v.label = std::move(label);
  v.name = std::move(name);
  return v;
}

// For a repeated label the last named voice wins, unlike a plain pair list, where the first pair
// does.
TEST(RewriteSpeakerTagsWithVoices, ThroughTheNamedVoices) {
  const std::string text = "Me asked [speaker 1] and Speaker 2; [me] and Speaker 3 wanted.";
  struct Row {
    std::optional<std::vector<Voice>> voices;
    std::string result;
  };
  const Row rows[] = {
      {std::nullopt, "Me asked Speaker 1 and Speaker 2; Me and Speaker 3 wanted."},
      {std::vector<Voice>{}, "Me asked Speaker 1 and Speaker 2; Me and Speaker 3 wanted."},
      {std::vector<Voice>{voice("Speaker 1", "Ann"), voice("Speaker 2", std::nullopt), voice("Speaker 3", "Cy")},
       "Me asked Ann and Speaker 2; Me and Cy wanted."},
      // A later voice replaces an earlier one, also with a blank name.
      {std::vector<Voice>{voice("Speaker 1", "Ann"), voice("Speaker 1", "Bea"), voice("Speaker 3", "Cy"),
                          voice("Speaker 3", " ")},
       "Me asked Bea and Speaker 2; Me and Speaker 3 wanted."},
      // A named voice labelled "Me" replaces the given name; an unnamed one does not.
      {std::vector<Voice>{voice("Me", "Dana")}, "Dana asked Speaker 1 and Speaker 2; Dana and Speaker 3 wanted."},
      {std::vector<Voice>{voice("Me", std::nullopt)}, "Me asked Speaker 1 and Speaker 2; Me and Speaker 3 wanted."},
  };
  for (const Row& r : rows) {
    // The given name is "Me" itself, so in this table only a voice labelled "Me" can visibly
    // change the user's name.
    EXPECT_EQ(rewrite_speaker_tags_with_voices(meeting_with(r.voices), text, "Me"), r.result);
  }
}

TEST(RewriteSpeakerTagsWithVoices, TheGivenNameForMe) {
  const Meeting m = meeting_with(std::vector<Voice>{voice("Speaker 1", "Ann")});
  EXPECT_EQ(rewrite_speaker_tags_with_voices(m, "Me wanted [me] and [speaker 1].", "Dana"),
            "Dana wanted Dana and Ann.");
  EXPECT_EQ(rewrite_speaker_tags_with_voices(m, "Me wanted [me].", ""), "Me wanted Me.");
  // The blank voice name replaces "Dana" before blankness is judged, so the result is "Me" and not
  // the given name.
  const Meeting blank_me = meeting_with(std::vector<Voice>{voice("Me", "")});
  EXPECT_EQ(rewrite_speaker_tags_with_voices(blank_me, "Me wanted [me].", "Dana"), "Me wanted Me.");
}

}  // namespace
}  // namespace yolt
