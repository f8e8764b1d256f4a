// The turn readers that take the usual layout straight off the bytes give
// way to the strict reader for anything else: every one-byte change of a
// small call is read alike through the concrete byte reader and through the
// Reader interface, and refused alike with and without the turns and the
// word timings.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string_view>

#include "generated_calls.hpp"
#include "yolt/core/meeting.hpp"

namespace yolt {
namespace {

std::string outcome(const json::Result<Meeting>& read) { return read ? "ok" : read.error().message; }

// Turns and asides in the writer's layout (the first of each teaches it to
// the reader; the third and fourth are then checked in it on bare pointers
// where nothing is kept) and a few that stray from it: keys out of order,
// escapes, an unknown key, an empty aside.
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

TEST(TurnLayout, EveryOneByteChangeReadsAsTheStrictReaderReadsIt) {
  const std::string base(kCall);
  ASSERT_EQ(outcome(parse_meeting(base)), "ok");
  ASSERT_EQ(parse_meeting(base)->turns->size(), 6u);
  const std::size_t from = base.find("\"turns\"");
  constexpr std::string_view kBytes[] = {"", " ", "\"", "\\", ",", "}", "]", "{", ":", "0", "-", ".", "e", "x", "\xff", "\n"};
  int accepted = 0;
  for (std::size_t at = from; at < base.size(); ++at) {
    for (std::string_view replacement : kBytes) {
      for (bool insert : {false, true}) {
        std::string text = base;
        text.replace(at, insert ? 0 : 1, replacement);
        SCOPED_TRACE(fmt::format("at {} {} {:?}", at, insert ? "insert" : "replace", replacement));
        const auto fast = parse_meeting(text);
        auto reader = json::byte_reader(text);
        auto strict = read_meeting(*reader);
        if (auto f = json::finish(*reader); strict && !f) strict = std::unexpected(f.error());
        ASSERT_EQ(outcome(fast), outcome(strict));
        if (fast) {
          ASSERT_EQ(*fast, *strict);
          ++accepted;
        }
        const auto light = parse_meeting_without_turns(text);
        ASSERT_EQ(outcome(light), outcome(fast));
        const auto untimed = parse_meeting_without_word_timings(text);
        ASSERT_EQ(outcome(untimed), outcome(fast));
        if (fast) {
          ASSERT_EQ(*untimed, testing::without_word_timings(*fast));
        }
      }
    }
  }
  EXPECT_GT(accepted, 1000);
}

}  // namespace
}  // namespace yolt
