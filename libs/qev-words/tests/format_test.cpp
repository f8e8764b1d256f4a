#include "qev/words/format.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace qev::words {
namespace {

TEST(FormatLocalized, FillsTemplates) {
  struct Case {
    std::string tmpl;
    std::vector<TextArg> args;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"%@ of %@", {"A", "B"}, "A of B"},
      {"step %d of %d", {2, 5}, "step 2 of 5"},
      {"%@ min", {-3}, "-3 min"},
      {"%@", {std::numeric_limits<std::int64_t>::min()}, "-9223372036854775808"},
      {"%x", {255}, "255"},
      {"%d", {"abc"}, "abc"},
      {"%lld", {7}, "7"},
      {"%-+ #08.3hlqztjLd!", {7}, "7!"},
      {"%s/%S/%i/%u/%U/%D/%X", {1, 2, 3, 4, 5, 6, 7}, "1/2/3/4/5/6/7"},
      {"Call on %@", {"Ana"}, "Call on Ana"},
      {"€ %@ ü", {"日本"}, "€ 日本 ü"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_localized(c.tmpl, c.args), c.expected) << c.tmpl;
}

TEST(FormatLocalized, Positional) {
  struct Case {
    std::string tmpl;
    std::vector<TextArg> args;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"%2$@, %1$@", {"A", "B"}, "B, A"},
      {"%2$@ %@", {"A", "B"}, "B A"},  // positional leaves the counter alone
      {"%@ %1$@ %@", {"A", "B"}, "A A B"},
      {"%1$d개", {3}, "3개"},
      {"%3$@", {"A", "B"}, "%3$@"},  // out of range: copied
      {"%0$@", {"A"}, "A"},          // position 0 takes the counter
      {"%0$@ %@", {"A", "B"}, "A B"},
      {"%99999999999999999999$@ %@", {"A", "B"}, "A B"},  // beyond 64 bits: counter
      {"%18446744073709551615$@", {"A"}, "%18446744073709551615$@"},
      {"%1$", {"A"}, "%1$"},    // runs out after "$"
      {"%1$k", {"A"}, "%1$k"},  // not a conversion letter
      {"%12x", {"A"}, "A"},     // digits without "$" are a width
  };
  for (const auto& c : cases) EXPECT_EQ(format_localized(c.tmpl, c.args), c.expected) << c.tmpl;
}

TEST(FormatLocalized, CopiesWhatItDoesNotUnderstand) {
  struct Case {
    std::string tmpl;
    std::vector<TextArg> args;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"100%%", {"A"}, "100%"}, {"%%@", {"A"}, "%@"},     {"%", {"A"}, "%"},
      {"50%", {"A"}, "50%"},    {"%5", {"A"}, "%5"},       // runs out while passing over digits
      {"%k", {"A"}, "%k"},      {"%k %@", {"A"}, "%k A"},  // an unknown one takes no argument
      {"%.2f", {1}, "%.2f"},    {"%@ %@", {"A"}, "A %@"},  // missing argument: the placeholder stays
      {"%@", {}, "%@"},         {"%é%@", {"A"}, "%éA"},    // a multi-byte character is not a conversion
      {"%ll", {"A"}, "%ll"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_localized(c.tmpl, c.args), c.expected) << c.tmpl;
}

// An argument is inserted once and never read as a template: a user's name
// holding placeholders shows as typed.
TEST(FormatLocalized, InsertedTextIsNeverScannedAgain) {
  EXPECT_EQ(format_localized("Call with %@ and %@", {"50%@ %d %%", "Bo"}), "Call with 50%@ %d %% and Bo");
  EXPECT_EQ(format_localized("%2$@ then %1$@", {"%2$@", "%1$@"}), "%1$@ then %2$@");
  EXPECT_EQ(format_localized("%@%@", {"%", "@"}), "%@");
}

}  // namespace
}  // namespace qev::words
