// The call list's check of a long call's turns, whose usual turns are
// taken in blocks of 16, 32 and 64 bytes with their answers put off: every
// one-byte change inside turns taken that way (each byte of a text's or a
// word timings' first blocks and the one after, a speaker's first block,
// times at the edge of their block), and across the last bytes of the
// turns, where too few are left for the blocks, is refused or taken as the
// strict reader does, on the steps this processor takes and on the SSE2
// ones every x86-64 has.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "yolt/core/record/meeting.hpp"

#include "record/record_read.hpp"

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

// The members of a long call before its turns, in the writer's layout.
constexpr std::string_view kLongCallHead = R"({
  "app" : "a",
  "id" : "i",
  "startedAt" : "2024-05-01T09:30:00Z",
  "status" : "ready",
  "turns" : [)";

// Turns in the writer's layout, texts, word timings and speakers of every
// length up to past two blocks, the odd turn with asides, times of up to
// nineteen digits, and a last text longer than the bytes the blocks need
// to spare. Every turn but the last is one the blocks take, so that the
// chains go on side by side.
LongCall long_call() {
  LongCall call;
  call.text = kLongCallHead;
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
        const std::string on_sse2 = outcome(detail::parse_meeting_for_listing_on_sse2(text));
        if (listed != want || on_sse2 != want) {
          ADD_FAILURE() << fmt::format("at {} {} {:?}: listed {:?}, on SSE2 {:?}, strict {:?}", at,
                                       insert ? "insert" : "replace", replacement, listed, on_sse2, want);
          return accepted;
        }
        accepted += want == "ok";
      }
    }
  }
  return accepted;
}

class LongCallTest : public ::testing::Test {
 protected:
  explicit LongCallTest(LongCall made) : call(std::move(made)) {}
  const LongCall call;
  // The bytes of turn `i` up to the next one's brace.
  std::size_t turn_from(std::size_t i) const { return call.turn_starts[i]; }
  std::size_t turn_to(std::size_t i) const {
    return i + 1 < call.turn_starts.size() ? call.turn_starts[i + 1] : call.text.size();
  }
};

class LongCallCheck : public LongCallTest {
 protected:
  LongCallCheck() : LongCallTest(long_call()) {}
};

TEST_F(LongCallCheck, TheCallIsTakenWhole) {
  ASSERT_GT(call.text.size(), 18000u);
  const auto strict = strict_read(call.text);
  ASSERT_EQ(outcome(strict), "ok");
  ASSERT_EQ(strict->turns->size(), 60u);
  EXPECT_EQ(outcome(parse_meeting_for_listing(call.text)), "ok");
  EXPECT_EQ(outcome(detail::parse_meeting_for_listing_on_sse2(call.text)), "ok");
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

// Turns with asides all through the call, so that each chain meets them:
// one or two asides a turn, their texts and word timings of every length
// up to past a block, `at`s of up to nineteen digits, one list laid out
// otherwise (after the layout is learnt) and one aside without word
// timings. The last text is longer than the bytes the blocks need to
// spare.
LongCall long_call_with_asides() {
  LongCall call;
  call.text = kLongCallHead;
  constexpr int kTurns = 75;
  const auto aside = [](int i, int n) {
    const std::string at = (i + n) % 11 == 7 ? "1234567890123456789" : std::to_string(i % 5 + n);
    const std::string words =
        i == 46 ? "" : fmt::format(",\n          \"words\" : \"{}\"", words_of(static_cast<std::size_t>(i * 17 % 72)));
    const std::string indent = i == 40 ? "         " : "        ";
    return fmt::format(R"(
{}{{
          "at" : {},
          "end" : {}.5,
          "speaker" : "{}",
          "start" : {},
          "text" : "{}"{}
{}}})",
                       indent, at, i, n == 0 ? "Me" : "Speaker with a long name", i,
                       text_of(static_cast<std::size_t>(i * 13 % 72)), words, indent);
  };
  for (int i = 0; i < kTurns; ++i) {
    std::string asides;
    if (i % 3 == 1) {
      asides = "\n      \"asides\" : [" + aside(i, 0);
      if (i % 2 == 1) asides += "," + aside(i, 1);
      asides += "\n      ],";
    }
    const std::string words =
        fmt::format(",\n      \"words\" : \"{}\"", words_of(static_cast<std::size_t>(i * 11 % 70)));
    const std::size_t text_size = i + 1 == kTurns ? 2600 : static_cast<std::size_t>(i * 7 % 80);
    call.turn_starts.push_back(call.text.size() + (i == 0 ? 5 : 6));
    call.text += fmt::format(R"({}
    {{{}
      "end" : {}.75,
      "speaker" : "Speaker {}",
      "start" : {}.25,
      "text" : "{}"{}
    }})",
                             i == 0 ? "" : ",", asides, i + 1, i % 3, i, text_of(text_size), words);
  }
  call.text += "\n  ]\n}";
  return call;
}

class LongCallWithAsidesCheck : public LongCallTest {
 protected:
  LongCallWithAsidesCheck() : LongCallTest(long_call_with_asides()) {}
  // The turn with `asides` asides nearest the middle of the given third of
  // the call.
  std::size_t asides_turn_in_third(int third, int asides) const {
    const std::size_t middle = call.text.size() * static_cast<std::size_t>(2 * third + 1) / 6;
    const auto gap = [&](std::size_t t) { return t > middle ? t - middle : middle - t; };
    std::size_t best = asides == 1 ? 4 : 1;
    for (std::size_t i = best; i < call.turn_starts.size(); i += 6)
      if (gap(turn_from(i)) < gap(turn_from(best))) best = i;
    return best;
  }
  // Every one-byte change of a turn's asides, from its key to the turn's
  // own `end`: how many of them read.
  int asides_read_alike(std::size_t turn) const {
    const std::size_t key = call.text.find("\"asides\"", turn_from(turn));
    const std::size_t own_end = call.text.find("\n      \"end\"", key);
    return read_alike_after_each_change(call.text, key - 8, own_end + 16);
  }
};

TEST_F(LongCallWithAsidesCheck, TheCallIsTakenWhole) {
  const auto strict = strict_read(call.text);
  ASSERT_EQ(outcome(strict), "ok");
  ASSERT_EQ(strict->turns->size(), 75u);
  EXPECT_EQ(outcome(parse_meeting_for_listing(call.text)), "ok");
  EXPECT_EQ(outcome(detail::parse_meeting_for_listing_on_sse2(call.text)), "ok");
  EXPECT_EQ(outcome(parse_meeting_without_turns(call.text)), "ok");
}

// An aside in each chain.
TEST_F(LongCallWithAsidesCheck, EveryOneByteChangeOfAnAsideInTheFirstChainsReadsAsTheStrictReaderReadsIt) {
  for (int third = 0; third < 2; ++third) {
    SCOPED_TRACE(fmt::format("third {}", third));
    EXPECT_GT(asides_read_alike(asides_turn_in_third(third, 1)), 20);
    if (HasFailure()) return;
  }
}

TEST_F(LongCallWithAsidesCheck, EveryOneByteChangeOfAnAsideInTheThirdChainReadsAsTheStrictReaderReadsIt) {
  EXPECT_GT(asides_read_alike(asides_turn_in_third(2, 1)), 20);
}

// Two asides in a turn, the list laid out otherwise and the aside without
// word timings.
TEST_F(LongCallWithAsidesCheck, EveryOneByteChangeOfTwoAsidesReadsAsTheStrictReaderReadsIt) {
  EXPECT_GT(asides_read_alike(asides_turn_in_third(1, 2)), 20);
}

TEST_F(LongCallWithAsidesCheck, EveryOneByteChangeOfOddAsidesReadsAsTheStrictReaderReadsIt) {
  for (const std::size_t turn : {std::size_t{40}, std::size_t{46}}) {
    SCOPED_TRACE(fmt::format("turn {}", turn));
    EXPECT_GT(asides_read_alike(turn), 20);
    if (HasFailure()) return;
  }
}

// The last aside, where the blocks give way, and the call cut short
// around and inside a list of two asides.
TEST_F(LongCallWithAsidesCheck, TheLastAsidesAndACallCutShortReadAsTheStrictReaderReadsThem) {
  EXPECT_GT(asides_read_alike(70), 20);
  const std::size_t list = call.text.find("\"asides\"", turn_from(asides_turn_in_third(1, 2)));
  for (std::size_t cut = list - 10; cut < list + 400; cut += 3) {
    const std::string text = call.text.substr(0, cut);
    ASSERT_EQ(outcome(parse_meeting_for_listing(text)), outcome(strict_read(text))) << cut;
    ASSERT_EQ(outcome(detail::parse_meeting_for_listing_on_sse2(text)), outcome(strict_read(text))) << cut;
  }
}

}  // namespace
}  // namespace yolt
