/*
 * Covers the text helpers behind the notes: taking a clock time out of an item, spotting texts
 * that mean "nothing", stripping bold marks and brackets, and deciding whether a quote occurs in a
 * transcript. The tests are mostly tables of input and expected result, and each failure prints
 * its input. Many rows sit just on either side of a rule, so a changed rule shows up as one
 * particular row.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "yolt/core/notes/text.hpp"

namespace yolt::notes {
namespace {

TEST(NotesText, SplitItemTime) {
  struct Case {
    std::string in, text;
    std::optional<double> at;
  };
  // The last bracket holding a valid time wins, so "First [0:10] then [0:20]" gives 20 and keeps
  // [0:10] in the text. 12:30 is 12 * 60 + 30 = 750 seconds, and 1:02:03 is 3600 + 120 + 3 = 3723.
  // Cutting the time also closes the gap it leaves and drops brackets that merely enclosed it.
  // Without a valid time the text keeps its brackets.
  const Case cases[] = {
      {"Review the budget [12:30]", "Review the budget", 750},
      {"  Kick-off [1:02:03], then lunch ", "Kick-off, then lunch", 3723},
      {"See [later] for more", "See [later] for more", std::nullopt},
      {"Budget ([12:30])", "Budget", 750},
      // A "[" of the text does not hide a time after it.
      {"Budget [[12:30]]", "Budget", 750},
      {"See [note [1:23]", "See [note", 83},
      {"a [ b [c [0:09]", "a [ b [c", 9},
      {"[x [0:01] [y [0:02]", "[x [0:01] [y", 2},
      {"First [0:10] then [0:20]", "First [0:10] then", 20},
      {"[0:05] Opening words", "Opening words", 5},
      {"Tail [0:05]:", "Tail:", 5},
      {"[1:5]", "[1:5]", std::nullopt},
      {"Open [1:00 without close", "Open [1:00 without close", std::nullopt},
      {"Group [a [0:07] b]", "Group [a b]", 7},
      {"[[[]]] [a]b] [1:x]", "[[[]]] [a]b] [1:x]", std::nullopt},
      {"[0:42]", "", 42},
      {"x [0:01] ()()", "x", 1},
      {"x [0:01] [][]", "x", 1},
      {"x [0:01] () []", "x ()", 1},
  };
  for (const Case& c : cases) {
    const TimedText got = split_item_time(c.in);
    EXPECT_EQ(got.text, c.text) << c.in;
    EXPECT_EQ(got.at, c.at) << c.in;
  }
}

TEST(NotesText, ParseClockTime) {
  struct Case {
    const char* in;
    std::optional<double> seconds;
  };
  // With two parts the minutes may pass 59, so 75:30 is 75 * 60 + 30 = 4530; once there are hours,
  // the minutes must stay below 60 as the seconds do. The seconds take exactly two characters, and
  // a plus sign counts as one: "1:+5" is 65 while "1:5" and "1:005" are refused. Spaces are
  // allowed only around the whole time.
  const Case cases[] = {
      {"0:00", 0},
      {"1:05", 65},
      {"75:30", 4530},
      {"1:02:03", 3723},
      {" 1:05 ", 65},
      {"+1:+5", 65},
      {"99999:59:59", 99999.0 * 3600 + 3599},
      {"1:5", {}},
      {"1:60", {}},
      {"1:00:60", {}},
      {"1:60:00", {}},
      {"-1:00", {}},
      {"+", {}},
      {"+:00", {}},
      {"1:2:3:4", {}},
      {"12", {}},
      {"", {}},
      {":00", {}},
      {"1: 05", {}},
      {"1:005", {}},
      {"18446744073709551616:00", {}},
      {"a:00", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_clock_time(c.in), c.seconds) << c.in;
  // This is the largest unsigned 64-bit number; one more is refused in the table above. Times 60
  // it no longer fits in 64 bits, so the seconds have to be computed as a double.
  EXPECT_EQ(parse_clock_time("18446744073709551615:00"), 18446744073709551615.0 * 60);
}

TEST(NotesText, EmptyMarkers) {
  // Case, accents, outer spaces and trailing dots make no difference to a marker.
  for (const char* s : {"", "   ", "-", "N/A", "None.", "none...", "...", "Néant", "NÉANT", "Rien", "aucune", "NOTHING",
                        "null", "non", " no "}) {
    EXPECT_TRUE(is_empty_marker(s)) << s;
  }
  // The whole text has to be a marker: words after it, inner spaces or an exclamation mark make it
  // ordinary content.
  for (const char* s : {"none yet", "no one", "n / a", "--", "None. Really", "nothin", "Nothing!"}) {
    EXPECT_FALSE(is_empty_marker(s)) << s;
  }
}

TEST(NotesText, FoldForMatch) {
  // Accented capitals fold straight to small ASCII letters, and Æ and Œ become two letters each,
  // so the result can have a different number of letters.
  EXPECT_EQ(fold_for_match("ÀÁÂÃÄÅàáâãäå Ææ Çç ÈÉÊËèéêë ÌÍÎÏìíîï Ññ ÒÓÔÕÖòóôõö ÙÚÛÜùúûü Ýýÿ Œœ"),
            "aaaaaaaaaaaa aeae cc eeeeeeee iiiiiiii nn oooooooooo uuuuuuuu yyy oeoe");
  // Left as they are: other letters, ASCII capitals, a decomposed accent and
  // stray bytes.
  EXPECT_EQ(fold_for_match("Øß Ÿ Ð DÉCISION e\u0301"), "Øß Ÿ Ð DeCISION e\u0301");
  EXPECT_EQ(fold_for_match("\xC3"), "\xC3");
  // The byte \xC3 opens a two-byte character, but "(" cannot continue one, so both must come
  // through unchanged.
  EXPECT_EQ(fold_for_match("a\xC3(b"), "a\xC3(b");
}

TEST(NotesText, Wrappers) {
  struct Case {
    const char* in;
    const char* bold;
    const char* bracket;
  };
  // Outer spaces go even when there is no wrapper to strip. A wrapper must be one pair around the
  // whole text, so "**a** and **b**" stays although it starts and ends with the marks. Four
  // asterisks are an empty bold wrap; three are too few for two marks.
  const Case cases[] = {
      {" **Owner** ", "Owner", "**Owner**"},
      {"** spaced **", "spaced", "** spaced **"},
      {"a **bold** word", "a **bold** word", "a **bold** word"},
      {"**a** and **b**", "**a** and **b**", "**a** and **b**"},
      {"****", "", "****"},
      {"***", "***", "***"},
      {"[Speaker 2]", "[Speaker 2]", "Speaker 2"},
      {" [ Bob ] ", "[ Bob ]", "Bob"},
      {"[]", "[]", ""},
      {"[a [b] c]", "[a [b] c]", "[a [b] c]"},
      {"[x] Bob", "[x] Bob", "[x] Bob"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(strip_bold_wrap(c.in), c.bold) << c.in;
    EXPECT_EQ(strip_bracket_wrap(c.in), c.bracket) << c.in;
  }
  EXPECT_EQ(strip_bold_markers("  **Owner** confirmed __now__ "), "Owner confirmed now");
  // Marks are removed in twos, so of three asterisks on each side one is left.
  EXPECT_EQ(strip_bold_markers("***x***"), "*x*");
  EXPECT_EQ(strip_bold_markers("_*_*_"), "_*_*_");
}

TEST(NotesText, MatchWords) {
  using Words = std::vector<std::string>;
  // Apostrophes and hyphens split words, and the words come out in lower case with accents folded.
  EXPECT_EQ(match_words("Ça va? L'ÉTÉ, 2025-été!"), (Words{"ca", "va", "l", "ete", "2025", "ete"}));
  EXPECT_EQ(match_words("Straße ΣΟΦΙΑ ½"), (Words{"straße", "σοφια", "½"}));
  EXPECT_EQ(match_words(" -- ... "), Words{});
  // An invalid byte separates words too. The literal is split because "b" is a hex digit and would
  // join the \xFF escape.
  EXPECT_EQ(match_words("a\xFF"
                        "b"),
            (Words{"a", "b"}));
}

TEST(NotesText, QuoteInTranscript) {
  const std::string transcript =
      "Alice: so what do we do next\r\n"
      "Bob: I will send the deck\n"
      "\n"
      "Alice: great, by Friday then\n"
      "Carol: unrelated chatter\n"
      "Dan: and more chatter\n"
      "Erin: the numbers are final\n";
  struct Case {
    const char* quote;
    bool found;
  };
  // Enough of the quote's words must occur in order and close together: 3 of 5 is enough, 2 of 5
  // is not, and neither is one of the two in "deck ... numbers". A quote without words is never
  // found.
  const Case cases[] = {
      {"I will send the deck", true},
      {"«send the deck by Friday»", true},  // two lines apart, one empty between
      {"I will send slides, OK?", true},    // 3 of 5 words in order
      {"I will mail slides today", false},  // 2 of 5
      {"the deck will I send", false},      // the order matters
      {"deck ... numbers", false},          // more than three lines apart
      {"SEND THE DÉCK", true},              // case and accents folded
      {"?! ...", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(quote_in_transcript(c.quote, transcript), c.found) << c.quote;
  EXPECT_FALSE(quote_in_transcript("anything at all", ""));
  EXPECT_FALSE(quote_in_transcript("anything at all", "\n\n\n"));
}

TEST(NotesText, LongQuoteComparedOnItsFirstWords) {
  std::string quote;
  for (std::size_t i = 0; i < kQuoteWordsCompared; ++i) quote += "w" + std::to_string(i) + " ";
  // Copied before the tail is added, so `head` holds exactly the words that are compared.
  std::string head = quote;
  // Past the compared words nothing counts: a tail that matches nothing
  // leaves the quote found.
  for (std::size_t i = 0; i < 3 * kQuoteWordsCompared; ++i) quote += "zz" + std::to_string(i) + " ";
  // If the tail counted, only a quarter of the words would match, since it is three times as long
  // as the head.
  EXPECT_TRUE(quote_in_transcript(quote, "say " + head));
  // The only word shared with this transcript comes just after the compared ones, so it cannot
  // help.
  EXPECT_FALSE(quote_in_transcript(head + "zz0", "zz0 zz1 zz2"));
}

}  // namespace
}  // namespace yolt::notes
