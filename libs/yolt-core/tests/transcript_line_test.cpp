/*
 * Checks how the turns of a call become readable lines. The lower layer is build_turn_line, which
 * weaves asides into a turn's text and records where each word and aside sits in the result. The
 * upper layer is compose_call_view, which takes a CallViewInput and adds display names, clocks,
 * people and notes. Both must lay out text identically, because aside positions are offsets into
 * the flow text, and one test compares them directly. Most view tests start from a shared fixture
 * call that input_of turns into an input.
 */
#include "yolt/core/turns/line.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "call_fixture.hpp"

namespace yolt {
namespace {

using testing::make_aside;
using testing::make_turn;
using testing::make_voice;

const qev::words::Words& english() {
  // Loaded once, on first use, and kept for the whole run, so the returned reference stays valid.
  static const qev::words::Words words = qev::words::load_strings("yolt", "en");
  return words;
}

TEST(TranscriptLine, ClockTexts) {
  struct Row {
    double seconds;
    std::string clock;
  };
  // Fractions are cut, not rounded, so 3599.99 stays 59:59. Hours appear only from 3600 on, and
  // minutes are then padded: 3725 is 1 hour, 2 minutes and 5 seconds. NaN reads as zero, and a
  // huge value is held at the largest 64-bit whole second.
  const Row rows[] = {
      {0, "0:00"},
      {59.9, "0:59"},
      {75, "1:15"},
      {3599.99, "59:59"},
      {3600, "1:00:00"},
      {3725, "1:02:05"},
      {36000, "10:00:00"},
      {std::numeric_limits<double>::quiet_NaN(), "0:00"},
      {1e300, "2562047788015215:30:07"},  // the largest whole second there is
  };
  for (const Row& r : rows) EXPECT_EQ(clock_text(r.seconds), r.clock) << r.seconds;
}

TEST(TranscriptLine, FlowAndAsideOffsets) {
  struct Row {
    std::string text;
    std::vector<Aside> asides;
    std::string flow;
    std::vector<TurnAsideSpan> spans;
  };
  // An aside's position is the number of words before it, and one past the end goes last. Spans
  // are half-open offsets into the flow: "we should ship" is 14 characters, a space follows, so
  // "yes" covers 15 to 18. The empty word in "a  b" counts too, so position 2 lands before the b.
  const Row rows[] = {
      {"we should ship it", {}, "we should ship it", {}},
      {"a  b", {}, "a  b", {}},  // the empty word between two spaces stays
      {"", {}, "", {}},
      {"we should ship it", {make_aside(3, "S2", "yes")}, "we should ship yes it", {{15, 18, "S2"}}},
      {"we should ship it", {make_aside(0, "S2", "yes")}, "yes we should ship it", {{0, 3, "S2"}}},
      {"we should ship it", {make_aside(9, "S2", "yes")}, "we should ship it yes", {{18, 21, "S2"}}},
      {"we ship", {make_aside(1, "S2", "oh no")}, "we oh no ship", {{3, 8, "S2"}}},
      {"we ship it",
       {make_aside(2, "S2", "x"), make_aside(1, "S3", "y"), make_aside(1, "S4", "z")},
       "we y z ship x it",
       {{3, 4, "S3"}, {5, 6, "S4"}, {12, 13, "S2"}}},  // sorted by position, stored order among equals
      {"a  b", {make_aside(2, "S2", "x")}, "a  x b", {{3, 4, "S2"}}},
  };
  for (const Row& r : rows) {
    const TurnLine line = build_turn_line(make_turn("S1", 0, 2, r.text, r.asides));
    EXPECT_EQ(line.flow, r.flow) << r.text;
    EXPECT_EQ(line.asides, r.spans) << r.text;
  }
}

TEST(TranscriptLine, WordsCarryTimingsOnlyWhereTheyMatchTheirText) {
  Turn turn = make_turn("S1", 0, 2, "so we ship");
  turn.words = {{0.0, 0.2}, {0.3, 0.5}, {0.6, 0.9}};
  Aside matching = make_aside(1, "S2", "yes");
  matching.words = {{0.25, 0.28}};
  Aside mismatched = make_aside(2, "S3", "oh no");
  mismatched.words = {{0.5, 0.6}};  // one timing for two words: not used
  turn.asides = {matching, mismatched};

  const TurnLine line = build_turn_line(turn);
  ASSERT_EQ(line.flow, "so yes we oh no ship");
  // Timings are matched separately for the turn and for each aside. The two-word aside with one
  // timing loses it for both words, but its neighbours keep theirs.
  const std::vector<LineWord> expected = {{0, 2, WordTiming{0.0, 0.2}}, {3, 6, WordTiming{0.25, 0.28}},
                                          {7, 9, WordTiming{0.3, 0.5}}, {10, 12, std::nullopt},
                                          {13, 15, std::nullopt},       {16, 20, WordTiming{0.6, 0.9}}};
  EXPECT_EQ(line.words, expected);

  turn.words.pop_back();  // two timings for three words: none is used
  for (const LineWord& word : build_turn_line(turn).words) {
    // Offset 3 is the aside "yes", whose own timing still matches and is therefore kept.
    if (word.from != 3) {
      EXPECT_FALSE(word.timing) << word.from;
    }
  }
}

TEST(TranscriptLine, AppendWordsTakesTheGivenTimingsInOrder) {
  TurnLine line;
  line.flow = "x";
  const std::vector<WordTiming> timings = {{1, 2}};
  // Unlike build_turn_line, append_words does not drop timings when the counts differ: "a" takes
  // the only one and "b" gets none. The flow is not empty, so a space comes first and "a" starts
  // at 2.
  append_words(line, "a b", timings);
  EXPECT_EQ(line.flow, "x a b");
  EXPECT_EQ(line.words, (std::vector<LineWord>{{2, 3, WordTiming{1, 2}}, {4, 5, std::nullopt}}));
}

TEST(TranscriptLine, SpeakerLabelsOfTurnsAndAsidesOnceEach) {
  const std::vector<Turn> turns = {make_turn("S1", 0, 2, "a", {make_aside(0, "S2", "b"), make_aside(0, "S1", "c")}),
                                   make_turn("Me", 1, 3, "d", {make_aside(0, "S3", "e")}), make_turn("S2", 2, 4, "f")};
  // Order of first appearance, with a turn's own speaker ahead of its asides. The later S1 and S2
  // add nothing.
  EXPECT_EQ(call_speaker_labels(turns), (std::vector<std::string>{"S1", "S2", "Me", "S3"}));
  EXPECT_TRUE(call_speaker_labels({}).empty());
}

// The input points into the meeting's notes, so the meeting must outlive it. Voices and turns must
// be set, since both are dereferenced unchecked; only the notes may be absent.
CallViewInput input_of(const Meeting& m, std::string_view user_name) {
  CallViewInput input;
  input.title = m.notes ? std::string_view(m.notes->title) : std::string_view();
  input.user_name = user_name;
  input.speakers = *m.voices;
  input.turns = *m.turns;
  input.notes = m.notes ? &*m.notes : nullptr;
  input.duration = 730;
  return input;
}

TEST(CallView, LinesReadWithDisplayNamesClocksAndInlineAsides) {
  const Meeting m = testing::fixture_call();
  const CallView view = compose_call_view(input_of(m, " Dana "), english());
  ASSERT_EQ(view.lines.size(), 3u);

  const TranscriptLine& first = view.lines[0];
  EXPECT_EQ(first.name, "Ana");
  EXPECT_EQ(first.speaker, "Speaker 1");
  EXPECT_EQ(first.clock, "0:05");
  EXPECT_EQ(first.flow, "we should ship yes it");
  // The text names the aside's speaker in brackets while the flow holds the bare words; the
  // offsets 15 to 18 below refer to the flow.
  EXPECT_EQ(first.text, "we should ship (Ben: yes) it");
  EXPECT_EQ(first.asides, (std::vector<LineAside>{{"Speaker 2", "Ben", 15, 18}}));

  EXPECT_EQ(view.lines[1].name, "Dana");
  EXPECT_EQ(view.lines[1].clock, "1:15");
  EXPECT_EQ(view.lines[1].text, "I can draft the notes");
  EXPECT_EQ(view.lines[2].name, "Speaker 3");  // unnamed: its label
  EXPECT_EQ(view.lines[2].clock, "1:02:05");
  // 730 seconds is 12 full minutes; the remaining 10 seconds are dropped.
  EXPECT_EQ(view.minutes, 12);
}

TEST(CallView, LinesLayOutTheirTurnsAsBuildTurnLineDoes) {
  std::vector<Turn> turns;
  // Leading, trailing, doubled and lone spaces as well as empty text, each with and without an
  // aside, since empty words are where two layouts would most easily drift apart.
  for (std::string text : {" a", "  ", "a  b ", "", " x y", "plain words"}) {
    turns.push_back(make_turn("S1", 0, 2, text));
    turns.push_back(make_turn("S1", 0, 2, text, {make_aside(1, "S2", "oh")}));
  }
  CallViewInput input;
  input.turns = turns;
  const CallView view = compose_call_view(input, english());
  ASSERT_EQ(view.lines.size(), turns.size());
  for (std::size_t i = 0; i < turns.size(); ++i) {
    const TurnLine laid = build_turn_line(turns[i]);
    EXPECT_EQ(view.lines[i].flow, laid.flow) << '"' << turns[i].text << '"';
    ASSERT_EQ(view.lines[i].asides.size(), laid.asides.size());
    for (std::size_t k = 0; k < laid.asides.size(); ++k) {
      EXPECT_EQ(view.lines[i].asides[k].from, laid.asides[k].from);
      EXPECT_EQ(view.lines[i].asides[k].to, laid.asides[k].to);
    }
    if (turns[i].asides.empty()) {
      // Without asides the text must come through unchanged, spaces included.
      EXPECT_EQ(view.lines[i].text, turns[i].text);
    }
  }
}

TEST(CallView, PeopleListTheUserOnlyWhenNamedAndHeard) {
  struct Row {
    std::string user_name;
    bool user_speaks;
    std::vector<CallPerson> people;
  };
  const std::vector<CallPerson> voices = {
      {"Ana", "https://example.com/ana"}, {"Ben", std::nullopt}, {"Speaker 3", std::nullopt}};
  auto with_user = voices;
  with_user.insert(with_user.begin(), CallPerson{"Dana", std::nullopt});
  // The user comes first in the list, but only with a usable name and a turn in the call. Blank
  // names do not count.
  const Row rows[] = {
      {"Dana", true, with_user}, {"", true, voices},
      {"   ", true, voices},     {"Me", true, voices},  // the same text as the word for "Me"
      {"Dana", false, voices},
  };
  for (const Row& r : rows) {
    Meeting m = testing::fixture_call();
    // The turn at index 1 is the user's, so removing it leaves a call in which the user never
    // speaks.
    if (!r.user_speaks) m.turns->erase(m.turns->begin() + 1);
    EXPECT_EQ(compose_call_view(input_of(m, r.user_name), english()).people, r.people) << r.user_name;
  }

  // A link shows only with a name.
  Meeting m = testing::fixture_call();
  // The turns still hold other speakers, yet only this voice is expected: people come from the
  // voices, not from the turns.
  m.voices = std::vector<Voice>{make_voice("Speaker 1", std::nullopt, "https://example.com/x")};
  EXPECT_EQ(compose_call_view(input_of(m, ""), english()).people,
            (std::vector<CallPerson>{{"Speaker 1", std::nullopt}}));
}

TEST(CallView, NotesReadWithTheCallsNames) {
  const Meeting m = testing::fixture_call();
  const CallView view = compose_call_view(input_of(m, "Dana"), english());
  ASSERT_TRUE(view.notes);
  const ViewNotes& notes = *view.notes;
  EXPECT_EQ(notes.summary, (std::vector<std::string>{"Ana wants to ship"}));
  EXPECT_EQ(notes.sections[0].items[0].text, "Ben checks the numbers");
  EXPECT_EQ(notes.sections[0].items[0].details, (std::vector<std::string>{"ask Dana first"}));
  EXPECT_EQ(notes.sections[0].items[0].at, 12.0);
  // A blank heading is passed on as it is.
  EXPECT_EQ(notes.sections[1].heading, " ");

  struct Owner {
    std::string owner, owner_label;
    bool done;
  };
  // The owner is the name to show, while owner_label keeps the stored label untouched, brackets
  // and lower case included.
  const Owner owners[] = {{"Ben", "Speaker 2", false}, {"Dana", "Me", true}, {"Speaker 3", "[speaker 3]", false}};
  ASSERT_EQ(notes.actions.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(notes.actions[i].owner, owners[i].owner) << i;
    EXPECT_EQ(notes.actions[i].owner_label, owners[i].owner_label) << i;
    EXPECT_EQ(notes.actions[i].done, owners[i].done) << i;
  }
  EXPECT_EQ(notes.actions[1].task, "Send the deck to Ana");
  EXPECT_EQ(notes.actions[1].at, 30.0);
  // The trailing space stays: the deadline is not trimmed.
  EXPECT_EQ(notes.actions[1].deadline, "Friday ");
}

TEST(CallView, EmptyCallsAndTheSmallFields) {
  CallViewInput input;
  input.title = "Untitled";
  input.date = "3 March";
  // A plain space and a no-break space together still count as blank, so the source is left out.
  input.source = " \u00A0";
  input.duration = 119.9;
  CallView view = compose_call_view(input, english());
  EXPECT_EQ(view.title, "Untitled");
  EXPECT_EQ(view.date, "3 March");
  EXPECT_TRUE(view.lines.empty());
  EXPECT_TRUE(view.people.empty());
  EXPECT_FALSE(view.notes);
  EXPECT_FALSE(view.source);  // blank
  EXPECT_EQ(view.minutes, 1);

  input.source = "recording.m4a";
  // A duration that is not a number or is negative gives 0 minutes, and infinity below is held at
  // the largest 64-bit value.
  for (double duration : {std::numeric_limits<double>::quiet_NaN(), -59.0}) {
    input.duration = duration;
    EXPECT_EQ(compose_call_view(input, english()).minutes, 0) << duration;
  }
  input.duration = std::numeric_limits<double>::infinity();
  view = compose_call_view(input, english());
  EXPECT_EQ(view.minutes, std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(view.source, "recording.m4a");
}

}  // namespace
}  // namespace yolt
