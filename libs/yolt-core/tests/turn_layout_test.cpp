// The turn readers that take the usual layout straight off the bytes give
// way to the strict reader for anything else: every one-byte change of a
// small call is read alike through the concrete byte reader and through the
// Reader interface, and refused alike with and without the turns, the word
// timings and all of the notes but their title, and with only some turns
// kept.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <bit>
#include <cstdint>
#include <random>
#include <span>
#include <string_view>
#include <vector>

#include "generated_calls.hpp"
#include "yolt/core/record/meeting.hpp"

namespace yolt {
namespace {

std::string outcome(const json::Result<Meeting>& read) { return read ? "ok" : read.error().message; }

// Turns and asides in the writer's layout (the first of each teaches it to
// the reader; the third to fifth are then taken on bare pointers, the gap
// after the third teaching what stands between two turns, so that the
// fifth is taken straight after the fourth) and a few that stray from it:
// keys out of order, escapes, an unknown key, an empty aside.
constexpr std::string_view kCall = R"({
  "app" : "a",
  "id" : "i",
  "startedAt" : "2024-05-01T09:30:00Z",
  "status" : "ready",
  "turns" : [
    {
      "end" : 1.5,
      "speaker" : "Me",
      "start" : 0.25,
      "text" : "hello there",
      "words" : "25 40 10 30"
    },
    {
      "asides" : [
        {
          "at" : 1,
          "end" : 2.5,
          "speaker" : "Speaker 1",
          "start" : 2,
          "text" : "yes",
          "words" : "200 50"
        },
        {
          "at" : 2,
          "end" : 2.75,
          "speaker" : "Me",
          "start" : 2.5,
          "text" : "no"
        },
        {}
      ],
      "end" : 3,
      "speaker" : "Speaker 2",
      "start" : 1.75,
      "text" : "caf\u00e9 \"ok\""
    },
    {
      "asides" : [
        {
          "at" : 1,
          "end" : 3.25,
          "speaker" : "Me",
          "start" : 3,
          "text" : "mm",
          "words" : "300 25"
        }
      ],
      "end" : 3.5,
      "speaker" : "Speaker 1",
      "start" : 3,
      "text" : "plain again",
      "words" : "300 20 5 25"
    },
    {
      "end" : 3.75,
      "speaker" : "Me",
      "start" : 3.5,
      "text" : "once more"
    },
    {
      "end" : 3.9,
      "speaker" : "Speaker 2",
      "start" : 3.8,
      "text" : "yes",
      "words" : "380 10"
    },
    {
      "text" : "out of order", "start" : -0.0, "speaker" : "Me", "end" : 1e2, "zz" : [1]
    },
    {
      "end" : 4,
      "speaker" : "Me",
      "start" : 3.5,
      "text" : "é",
      "words" : 7
    }
  ]
})";

Notes titled(std::string title) {
  Notes notes;
  notes.title = std::move(title);
  return notes;
}

// What the call list's reading keeps of a call: no turns, and of its notes
// the title.
Meeting as_listed(Meeting meeting) {
  meeting.turns.reset();
  if (meeting.notes) meeting.notes = titled(meeting.notes->title);
  return meeting;
}

// The turns a reading keeps: a few rules of place and start, as a search
// keeps the turns of its hit windows.
struct KeptTurns {
  std::string_view name;
  TurnWanted wanted;
};
const KeptTurns kKeptTurns[] = {
    {"every other", [](std::size_t place, double) { return place % 2 == 1; }},
    {"all", [](std::size_t, double) { return true; }},
    {"from 3 s on", [](std::size_t, double start) { return start >= 3; }},
};

// What parse_meeting_with_turns_where gives where the full reading gave
// `read`: its turns without word timings that `wanted` takes, each place
// asked once in order.
Meeting only_wanted(const Meeting& read, const TurnWanted& wanted) {
  Meeting kept = testing::without_word_timings(read);
  if (!kept.turns) return kept;
  std::vector<Turn> turns;
  for (std::size_t i = 0; i < kept.turns->size(); ++i) {
    if (wanted(i, (*kept.turns)[i].start)) turns.push_back((*kept.turns)[i]);
  }
  kept.turns = std::move(turns);
  return kept;
}

// The new reader beside the full one on `text`: refused alike, and where
// both read, the same record with the wanted turns, each turn asked of in
// order.
void expect_wanted_turns_alike(const std::string& text, const json::Result<Meeting>& full,
                               std::span<const KeptTurns> rules = kKeptTurns) {
  for (const auto& [name, wanted] : rules) {
    SCOPED_TRACE(name);
    std::vector<std::size_t> asked;
    const TurnWanted asking = [&](std::size_t place, double start) {
      asked.push_back(place);
      return wanted(place, start);
    };
    const auto some = parse_meeting_with_turns_where(text, asking);
    EXPECT_EQ(outcome(some), outcome(full));
    if (full && some) {
      EXPECT_EQ(*some, only_wanted(*full, wanted));
      std::vector<std::size_t> every(full->turns ? full->turns->size() : 0);
      for (std::size_t i = 0; i < every.size(); ++i) every[i] = i;
      EXPECT_EQ(asked, every);
    }
  }
}

// Every one-byte change in [from, to) of the call; how many of them read.
// `rules`: the turns kept by the reading of only some.
int read_alike_after_each_change(std::size_t from, std::size_t to, std::string_view call = kCall,
                                 std::span<const KeptTurns> rules = kKeptTurns) {
  const std::string base(call);
  constexpr std::string_view kBytes[] = {"",  " ", "\"", "\\", ",", "}", "]",    "{",
                                         ":", "0", "-",  ".",  "e", "x", "\xff", "\n"};
  int accepted = 0;
  for (std::size_t at = from; at < to; ++at) {
    for (std::string_view replacement : kBytes) {
      for (bool insert : {false, true}) {
        std::string text = base;
        text.replace(at, insert ? 0 : 1, replacement);
        SCOPED_TRACE(fmt::format("at {} {} {:?}", at, insert ? "insert" : "replace", replacement));
        const auto fast = parse_meeting(text);
        auto reader = json::byte_reader(text);
        auto strict = read_meeting(*reader);
        if (auto f = json::finish(*reader); strict && !f) strict = std::unexpected(f.error());
        EXPECT_EQ(outcome(fast), outcome(strict));
        if (fast && strict) {
          EXPECT_EQ(*fast, *strict);
          ++accepted;
        }
        const auto light = parse_meeting_without_turns(text);
        EXPECT_EQ(outcome(light), outcome(fast));
        const auto listed = parse_meeting_for_listing(text);
        EXPECT_EQ(outcome(listed), outcome(fast));
        if (fast && listed) {
          EXPECT_EQ(*listed, as_listed(*fast));
        }
        const auto untimed = parse_meeting_without_word_timings(text);
        EXPECT_EQ(outcome(untimed), outcome(fast));
        if (fast && untimed) {
          EXPECT_EQ(*untimed, testing::without_word_timings(*fast));
        }
        expect_wanted_turns_alike(text, fast, rules);
        if (::testing::Test::HasFailure()) return accepted;
      }
    }
  }
  return accepted;
}

// In two halves of the turns' bytes, so that the two run side by side.
std::size_t turns_from() { return kCall.find("\"turns\""); }
std::size_t halfway() { return (turns_from() + kCall.size()) / 2; }

TEST(TurnLayout, EveryOneByteChangeOfTheFirstHalfReadsAsTheStrictReaderReadsIt) {
  const std::string base(kCall);
  ASSERT_EQ(outcome(parse_meeting(base)), "ok");
  ASSERT_EQ(parse_meeting(base)->turns->size(), 7u);
  EXPECT_GT(read_alike_after_each_change(turns_from(), halfway()), 500);
}

TEST(TurnLayout, EveryOneByteChangeOfTheSecondHalfReadsAsTheStrictReaderReadsIt) {
  EXPECT_GT(read_alike_after_each_change(halfway(), kCall.size()), 500);
}

// Notes with every part the reader knows, a few of them off the usual
// form: an escape, nulls for the optional values, an unknown key, an empty
// list; the title is the only part the call list keeps.
constexpr std::string_view kNotedCall = R"({
  "app" : "a",
  "id" : "i",
  "notes" : {
    "actions" : [
      {
        "at" : 12.5,
        "deadline" : "Friday",
        "done" : true,
        "owner" : "Me",
        "task" : "send the \"numbers\""
      },
      {
        "deadline" : null,
        "done" : null,
        "owner" : "Speaker 1",
        "task" : "review",
        "zz" : {}
      }
    ],
    "decisions" : [
      "ship it",
      "caf\u00e9"
    ],
    "names" : [
      {
        "evidence" : "said so",
        "name" : "Ana",
        "speaker" : "Speaker 1"
      },
      {
        "evidence" : "",
        "name" : null,
        "speaker" : "Speaker 2"
      }
    ],
    "sections" : [
      {
        "heading" : "Plan",
        "items" : [
          {
            "at" : 3,
            "details" : [
              "first",
              "second"
            ],
            "text" : "the plan"
          },
          {
            "text" : "bare"
          }
        ]
      },
      {
        "heading" : "Empty",
        "items" : []
      }
    ],
    "summary" : [
      "we met"
    ],
    "title" : "Weekly \u0022sync\u0022"
  },
  "startedAt" : "2024-05-01T09:30:00Z",
  "status" : "ready",
  "turns" : [
    {
      "end" : 1.5,
      "speaker" : "Me",
      "start" : 0.25,
      "text" : "hello there",
      "words" : "25 40 10 30"
    }
  ]
})";

TEST(TurnLayout, EveryOneByteChangeOfTheNotesReadsAlikeWithOnlyTheirTitleKept) {
  const std::string base(kNotedCall);
  const auto whole = parse_meeting(base);
  ASSERT_EQ(outcome(whole), "ok");
  ASSERT_EQ(whole->notes->title, "Weekly \"sync\"");
  const auto listed = parse_meeting_for_listing(base);
  ASSERT_EQ(outcome(listed), "ok");
  EXPECT_EQ(listed->notes, titled("Weekly \"sync\""));
  EXPECT_EQ(parse_meeting_for_listing(
                R"({"app":"a","id":"i","notes":null,"startedAt":"2024-05-01T09:30:00Z","status":"ready"})")
                ->notes,
            std::nullopt);
  const std::size_t from = kNotedCall.find("\"notes\"");
  // The notes come before the turns: one rule of kept turns is enough.
  EXPECT_GT(
      read_alike_after_each_change(from, kNotedCall.find("\"startedAt\""), kNotedCall, std::span(kKeptTurns).first(1)),
      500);
}

// A call's keys before its turns, for calls whose turns are made up below.
constexpr std::string_view kCallUpToItsTurns = R"({
  "app" : "a",
  "id" : "i",
  "startedAt" : "2024-05-01T09:30:00Z",
  "status" : "ready",
  "turns" : [)";

// Times of every length, the point anywhere, read off the bytes as the
// strict reader reads them, bit for bit: one turn for each split of up to
// twenty digits, in the writer's layout so that they take the fast steps.
TEST(TurnLayout, TimesOfEveryLengthReadAsTheStrictReaderReadsThem) {
  std::mt19937 random(11);
  const auto digits = [&](int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += static_cast<char>('0' + (i == 0 ? 1 + random() % 9 : random() % 10));
    return text;
  };
  std::string call(kCallUpToItsTurns);
  int turns = 0;
  for (int whole = 1; whole <= 19; ++whole) {
    for (int fraction = 1; whole + fraction <= 20; ++fraction) {
      const std::string end = (turns % 3 == 0 ? "-" : "") + digits(whole) + "." + digits(fraction);
      const std::string start = (turns % 5 == 0 ? std::string("0") : digits(fraction)) + "." + digits(whole);
      call += fmt::format(R"({}
    {{
      "end" : {},
      "speaker" : "Me",
      "start" : {},
      "text" : "t"
    }})",
                          turns == 0 ? "" : ",", end, start);
      ++turns;
    }
  }
  call += "\n  ]\n}";
  const auto fast = parse_meeting(call);
  auto reader = json::byte_reader(call);
  const auto strict = read_meeting(*reader);
  ASSERT_TRUE(fast) << fast.error().message;
  ASSERT_TRUE(strict) << strict.error().message;
  ASSERT_EQ(fast->turns->size(), static_cast<std::size_t>(turns));
  for (int i = 0; i < turns; ++i) {
    const Turn& got = (*fast->turns)[static_cast<std::size_t>(i)];
    const Turn& want = (*strict->turns)[static_cast<std::size_t>(i)];
    EXPECT_EQ(std::bit_cast<std::uint64_t>(got.end), std::bit_cast<std::uint64_t>(want.end)) << i;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(got.start), std::bit_cast<std::uint64_t>(want.start)) << i;
  }
  EXPECT_EQ(outcome(parse_meeting_without_turns(call)), "ok");
}

// A call long enough for its turns to be checked in chains side by side
// (the call list's reading), and for the full reading to size its list of
// turns from the first of them: every one-byte change around where the
// second and third chains start, across turns with asides in different
// chains, and across the turns after which the list is sized, is refused
// or taken as the strict reader does, by both readings.
TEST(TurnLayout, LongCallsAreCheckedAsTheStrictReaderReadsThem) {
  std::string call(kCallUpToItsTurns);
  std::vector<std::size_t> aside_turns, turn_starts;
  for (int i = 0; i < 100; ++i) {
    const double start = i * 1.25;
    turn_starts.push_back(call.size());
    if (i % 9 == 4) aside_turns.push_back(call.size());
    const std::string asides = i % 9 != 4 ? ""
                                          : fmt::format(R"(
      "asides" : [
        {{
          "at" : 1,
          "end" : {},
          "speaker" : "Me",
          "start" : {},
          "text" : "mm",
          "words" : "300 25"
        }}
      ],)",
                                                        start + 0.5, start);
    const std::string words = i % 4 == 0 ? "" : ",\n      \"words\" : \"125 40 10 30 5 15\"";
    call += fmt::format(R"({}
    {{{}
      "end" : {},
      "speaker" : "Speaker {}",
      "start" : {},
      "text" : "turn {} of a call long enough to be checked in chains"{}
    }})",
                        i == 0 ? "" : ",", asides, start + 1, i % 3, start, i, words);
  }
  call += "\n  ]\n}";
  ASSERT_GT(call.size(), 20000u);

  const auto strict_read = [](const std::string& text) {
    auto reader = json::byte_reader(text);
    auto strict = read_meeting(*reader);
    if (auto f = json::finish(*reader); strict && !f) strict = std::unexpected(f.error());
    return strict;
  };
  ASSERT_EQ(outcome(strict_read(call)), "ok");
  ASSERT_EQ(outcome(parse_meeting_without_turns(call)), "ok");
  ASSERT_EQ(*parse_meeting(call), *strict_read(call));
  std::vector<std::size_t> places;
  // From where the second and third chains are looked for to past the
  // turn where they start: a third and two thirds of the bytes after the
  // first turn with asides (which teaches their layout; the chains are
  // taken from the turn after it).
  const std::size_t chains_from = call.find("\n    },", aside_turns[0]) + 6;
  for (const std::size_t third : {std::size_t{1}, std::size_t{2}}) {
    const std::size_t from = chains_from + (call.size() - chains_from) * third / 3;
    for (std::size_t at = from - 50; at < from + 350; ++at) places.push_back(at);
  }
  for (const std::size_t turn : {aside_turns[1], aside_turns[aside_turns.size() / 2], aside_turns.back()}) {
    for (std::size_t at = turn; at < turn + 300; at += 7) places.push_back(at);
  }
  // The list is sized once some thirty turns after the first one taken on
  // bare pointers (the second).
  for (std::size_t at = turn_starts[28]; at < turn_starts[40]; at += 9) places.push_back(at);
  for (std::size_t at = call.size() - 120; at < call.size(); ++at) places.push_back(at);
  int accepted = 0;
  for (const std::size_t at : places) {
    for (const std::string_view replacement : {"", "\"", "\\", "}", "x", "\n", "{"}) {
      std::string text = call;
      text.replace(at, 1, replacement);
      const auto strict = strict_read(text);
      const std::string want = outcome(strict);
      ASSERT_EQ(outcome(parse_meeting_without_turns(text)), want) << "at " << at << " " << replacement;
      const auto full = parse_meeting(text);
      ASSERT_EQ(outcome(full), want) << "at " << at << " " << replacement;
      if (full && strict) {
        ASSERT_EQ(*full, *strict) << "at " << at << " " << replacement;
      }
      {
        SCOPED_TRACE(fmt::format("at {} {:?}", at, replacement));
        // Every other turn: kept and dropped turns on either side of each change.
        expect_wanted_turns_alike(text, full, std::span(kKeptTurns).first(1));
        if (::testing::Test::HasFailure()) return;
      }
      accepted += want == "ok";
    }
  }
  EXPECT_GT(accepted, 300);
}

}  // namespace
}  // namespace yolt
