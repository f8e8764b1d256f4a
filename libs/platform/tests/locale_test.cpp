#include "yolt/platform/locale.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace yolt::platform {
namespace {

TEST(Locale, StrftimeTimeFormatsBecomePatterns) {
  struct Case {
    std::string format, ampm, pattern;
  };
  const std::vector<Case> cases = {
      {"%H:%M:%S", "", "HH:mm:ss"},
      {"%T", "", "HH:mm:ss"},
      {"%R", "", "HH:mm"},
      {"%r", "%I:%M:%S %p", "hh:mm:ss tt"},
      {"%r", "%r", "hh:mm:ss tt"},  // a self-reference ends
      {"%l:%M %P", "", "h:mm tt"},
      {"%k.%M", "", "H.mm"},
      {"%-I:%0M %p", "", "hh:mm tt"},
      {"%OH:%EM", "", "HH:mm"},
      {"%H時%M分%S秒", "", "HH時mm分ss秒"},
      {"%Hh%M", "", "HH'h'mm"},  // a literal h is quoted, so not the 12-hour clock
      {"it's %H", "", "'it''s' HH"},
      {"%H %% %n", "", "HH % \n"},
      {"%H%", "", "HH"},
      {"", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(time_pattern_from_strftime(c.format, c.ampm), c.pattern) << c.format;
}

TEST(Locale, LinuxReportsNoInterfaceLanguageLists) {
  const UserLanguages languages = user_languages();
  EXPECT_TRUE(languages.preferred.empty());
  EXPECT_FALSE(languages.locale_name.has_value());
  // Whatever the machine's locale, the answer is a pattern or nothing.
  if (auto pattern = user_short_time_format()) {
    EXPECT_FALSE(pattern->empty());
  }
}

}  // namespace
}  // namespace yolt::platform
