/*
 * Pins down the exact clock, date, percent and duration texts for the ten languages, and the rules
 * of the pattern letters behind them. One table holds the expected texts per language; the other
 * tests feed small patterns or odd values through the same formatter to fix padding, wrapping,
 * quoting and day periods. The last test covers how a system time pattern is read as a 12-hour or
 * 24-hour clock.
 */
#include "qev/words/clock.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qev/words/locale.hpp"

namespace qev::words {
namespace {

// Formats with the language's own record into a fresh string, so a test can compare the result
// directly. The text may come from that record or be made up by the test.
std::string pattern(std::string_view language, std::string_view text, ClockTime time) {
  std::string out;
  format_clock_pattern(clock_locale(language), text, time, out);
  return out;
}

// The fields run weekday (0 is Sunday), day, month, hour, minute. The afternoon hour tells the two
// clocks apart, 2:07 against 14:07; the single-digit morning hour below shows which languages pad
// it.
constexpr ClockTime tuesday_afternoon{2, 5, 3, 14, 7};  // Tue 5 March 14:07
constexpr ClockTime sunday_morning{0, 31, 12, 9, 5};    // Sun 31 December 9:05

// The two dates with a time are checked with tuesday_afternoon, the short date and both weekday
// texts with sunday_morning. The percent is for 42, the minutes for 90 and the hours for 2.
struct LanguageCase {
  std::string_view language;
  std::string date12;
  std::string date24;
  std::string short_date;
  std::string weekday12;
  std::string weekday24;
  std::string percent;
  std::string minutes;
  std::string hours;
};

// The no-break spaces are written as escapes because they look like plain ones in an editor, and
// the kind matters: German puts U+00A0 before the percent sign, French the narrow U+202F. Spanish
// leaves the 24-hour weekday time unpadded, "9:05", where German has "09:05".
const std::vector<LanguageCase> ten_languages = {
    {"en", "Tue, Mar 5 at 2:07\u202FPM", "Tue, Mar 5 at 14:07", "Dec 31", "Sun 9:05\u202FAM", "Sun 09:05", "42%", "90m",
     "2h"},
    {"de", "Di. 5. März, 2:07\u202FPM", "Di. 5. März, 14:07", "31. Dez.", "So. 9:05\u202FAM", "So. 09:05", "42\u00A0%",
     "90min", "2h"},
    {"es", "mar, 5 mar, 2:07\u202Fp.\u202Fm.", "mar, 5 mar, 14:07", "31 dic", "dom, 9:05\u202Fa.\u202Fm.", "dom, 9:05",
     "42\u00A0%", "90 min", "2 h"},
    {"fr", "mar. 5 mars à 2:07\u202FPM", "mar. 5 mars à 14:07", "31 déc.", "dim. 9:05\u202FAM", "dim. 09:05",
     "42\u202F%", "90min", "2h"},
    {"it", "mar 5 mar, 2:07\u202FPM", "mar 5 mar, 14:07", "31 dic", "dom 9:05\u202FAM", "dom 09:05", "42%", "90 min",
     "2 h"},
    {"ja", "3月5日(火) 午後2:07", "3月5日(火) 14:07", "12月31日", "日 午前9:05", "日 9:05", "42%", "90分", "2時間"},
    {"ko", "3월 5일 (화) 오후 2:07", "3월 5일 (화) 14:07", "12월 31일", "(일) 오전 9:05", "(일) 09:05", "42%", "90분",
     "2시간"},
    {"pt", "ter., 5 de mar., 2:07\u202FPM", "ter., 5 de mar., 14:07", "31 de dez.", "dom., 9:05\u202FAM", "dom., 09:05",
     "42%", "90min", "2h"},
    {"zh-Hans", "3月5日 周二 下午2:07", "3月5日 周二 14:07", "12月31日", "周日 上午9:05", "周日 09:05", "42%", "90分钟",
     "2小时"},
    {"zh-Hant", "3月5日週二 下午2:07", "3月5日週二 14:07", "12月31日", "週日上午9:05", "週日 09:05", "42%", "90分",
     "2時"},
};

TEST(ClockTexts, TenLanguages) {
  // A language added to the list without a row here fails at once instead of going untested.
  ASSERT_EQ(ten_languages.size(), languages.size());
  for (const auto& c : ten_languages) {
    SCOPED_TRACE(std::string(c.language));
    const ClockLocale& locale = clock_locale(c.language);
    EXPECT_EQ(format_date_time(c.language, tuesday_afternoon, false), c.date12);
    EXPECT_EQ(format_date_time(c.language, tuesday_afternoon, true), c.date24);
    EXPECT_EQ(pattern(c.language, locale.short_date, sunday_morning), c.short_date);
    EXPECT_EQ(pattern(c.language, locale.weekday_time12, sunday_morning), c.weekday12);
    EXPECT_EQ(pattern(c.language, locale.weekday_time24, sunday_morning), c.weekday24);
    EXPECT_EQ(format_percent(c.language, 42), c.percent);
    // The flag picks the unit and does not convert: 90 minutes stay "90m" and do not become an
    // hour and a half.
    EXPECT_EQ(format_time_unit(c.language, 90, false), c.minutes);
    EXPECT_EQ(format_time_unit(c.language, 2, true), c.hours);
  }
}

// Codes are matched as they stand, case included, so a raw tag such as "fr_FR" gets the English
// record. It has to go through normalize_locale first to reach the French one.
TEST(ClockTexts, OnlyExactCodesSelectARecord) {
  for (std::string_view code : {"en-US", "zh", "", "DE", "fr_FR", "zh-hant"}) {
    // Compares addresses: the fallback must be the English record itself, not an equal copy.
    EXPECT_EQ(&clock_locale(code), &clock_locale("en")) << code;
    EXPECT_EQ(format_percent(code, -5), "-5%") << code;
    EXPECT_EQ(format_time_unit(code, 90, false), "90m") << code;
  }
  EXPECT_NE(&clock_locale("de"), &clock_locale("en"));
  // Negative numbers keep their sign and are not clamped to zero; the language's spacing still
  // applies, as the French line shows.
  EXPECT_EQ(format_percent("en", -5), "-5%");
  EXPECT_EQ(format_percent("fr", -12), "-12\u202F%");
  EXPECT_EQ(format_time_unit("en", -3, true), "-3h");
}

TEST(ClockPattern, Letters) {
  struct Case {
    std::string_view language;
    std::string_view pattern;
    ClockTime time;
    std::string expected;
  };
  // Only HH pads the hour: "hh", "MM" and "dd" print single digits as they are, and a longer run
  // such as HHHH acts like HH. On the 12-hour clock, hours 0 and 12 both show as 12. Out-of-range
  // values wrap, so hour 25 prints 1, but a numeric month prints unchanged. Letters without a
  // meaning are copied, a doubled quote gives one quote, and an unclosed quote runs to the end.
  const std::vector<Case> cases = {
      {"en", "HH:mm", {0, 1, 1, 7, 5}, "07:05"},
      {"en", "H:mm", {0, 1, 1, 7, 5}, "7:05"},
      {"en", "HHHH", {0, 1, 1, 7, 5}, "07"},
      {"en", "h:mm", {0, 1, 1, 0, 30}, "12:30"},
      {"en", "h:mm", {0, 1, 1, 12, 30}, "12:30"},
      {"en", "hh:mm", {0, 1, 1, 13, 0}, "1:00"},
      {"en", "MMM d", {0, 31, 12, 0, 0}, "Dec 31"},
      {"en", "MM", {0, 1, 3, 0, 0}, "3"},
      {"en", "M MMMM", {0, 1, 0, 0, 0}, "0 Dec"},  // month 0 names December
      {"en", "dd", {0, 7, 1, 0, 0}, "7"},
      {"en", "EEEE", {9, 1, 1, 0, 0}, "Tue"},    // weekday modulo 7
      {"en", "H:m", {0, 1, 1, 25, 61}, "1:01"},  // hour modulo 24, minute modulo 60
      {"en", "aa", {0, 1, 1, 11, 0}, "AM"},
      {"en", "a", {0, 1, 1, 12, 0}, "PM"},
      {"en", "B", {0, 1, 1, 12, 0}, ""},  // no day periods
      {"ja", "M月d日", {0, 9, 3, 0, 0}, "3月9日"},
      {"en", "'at' h 'o''clock' ''", {0, 1, 1, 15, 0}, "at 3 o'clock '"},
      {"en", "'unclosed h", {0, 1, 1, 15, 0}, "unclosed h"},
      {"en", "xyz-/ Q", {0, 1, 1, 15, 0}, "xyz-/ Q"},
      {"fr", clock_locale("fr").date_prefix, {1, 2, 2, 0, 0}, "lun. 2 févr. à "},
      {"en", clock_locale("en").date_prefix, {1, 2, 2, 0, 0}, "Mon, Feb 2 at "},
  };
  for (const auto& c : cases) EXPECT_EQ(pattern(c.language, c.pattern, c.time), c.expected) << c.pattern;
}

// Both scripts share the periods tested here except at 5:00, where Simplified has 早上 and
// Traditional 清晨. The 4:59 and 5:00 rows sit on either side of that boundary, and midnight counts
// as 凌晨 with the hour shown as 12.
TEST(ClockPattern, ChineseDayPeriods) {
  struct Case {
    std::uint32_t hour, minute;
    std::string hans, hant;
  };
  const std::vector<Case> cases = {
      {4, 59, "凌晨4:59", "凌晨4:59"},    {5, 0, "早上5:00", "清晨5:00"},  {8, 0, "上午8:00", "上午8:00"},
      {12, 10, "中午12:10", "中午12:10"}, {13, 0, "下午1:00", "下午1:00"}, {23, 15, "晚上11:15", "晚上11:15"},
      {0, 0, "凌晨12:00", "凌晨12:00"},
  };
  for (const auto& c : cases) {
    // Weekday, day and month are fillers, since "Bh:mm" reads only the hour and minute.
    const ClockTime time{0, 1, 1, c.hour, c.minute};
    EXPECT_EQ(pattern("zh-Hans", "Bh:mm", time), c.hans);
    EXPECT_EQ(pattern("zh-Hant", "Bh:mm", time), c.hant);
  }
}

// A missing or empty pattern counts as 24-hour, because the answer turns on finding an unquoted h.
// In "'h' HH:mm" the only h is quoted text, while in "'a' h" the quote has closed before it.
TEST(TwentyFourHourClock, OnlyAnUnquotedLowerCaseHMeansTwelve) {
  struct Case {
    std::optional<std::string_view> pattern;
    bool clock24;
  };
  const std::vector<Case> cases = {
      {"h:mm tt", false},  {"hh:mm tt", false},      {"tt h:mm", false}, {"HH:mm", true}, {"H:mm", true},
      {"'h' HH:mm", true}, {"'o''clock h' H", true}, {"'a' h", false},   {"", true},      {std::nullopt, true},
  };
  // The optional is unwrapped for the failure message, so the missing pattern prints as a readable
  // marker.
  for (const auto& c : cases) EXPECT_EQ(is_24_hour_pattern(c.pattern), c.clock24) << c.pattern.value_or("<none>");
  // The user's own setting is whatever it is; it must only answer.
  (void)uses_24_hour_clock();
}

}  // namespace
}  // namespace qev::words
