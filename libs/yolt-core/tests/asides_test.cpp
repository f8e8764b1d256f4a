/*
 * Checks how a short interjection between two turns of one speaker becomes an aside while those
 * two turns join into one host turn. Interjections fold when they are short in words and time and
 * the host soon resumes; otherwise the turns stay separate. An aside keeps its own text and times,
 * and its at says how many words of the host's joined text come before it.
 */
#include "yolt/core/turns/asides.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace yolt {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

Turn turn(std::string speaker, double start, double end, std::string text, std::vector<WordTiming> words = {}) {
  Turn t;
  t.speaker = std::move(speaker);
  t.start = start;
  t.end = end;
  t.text = std::move(text);
  t.words = std::move(words);
  return t;
}

// Leaves out the times, because a turn holding a NaN doesn't compare equal even to its own copy.
std::vector<std::string> texts(const std::vector<Turn>& turns) {
  std::vector<std::string> out;
  for (const Turn& t : turns) out.push_back(t.speaker + ": " + t.text);
  return out;
}

TEST(Asides, WordByteSpans) {
  using Spans = std::vector<std::pair<std::size_t, std::size_t>>;
  // Each single space ends a word, so the doubled space and the one at the end give empty spans,
  // and the end offset is one past the last byte. The count must match the text or there is no
  // result, as with 2 for three words. An empty text is one empty word.
  EXPECT_EQ(word_byte_spans("so the plan", 3), (Spans{{0, 2}, {3, 6}, {7, 11}}));
  EXPECT_EQ(word_byte_spans("a  b ", 4), (Spans{{0, 1}, {2, 2}, {3, 4}, {5, 5}}));
  EXPECT_EQ(word_byte_spans("", 1), (Spans{{0, 0}}));
  EXPECT_FALSE(word_byte_spans("so the plan", 2));
  EXPECT_FALSE(word_byte_spans("", 0));
}

TEST(Asides, ABriefInterjectionFoldsIntoTheSpeakersTurn) {
  const std::vector<WordTiming> w1 = {{8.0, 8.5}, {8.6, 9.0}, {9.1, 10.0}};
  const std::vector<WordTiming> w3 = {{10.6, 11.0}, {11.1, 12.0}};
  auto shown = turns_with_asides({turn("Speaker 1", 8.0, 10.0, "so the plan", w1),
                                  turn("Speaker 2", 10.2, 10.5, "right", {{10.2, 10.5}}),
                                  turn("Speaker 1", 10.6, 12.0, "is set", w3)});
  ASSERT_EQ(shown.size(), 1u);
  const Turn& host = shown[0];
  EXPECT_EQ(host.speaker, "Speaker 1");
  EXPECT_EQ(host.text, "so the plan is set");
  EXPECT_EQ(host.start, 8.0);
  EXPECT_EQ(host.end, 12.0);
  std::vector<WordTiming> joined = w1;
  joined.insert(joined.end(), w3.begin(), w3.end());
  EXPECT_EQ(host.words, joined);
  ASSERT_EQ(host.asides.size(), 1u);
  const Aside& aside = host.asides[0];
  EXPECT_EQ(aside.at, 3u);
  EXPECT_EQ(aside.speaker, "Speaker 2");
  EXPECT_EQ(aside.text, "right");
  EXPECT_EQ(aside.start, 10.2);
  EXPECT_EQ(aside.end, 10.5);
  EXPECT_EQ(aside.words, (std::vector<WordTiming>{{10.2, 10.5}}));
}

TEST(Asides, WhatStaysApart) {
  struct Case {
    const char* what;
    std::vector<Turn> turns;
  };
  // The cases fail on word count, length, a late or missing resume, or an unknown time:
  // comparisons with NaN are false, so it can't meet a limit. The last case has no interjection at
  // all, and neighbouring turns of one voice aren't merged for that.
  const std::vector<Case> cases = {
      {"three words",
       {turn("Speaker 1", 8, 10, "so the plan"), turn("Speaker 2", 10.2, 10.5, "yes I agree"),
        turn("Speaker 1", 10.6, 12, "is set")}},
      {"1.3 s of interjection",
       {turn("Speaker 1", 8, 10, "so"), turn("Speaker 2", 10.2, 11.5, "right"), turn("Speaker 1", 11.6, 12, "is set")}},
      {"resumes 3 s later",
       {turn("Speaker 1", 8, 10, "so"), turn("Speaker 2", 10.2, 10.5, "right"), turn("Speaker 1", 13.0, 14, "is set")}},
      {"never resumes", {turn("Speaker 1", 8, 10, "so"), turn("Speaker 2", 10.2, 10.5, "right")}},
      {"a NaN resume",
       {turn("Speaker 1", 8, 10, "so"), turn("Speaker 2", 10.2, 10.5, "right"), turn("Speaker 1", kNaN, 14, "is set")}},
      {"a NaN host end",
       {turn("Speaker 1", 8, kNaN, "so"), turn("Speaker 2", 10.2, 10.5, "right"),
        turn("Speaker 1", 10.6, 14, "is set")}},
      {"same voice twice with nothing between", {turn("Speaker 1", 8, 10, "so"), turn("Speaker 1", 10.1, 11, "then")}},
  };
  for (const Case& c : cases) {
    auto shown = derive_asides(c.turns);  // NaN times: compared by their texts
    EXPECT_EQ(texts(shown), texts(c.turns)) << c.what;
    for (const Turn& t : shown) EXPECT_TRUE(t.asides.empty()) << c.what;
  }
}

TEST(Asides, TwoVoicesFoldTogetherAndRunsJoin) {
  // The two voices between 4.1 and 5.2 fold as one group, after which the joined host goes on and
  // takes in ok as well. The last turn stays, since Me doesn't speak again.
  auto shown = derive_asides({
      turn("Me", 0, 4, "first part"),
      turn("Speaker 1", 4.1, 4.4, "mm"),
      turn("Speaker 2", 4.5, 5.2, "yeah"),
      turn("Me", 5.5, 7, "second part"),
      turn("Speaker 1", 7.1, 7.3, "ok"),
      turn("Me", 7.5, 9, "third"),
      turn("Speaker 1", 10, 12, "now my own turn here"),
  });
  EXPECT_EQ(texts(shown),
            (std::vector<std::string>{"Me: first part second part third", "Speaker 1: now my own turn here"}));
  const Turn& host = shown[0];
  ASSERT_EQ(host.asides.size(), 3u);
  EXPECT_EQ(host.asides[0].text, "mm");
  EXPECT_EQ(host.asides[0].at, 2u);
  EXPECT_EQ(host.asides[1].text, "yeah");
  EXPECT_EQ(host.asides[1].at, 2u);  // one fold shares its place
  EXPECT_EQ(host.asides[2].text, "ok");
  // Counted in the joined text: "first part second part" is four words.
  EXPECT_EQ(host.asides[2].at, 4u);
  EXPECT_EQ(host.end, 9);
  EXPECT_TRUE(host.words.empty());
}

TEST(Asides, JoinedTimingsNeedBothToMatchTheirTexts) {
  // The first turn's two timings fit "a b", but c has two for one word. Joined, they would no
  // longer line up with the words, so the host gets none at all; the fold itself still happens.
  auto shown = derive_asides({turn("Me", 0, 2, "a b", {{0, 1}, {1, 2}}), turn("Speaker 1", 2.1, 2.3, "hm"),
                              turn("Me", 2.5, 3, "c", {{2.5, 2.7}, {2.8, 3}})});  // two timings for one word
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, "a b c");
  EXPECT_TRUE(shown[0].words.empty());
  EXPECT_EQ(shown[0].asides.size(), 1u);
}

TEST(Asides, EndsAndSpansWithNaNs) {
  // A NaN end of the joined turn keeps the host's; NaN interjection times
  // don't count towards the span.
  auto shown = derive_asides({turn("Me", 0, 2, "a"), turn("Speaker 1", kNaN, 2.3, "hm"),
                              turn("Speaker 2", 2.1, kNaN, "ok"), turn("Me", 2.5, kNaN, "b")});
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].end, 2);
  // The times that count are 2.1 and 2.3, a span of 0.2 s, so both interjections fold.
  EXPECT_EQ(shown[0].asides.size(), 2u);
}

TEST(Asides, WordsAreRunsOfNonWhiteSpace) {
  // U+3000 and a no-break space separate words; the doubled space doesn't
  // make an empty word.
  auto shown = derive_asides(
      {turn("Me", 0, 2, "a"), turn("Speaker 1", 2.1, 2.3, "\u3000yes\u00A0 no  "), turn("Me", 2.5, 3, "b")});
  EXPECT_EQ(shown.size(), 1u);
  auto three = derive_asides(
      {turn("Me", 0, 2, "a"), turn("Speaker 1", 2.1, 2.3, "yes\u2009no\u3000maybe"), turn("Me", 2.5, 3, "b")});
  // The thin space separates too, which makes three words, one too many to fold.
  EXPECT_EQ(three.size(), 3u);
}

TEST(Asides, StoredAsidesWin) {
  // The hm between a and b would fold if the third turn didn't already carry an aside. That one
  // stored aside is enough to return the whole list unchanged.
  std::vector<Turn> stored = {turn("Me", 0, 2, "a"), turn("Speaker 1", 2.1, 2.3, "hm"), turn("Me", 2.5, 3, "b")};
  stored[2].asides.push_back(Aside{0, 2.8, "Speaker 1", 2.7, "oh", {}});
  EXPECT_EQ(derive_asides(stored), stored);
  EXPECT_TRUE(derive_asides({}).empty());
}

}  // namespace
}  // namespace yolt
