// The call list's check of a long call's turns, whose usual turns are
// taken in blocks of 16, 32 and 64 bytes with their answers put off: every
// one-byte change inside turns taken that way (each byte of a text's or a
// word timings' first blocks and the one after, a speaker's first block,
// times at the edge of their block), and across the last bytes of the
// turns, where too few are left for the blocks, is refused or taken as the
// strict reader does.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <string_view>
#include <vector>

#include "yolt/core/record/meeting.hpp"

namespace yolt {
namespace {

std::string outcome(const json::Result<Meeting>& read) { return read ? "ok" : read.error().message; }

json::Result<Meeting> strict_read(std::string_view text) {
  auto reader = json::byte_reader(text);
  auto strict = read_meeting(*reader);
  if (auto f = json::finish(*reader); strict && !f) strict = std::unexpected(f.error());
  return strict;
}

// A text of `size` bytes of plain ASCII.
std::string text_of(std::size_t size) {
  std::string text;
  for (std::size_t i = 0; i < size; ++i) text += i % 6 == 5 ? ' ' : static_cast<char>('a' + i % 23);
  return text;
}

std::string words_of(std::size_t size) {
  std::string words;
  for (std::size_t i = 0; i < size; ++i) words += i % 4 == 3 ? ' ' : static_cast<char>('0' + i % 10);
  return words;
}

struct LongCall {
  std::string text;
  std::vector<std::size_t> turn_starts;  // each turn's brace
};

// Turns in the writer's layout, texts, word timings and speakers of every
// length up to past two blocks, the odd turn with asides, times of up to
// nineteen digits, and a last text longer than the bytes the blocks need
// to spare. Every turn but the last is one the blocks take, so that the
// chains go on side by side.
LongCall long_call() {
  LongCall call;
  call.text = R"({
  "app" : "a",
  "id" : "i",
  "startedAt" : "2024-05-01T09:30:00Z",
  "status" : "ready",
  "turns" : [)";
  constexpr int kTurns = 60;
  for (int i = 0; i < kTurns; ++i) {
    const std::string asides = i % 9 != 4 ? "" : R"(
      "asides" : [
        {
          "at" : 1,
          "end" : 2.5,
          "speaker" : "Me",
          "start" : 2,
          "text" : "mm",
          "words" : "300 25"
        }
      ],)";
    const std::string words =
        fmt::format(",\n      \"words\" : \"{}\"", words_of(static_cast<std::size_t>(i * 11 % 140)));
    const std::string end = i % 13 == 6 ? "1234567890123456.125" : "1.5";
    const std::string speaker = i % 7 == 2 ? "Speaker with a long name" : fmt::format("Speaker {}", i % 3);
    const std::size_t text_size = i + 1 == kTurns ? 2600 : static_cast<std::size_t>(i * 7 % 150);
    call.turn_starts.push_back(call.text.size() + (i == 0 ? 5 : 6));
    call.text += fmt::format(R"({}
    {{{}
      "end" : {},
      "speaker" : "{}",
      "start" : {}.25,
      "text" : "{}"{}
    }})",
                             i == 0 ? "" : ",", asides, end, speaker, i, text_of(text_size), words);
  }
  call.text += "\n  ]\n}";
  return call;
}

// Every one-byte change in [from, to): how many of them read.
int read_alike_after_each_change(const std::string& call, std::size_t from, std::size_t to) {
  constexpr std::string_view kBytes[] = {"", "\"", "\\", "\x1f", "\x80", "e", ".", "0", "-", "x"};
  int accepted = 0;
  for (std::size_t at = from; at < to; ++at) {
    for (const std::string_view replacement : kBytes) {
      for (const bool insert : {false, true}) {
        std::string text = call;
        text.replace(at, insert ? 0 : 1, replacement);
        const std::string want = outcome(strict_read(text));
        const std::string listed = outcome(parse_meeting_for_listing(text));
        if (listed != want) {
          ADD_FAILURE() << fmt::format("at {} {} {:?}: listed {:?}, strict {:?}", at, insert ? "insert" : "replace",
                                       replacement, listed, want);
          return accepted;
        }
        accepted += want == "ok";
      }
    }
  }
  return accepted;
}

class LongCallCheck : public ::testing::Test {
 protected:
  const LongCall call = long_call();
  // The bytes of turn `i` up to the next one's brace.
  std::size_t turn_from(std::size_t i) const { return call.turn_starts[i]; }
  std::size_t turn_to(std::size_t i) const {
    return i + 1 < call.turn_starts.size() ? call.turn_starts[i + 1] : call.text.size();
  }
};

TEST_F(LongCallCheck, TheCallIsTakenWhole) {
  ASSERT_GT(call.text.size(), 18000u);
  const auto strict = strict_read(call.text);
  ASSERT_EQ(outcome(strict), "ok");
  ASSERT_EQ(strict->turns->size(), 60u);
  EXPECT_EQ(outcome(parse_meeting_for_listing(call.text)), "ok");
  // The turns changed below are well inside the first and the second of
  // the three chains the turns are checked in.
  const std::size_t third = call.text.size() / 3;
  EXPECT_LT(turn_to(19) + 1000, third);
  EXPECT_GT(turn_from(31), third + 1000);
  EXPECT_LT(turn_to(37) + 1000, 2 * third);
}

// Turns well inside the first chain: texts and word timings longer than a
// block, a long speaker, a time of 19 digits.
TEST_F(LongCallCheck, EveryOneByteChangeInsideTheFirstChainReadsAsTheStrictReaderReadsIt) {
  for (const std::size_t turn : {std::size_t{16}, std::size_t{19}}) {
    SCOPED_TRACE(fmt::format("turn {}", turn));
    EXPECT_GT(read_alike_after_each_change(call.text, turn_from(turn), turn_to(turn)), 100);
    if (HasFailure()) return;
  }
}

// Inside the second: asides, a long speaker, a time of 19 digits.
TEST_F(LongCallCheck, EveryOneByteChangeInsideTheSecondChainReadsAsTheStrictReaderReadsIt) {
  for (const std::size_t turn : {std::size_t{31}, std::size_t{32}, std::size_t{37}}) {
    SCOPED_TRACE(fmt::format("turn {}", turn));
    EXPECT_GT(read_alike_after_each_change(call.text, turn_from(turn), turn_to(turn)), 50);
    if (HasFailure()) return;
  }
}

// The last turns: the blocks give way where too few bytes are left, the
// last text among them.
TEST_F(LongCallCheck, EveryOneByteChangeNearTheEndReadsAsTheStrictReaderReadsIt) {
  const std::size_t last = call.turn_starts.size() - 1;
  EXPECT_GT(read_alike_after_each_change(call.text, turn_from(last - 1), turn_from(last) + 40), 100);
  EXPECT_GT(read_alike_after_each_change(call.text, call.text.size() - 2150, call.text.size() - 2000), 100);
  EXPECT_GT(read_alike_after_each_change(call.text, call.text.size() - 60, call.text.size()), 10);
}

}  // namespace
}  // namespace yolt
