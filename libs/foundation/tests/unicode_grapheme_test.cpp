/*
 * Checks the splitting of UTF-8 text into grapheme clusters, first against the break test of the
 * Unicode Character Database and then on chosen emoji, Hangul, Devanagari and line-end sequences.
 * Both tests go through one helper that copies the clusters into strings, so that a whole split is
 * compared at once. The database test needs YOLT_TEST_DATA to name the directory of the data file.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "yolt/foundation/unicode.hpp"

namespace yolt::unicode {
namespace {

std::vector<std::string> clusters(std::string_view text) {
  std::vector<std::string> out;
  for (std::string_view c : grapheme_clusters(text)) out.emplace_back(c);
  return out;
}

// tests/data/unicode_grapheme_break_test.txt: GraphemeBreakTest.txt of the
// Unicode Character Database 17.0.0.
TEST(UnicodeGraphemes, ConformanceLines) {
  std::ifstream in(std::string(YOLT_TEST_DATA) + "/unicode_grapheme_break_test.txt");
  std::string line;
  int number = 0, tested = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::vector<std::string> expected;
    std::string text, current, word;
    while (words >> word) {
      // A division sign allows a break and closes the cluster; the one that opens a line finds
      // `current` empty and adds nothing. So ÷ 0061 × 0301 ÷ gives one cluster of two characters.
      // Other words must be hexadecimal, as std::stoul throws on anything else.
      if (word == "\xC3\xB7") {  // ÷
        if (!current.empty()) expected.push_back(current);
        current.clear();
      } else if (word != "\xC3\x97") {  // ×
        std::string c;
        append_utf8(c, static_cast<char32_t>(std::stoul(word, nullptr, 16)));
        current += c;
        text += c;
      }
    }
    EXPECT_EQ(clusters(text), expected) << "line " << number << ": " << line;
    ++tested;
  }
  // A file that cannot be opened yields no lines and so no failures; this count catches that.
  EXPECT_GT(tested, 1000);
}

TEST(UnicodeGraphemes, EmojiSequencesStayWhole) {
  const std::string flag = "\U0001F1E9\U0001F1EA";  // two regional indicators
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466";
  const std::string thumbs = "\U0001F44D\U0001F3FD";  // with a skin tone
  // Five regional indicators pair up from the left: two flags, then one left alone.
  EXPECT_EQ(clusters(flag + flag + "\U0001F1E9"), (std::vector<std::string>{flag, flag, "\U0001F1E9"}));
  EXPECT_EQ(clusters("a" + family + thumbs), (std::vector<std::string>{"a", family, thumbs}));
  EXPECT_EQ(clusters("e\u0301\r\n\u0915\u094D\u0937"),
            (std::vector<std::string>{"e\u0301", "\r\n", "\u0915\u094D\u0937"}));
  EXPECT_EQ(clusters("\u1100\u1161\u11A8\uAC00"), (std::vector<std::string>{"\u1100\u1161\u11A8", "\uAC00"}));
  EXPECT_TRUE(grapheme_clusters("").empty());
  // At the end of the text the position stays at its size.
  EXPECT_EQ(next_grapheme_break("ab", 2), 2u);
}

}  // namespace
}  // namespace yolt::unicode
