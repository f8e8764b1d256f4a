/*
 * Checks how the voices of a call get suggested names, first from names seen during the call and
 * then from stored voice prints. suggest_voice_names takes the labels, the call's prints, the
 * known persons and the evidence; a name from the evidence settles its label and also withdraws
 * that person from print matching. What remains is paired by score, each person going to one voice
 * at most. The last test covers utf16_ranges, which turns byte ranges of UTF-8 text into ranges of
 * UTF-16 units.
 */
#include "yolt/core/memory/naming_suggestions.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace yolt {
namespace {

// The values go in by position, so a change in the order of Stored's fields has to be followed
// here.
Stored person(std::string id, std::string name, std::vector<std::vector<float>> prints) {
  return Stored{std::move(id), std::move(name), std::move(prints), 0, std::nullopt, {}};
}

const SuggestionReason kKnown{"Known voice", {}};

// A 2-D print at `degrees` from (1, 0): its score against (1, 0) is the cosine.
std::vector<float> at_angle(double degrees) {
  const double r = degrees * M_PI / 180;
  return {static_cast<float>(std::cos(r)), static_cast<float>(std::sin(r))};
}

TEST(NamingSuggestions, EvidenceFromTheCall) {
  const std::vector<Stored> known = {person("A", "ANNA", {{1, 0}}), person("B", "Bo", {})};
  // Speaker 2 is also in the second list, which is what turns its reason into the captions
  // wording; Speaker 1 is not and gets the speaking one.
  CallEvidence evidence{{{"Speaker 1", "Anna"}, {"Speaker 2", "Cy"}, {"Me", "Me Myself"}}, {"Speaker 2"}, "Zoom"};
  // Five labels give four results: "Me" is left out although it has both a seen name and a print.
  // The match is exact, so "me" and the empty label keep their entries.
  const std::vector<std::string> labels = {"Me", "Speaker 1", "Speaker 2", "me", ""};
  const MeetingVoices prints = {{"Speaker 1", {1, 0}}, {"me", {1, 0}}, {"Me", {1, 0}}};
  const auto got = suggest_voice_names(labels, prints, known, evidence);
  const std::vector<VoiceSuggestion> expected = {
      // The seen name wins and no print is tried; its person is found by name.
      {"Speaker 1", "Anna", "A", SuggestionReason{"Spoke while %@ showed %@ speaking", {"Zoom", "Anna"}}},
      {"Speaker 2", "Cy", std::nullopt, SuggestionReason{"Captions in %@ said %@", {"Zoom", "Cy"}}},
      // Anna's name was seen, so her print is offered to nobody else.
      {"me", std::nullopt, std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt, std::nullopt},
  };
  EXPECT_EQ(got, expected);
  EXPECT_EQ(evidence_suggestion("Speaker 9", known, evidence), (VoiceSuggestion{"Speaker 9", {}, {}, {}}));
}

TEST(NamingSuggestions, PrintMatches) {
  struct Case {
    const char* what;
    std::vector<Stored> known;
    MeetingVoices prints;
    std::vector<std::optional<std::string>> persons;  // per label "Speaker 1", "Speaker 2"
  };
  // Prints need not have length 1: {0.3, 0.4} against itself has a dot product of only 0.25, yet
  // must score 1. In the row with two persons, Speaker 2 takes Ana with cos 5° = 0.996 over
  // Speaker 1's cos 20° = 0.940, and Speaker 1 falls back to Bo with cos 25° = 0.906. With Ana
  // alone, Speaker 1 gets nobody, though cos 30° = 0.866 is above the threshold.
  const std::vector<Case> cases = {
      {"equal print scores 1", {person("A", "Ana", {{0.3f, 0.4f}})}, {{"Speaker 1", {0.3f, 0.4f}}}, {"A", {}}},
      {"other length", {person("A", "Ana", {{1, 0, 0}})}, {{"Speaker 1", {1, 0}}}, {{}, {}}},
      {"zero print", {person("A", "Ana", {{0, 0}})}, {{"Speaker 1", {0, 0}}}, {{}, {}}},
      // 0.6 exactly (as a 32-bit float) counts; the float just below it does not.
      {"at threshold", {person("A", "Ana", {{0.6f, 0.8f}})}, {{"Speaker 1", {1, 0}}}, {"A", {}}},
      {"just below", {person("A", "Ana", {{std::nextafter(0.6f, 0.0f), 0.8f}})}, {{"Speaker 1", {1, 0}}}, {{}, {}}},
      {"best print counts, not the mean",
       {person("A", "Ana", {{0, 1}, {1, 0}, {0, -1}})},
       {{"Speaker 1", {1, 0}}},
       {"A", {}}},
      {"higher score takes the person, the other its next",
       {person("A", "Ana", {at_angle(0)}), person("B", "Bo", {at_angle(45)})},
       {{"Speaker 1", at_angle(20)}, {"Speaker 2", at_angle(5)}},
       {"B", "A"}},
      {"one person for two voices",
       {person("A", "Ana", {at_angle(0)})},
       {{"Speaker 1", at_angle(30)}, {"Speaker 2", at_angle(5)}},
       {{}, "A"}},
      {"equal scores: the earlier person",
       {person("A", "Ana", {at_angle(10)}), person("B", "Bo", {at_angle(-10)})},
       {{"Speaker 1", at_angle(0)}},
       {"A", {}}},
      {"equal scores: the earlier voice",
       {person("A", "Ana", {at_angle(0)})},
       {{"Speaker 1", at_angle(10)}, {"Speaker 2", at_angle(-10)}},
       {"A", {}}},
      {"no prints in the call", {person("A", "Ana", {{1, 0}})}, {}, {{}, {}}},
  };
  const std::vector<std::string> labels = {"Speaker 1", "Speaker 2"};
  for (const Case& c : cases) {
    // Empty evidence leaves the prints as the only source of names.
    const auto got = suggest_voice_names(labels, c.prints, c.known, CallEvidence{});
    ASSERT_EQ(got.size(), 2u) << c.what;
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(got[i].person, c.persons[i]) << c.what << " #" << i;
      if (!c.persons[i]) continue;
      EXPECT_EQ(got[i].why, kKnown) << c.what;
      // Searches for the id the table expects, not the one returned, so a wrong result can't lead
      // to the end iterator. Each id in a row must therefore be among that row's known persons.
      const auto p =
          std::find_if(c.known.begin(), c.known.end(), [&](const Stored& s) { return s.id == *c.persons[i]; });
      EXPECT_EQ(got[i].suggestion, p->name) << c.what;
    }
  }
}

TEST(NamingSuggestions, SeenNamesHideThePersonByLowerCase) {
  // Both persons have the very print of Speaker 1 and would score 1, so only the seen names can
  // keep them back. The second pair differs in the case of É, which lowering ASCII letters alone
  // would miss.
  const std::vector<Stored> known = {person("A", "anna", {{1, 0}}), person("B", "\xC3\x89MILE", {{1, 0}})};
  const CallEvidence evidence{{{"Speaker 2", "Anna"}, {"Speaker 3", "\xC3\xA9mile"}}, {}, ""};
  const std::vector<std::string> labels = {"Speaker 1"};
  const auto got = suggest_voice_names(labels, {{"Speaker 1", {1, 0}}}, known, evidence);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].suggestion, std::nullopt);
}

TEST(NamingSuggestions, Utf16Ranges) {
  // The characters start at bytes 0, 1, 3 and 7 and take 1, 1, 2 and 1 UTF-16 units, 5 in all.
  const std::string text = "a\xC3\xA9\xF0\x9F\x98\x80z";  // 1, 2, 4 and 1 bytes
  struct Case {
    std::vector<TextRange> bytes;
    std::vector<TextRange> units;
  };
  // An offset that falls inside a character, or before the previous end, gives the position
  // already reached: start 2 gives 0 and not 1, and end 5 after start 3 stays at 2. Offsets past
  // the text stop at 5.
  const std::vector<Case> cases = {
      {{{0, 3}, {3, 8}}, {{0, 2}, {2, 5}}},
      {{{2, 8}}, {{0, 5}}},                  // starts inside the second character
      {{{0, 100}}, {{0, 5}}},                // beyond the text
      {{{3, 5}}, {{2, 2}}},                  // ends inside the emoji
      {{{3, 7}, {1, 2}}, {{2, 4}, {4, 4}}},  // a start before the previous end
      {{{8, 8}, {9, 12}}, {{5, 5}, {5, 5}}},
      {{}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(utf16_ranges(text, c.bytes), c.units);
}

}  // namespace
}  // namespace yolt
