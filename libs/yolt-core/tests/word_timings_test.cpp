#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "yolt/core/turns/words.hpp"

namespace yolt {
namespace {

std::string show(const std::vector<WordTiming>& words) {
  std::string out;
  for (const auto& w : words) {
    if (!out.empty()) out += " ";
    out += "(" + std::to_string(w.start) + "," + std::to_string(w.end) + ")";
  }
  return out.empty() ? "none" : out;
}

TEST(WordTimings, Reading) {
  struct Case {
    const char* text;
    std::vector<WordTiming> words;
  };
  const Case cases[] = {
      {"", {}},
      {"50 40 10 25", {{0.5, 0.9}, {1.0, 1.25}}},
      {"0 50 10 40", {{0, 0.5}, {0.6, 1.0}}},
      {"-20 30", {{-0.2, 0.1}}},
      {"0 0", {{0, 0}}},
      {"100 50 -5 20", {{1.0, 1.5}, {1.45, 1.65}}},
      {"+50 +40", {{0.5, 0.9}}},
      // Pairs of pieces of every length around the 8-byte load.
      {"12345 6 7 8", {{123.45, 123.51}, {123.58, 123.66}}},
      {"1 23456 7 8", {{0.01, 234.57}, {234.64, 234.72}}},
      {"1 234567 8 9", {{0.01, 2345.68}, {2345.76, 2345.85}}},
      {"123456 1 2 3", {{1234.56, 1234.57}, {1234.59, 1234.62}}},
      {"007 08 1 2", {{0.07, 0.15}, {0.16, 0.18}}},
      {"10 20 30 40 50 60", {{0.1, 0.3}, {0.6, 1.0}, {1.5, 2.1}}},
      // Everything below reads as no words at all.
      {"50 40 10", {}},
      {"50 -1", {}},
      {"50  40", {}},
      {" 50 40", {}},
      {"50 40 ", {}},
      {"50 4a", {}},
      {"- 40", {}},
      {"+ 40", {}},
      {"50\t40", {}},
      {"9223372036854775808 0", {}},
      {"9223372036854775807 1", {}},
      {"-9223372036854775808 0", {{-92233720368547758.08, -92233720368547758.08}}},
      {"9223372036854775807 0 1 0", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(show(parse_word_timings(c.text)), show(c.words)) << c.text;
    // Read in place from a record's bytes, the text followed by its closing
    // quote and more digits: a list reads the same and stops at the quote;
    // anything else is left to the string reader.
    const std::string bytes = std::string(c.text) + "\" 10 20";
    std::vector<WordTiming> words = {{7, 7}};
    const char* quote = detail::parse_quoted_word_timings(bytes.data(), bytes.data() + bytes.size(), words);
    if (c.words.empty()) {
      EXPECT_EQ(quote, nullptr) << c.text;
      EXPECT_EQ(show(words), "(7.000000,7.000000)") << c.text;
    } else {
      EXPECT_EQ(quote, bytes.data() + std::strlen(c.text)) << c.text;
      EXPECT_EQ(show(words), show(c.words)) << c.text;
    }
  }
  // Bytes a string must escape or check stop the in-place reader, as does
  // the end of the bytes before any quote (each text in a buffer of its
  // exact size).
  for (const std::string text :
       {"50 40\\\"", "50 4\\u0030\"", "50 40\n10 20\"", "50 40", "50 40 10 2", "50 40\xC3\xA9\"", "1234567 1"}) {
    const std::unique_ptr<char[]> exact(new char[text.size()]);
    std::memcpy(exact.get(), text.data(), text.size());
    std::vector<WordTiming> words;
    EXPECT_EQ(detail::parse_quoted_word_timings(exact.get(), exact.get() + text.size(), words), nullptr) << text;
  }
}

// Lists long enough to be read in place many bytes at a time read as the
// text alone does: generated ones of every piece length, with the faults a
// list can have, and every one-byte change of a long valid one.
TEST(WordTimings, LongListsReadInPlaceAsTheTextAlone) {
  const auto read_in_place = [](const std::string& text) {
    // The text, its quote and more of a record after it.
    const std::string bytes =
        text + "\"\n    },\n    {\n      \"end\" : 12.5,\n      \"speaker\" : \"Speaker 2\",\n      ";
    std::vector<WordTiming> words;
    const char* quote = detail::parse_quoted_word_timings(bytes.data(), bytes.data() + bytes.size(), words);
    return quote == nullptr ? std::string("refused") : std::to_string(quote - bytes.data()) + ": " + show(words);
  };
  const auto read_alone = [](const std::string& text) {
    const std::string prefix = text.substr(0, text.find('"'));
    const auto words = parse_word_timings(prefix);
    return words.empty() ? std::string("refused") : std::to_string(prefix.size()) + ": " + show(words);
  };
  std::mt19937 random(7);
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const auto piece = [&] {
    std::string digits(static_cast<std::size_t>(1 + (pick(8) == 0 ? pick(12) : pick(4))), '0');
    for (char& c : digits) c = static_cast<char>('0' + pick(10));
    return digits;
  };
  int refused = 0;
  for (int round = 0; round < 400; ++round) {
    std::string text;
    const int pieces = 2 * (1 + pick(round % 4 == 0 ? 300 : 40));
    for (int i = 0; i < pieces; ++i) {
      if (i > 0) text += ' ';
      text += piece();
    }
    switch (pick(12)) {
      case 0: text.insert(static_cast<std::size_t>(pick(static_cast<int>(text.size()))), " "); break;
      case 1: text += " 5"; break;
      case 2: text[static_cast<std::size_t>(pick(static_cast<int>(text.size())))] = "x-+\t"[pick(4)]; break;
      case 3: text += ' '; break;
      case 4: text.insert(0, " "); break;
      default: break;
    }
    const std::string alone = read_alone(text);
    refused += alone == "refused";
    EXPECT_EQ(read_in_place(text), alone) << text;
  }
  EXPECT_GT(refused, 20);
  EXPECT_LT(refused, 200);

  std::string valid;
  for (int i = 0; i < 60; ++i) valid += (i > 0 ? " " : "") + std::to_string((i * 7919) % 100000);
  for (std::size_t at = 0; at < valid.size(); ++at) {
    for (const char c : {' ', '0', '9', 'x', '"', '-'}) {
      std::string changed = valid;
      changed[at] = c;
      EXPECT_EQ(read_in_place(changed), read_alone(changed)) << changed;
    }
  }
}

TEST(WordTimings, Writing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::vector<WordTiming> words;
    const char* text;
  };
  const Case cases[] = {
      {{}, ""},
      {{{0.5, 0.9}, {1.0, 1.25}}, "50 40 10 25"},
      {{{0.005, 0.015}}, "1 1"},
      {{{-0.005, 0}}, "-1 1"},
      {{{nan, 0.3}}, "0 30"},
      {{{1.0, 1.5}, {1.45, 1.6}}, "100 50 -5 15"},
      // An end before its start is the start: the length is 0, and the next
      // word's gap is taken from there, so it keeps its start.
      {{{1.0, 0.5}, {2.0, 2.5}}, "100 0 100 50"},
      {{{0, inf}}, "0 9223372036854775807"},
      // Saturated so that the reader's sums stay in range.
      {{{-inf, -inf}, {inf, inf}}, "-9223372036854775808 0 9223372036854775807 9223372036854775807"},
      {{{-1, -1}, {92233720368547758.0, 92233720368547758.0}}, "-100 0 9223372036854775807 100"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_word_timings(c.words), c.text) << c.text;
}

TEST(WordTimings, EveryWrittenTextReadsBack) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<std::vector<WordTiming>> lists = {
      parse_word_timings("-100 0 9223372036854775800 0"),
      {{1.0, 0.5}, {2.0, 2.5}, {1.5, 1.0}, {3.0, 3.5}},
      {{-inf, inf}, {0, 0}, {inf, -inf}, {-inf, -inf}, {1, 2}},
      {{9.2e16, 9.3e16}, {-9.2e16, -9.3e16}, {9.2e16, 9.2e16}},
  };
  ASSERT_EQ(lists[0].size(), 2u);
  for (const auto& words : lists) {
    const std::string text = format_word_timings(words);
    const auto back = parse_word_timings(text);
    ASSERT_EQ(back.size(), words.size()) << text;
    EXPECT_EQ(format_word_timings(back), text);
  }
  // Words after one whose end came before its start keep their starts.
  const auto back = parse_word_timings(format_word_timings(lists[1]));
  EXPECT_EQ(back, (std::vector<WordTiming>{{1.0, 1.0}, {2.0, 2.5}, {1.5, 1.5}, {3.0, 3.5}}));
}

TEST(WordTimings, WrittenTextsReadBack) {
  const std::vector<WordTiming> words = {{0.31, 0.47}, {0.5, 0.92}, {0.9, 1.3}, {12.07, 12.5}};
  const std::string text = format_word_timings(words);
  EXPECT_EQ(text, "31 16 3 42 -2 40 1077 43");
  EXPECT_EQ(parse_word_timings(text), words);
  EXPECT_EQ(format_word_timings(parse_word_timings(text)), text);
}

}  // namespace
}  // namespace yolt
