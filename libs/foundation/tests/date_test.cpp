/*
 * Tests date parsing, date writing and the calendar arithmetic on day counts. Parsed texts become
 * UTC fields, which are then turned into text or into seconds since 1970, and several tests run
 * the conversions in both directions so that an error in one shows against the other. The calendar
 * tests work on bare years, months and days, reaching far outside the four-digit years that can be
 * written as text.
 */
#include "yolt/foundation/date.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace yolt {
namespace {

// Takes plain ints so the tables stay free of casts; the values must fit in a byte, apart from the
// year.
DateTime at(int y, int mo, int d, int h, int mi, int s, bool leap = false) {
  return DateTime{y,
                  static_cast<std::uint8_t>(mo),
                  static_cast<std::uint8_t>(d),
                  static_cast<std::uint8_t>(h),
                  static_cast<std::uint8_t>(mi),
                  static_cast<std::uint8_t>(s),
                  leap};
}

// The offset is subtracted to reach UTC: 09:30 at -07:00 is 16:30, and 00:10 at +23:59 falls back
// to 00:11 on the day before. Second 60 is kept as second 59 with the leap flag set.
TEST(DateText, AcceptedTextsAreConvertedToUtc) {
  struct Case {
    std::string text;
    DateTime utc;
  };
  const Case cases[] = {
      {"2024-05-01T09:30:00Z", at(2024, 5, 1, 9, 30, 0)},
      {"2024-05-01t09:30:00z", at(2024, 5, 1, 9, 30, 0)},
      {"2024-05-01T09:30:00-07:00", at(2024, 5, 1, 16, 30, 0)},
      {"2024-05-01T10:30:00+02:00", at(2024, 5, 1, 8, 30, 0)},
      {"2024-05-01T01:00:00\xE2\x88\x92"
       "01:30",
       at(2024, 5, 1, 2, 30, 0)},  // U+2212 minus
      {"2024-05-01T00:10:00+23:59", at(2024, 4, 30, 0, 11, 0)},
      {"2024-02-29T00:00:00Z", at(2024, 2, 29, 0, 0, 0)},
      {"2000-02-29T00:00:00Z", at(2000, 2, 29, 0, 0, 0)},
      {"2024-06-30T23:59:60Z", at(2024, 6, 30, 23, 59, 59, true)},
      {"0000-01-01T00:00:00Z", at(0, 1, 1, 0, 0, 0)},
      {"9999-12-31T23:59:59Z", at(9999, 12, 31, 23, 59, 59)},
      {"1969-12-31T23:59:59Z", at(1969, 12, 31, 23, 59, 59)},
  };
  for (const Case& c : cases) {
    std::optional<DateTime> got = parse_date(c.text);
    ASSERT_TRUE(got) << c.text;
    EXPECT_EQ(*got, c.utc) << c.text;
  }
}

// Each text is close to an accepted one, so a failure points at a single rule. Several sit just
// past a limit: offset +24:00 where +23:59 is accepted, and second 61 where 60 is.
TEST(DateText, RefusedTexts) {
  const std::string refused[] = {
      "2024-05-01T09:30:00.5Z",    // fraction
      "2024-05-01 09:30:00Z",      // space for the T
      "2024-05-01T09:30:00",       // no offset
      "2024-05-01T09:30:00+0200",  // no colon
      "2023-02-29T00:00:00Z",      // no such day
      "1900-02-29T00:00:00Z",
      "2024-04-31T00:00:00Z",
      "2024-13-01T00:00:00Z",
      "2024-00-01T00:00:00Z",
      "2024-05-00T00:00:00Z",
      "2024-05-01T24:00:00Z",
      "2024-05-01T09:60:00Z",
      "2024-05-01T09:30:61Z",
      "2024-05-01T09:30:00+24:00",
      "2024-05-01T09:30:00+02:60",
      "24-05-01T09:30:00Z",
      "2024-05-01T09:30:00Z ",  // anything after the offset
      "2024-05-01T09:30:00ZZ",
      "2024-05-01T09:30:00+02:00x",
      " 2024-05-01T09:30:00Z",
      "2024-5-01T09:30:00Z",
      "+2024-05-01T09:30:00Z",
      "2024-05-01T09:30Z",
      "2024-05-01T09:30:00\xE2\x88",  // a cut minus sign
      "2024-05-01T09:30:00\xEF\xBC\x8B"
      "02:00",                  // fullwidth plus is no sign
      "２024-05-01T09:30:00Z",  // only ASCII digits
      "",
      "soon",
  };
  for (const std::string& text : refused) EXPECT_FALSE(parse_date(text)) << text;
}

// Fractions are dropped by rounding down, so -0.5 becomes the last second of 1969; cutting toward
// zero would give 1970. Seconds that cannot be written as a four-digit year give the epoch text.
TEST(DateText, WritersRoundDownAndFallBackTo1970) {
  struct Case {
    double seconds;
    const char* text;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {59.9, "1970-01-01T00:00:59Z"},
      {1.9, "1970-01-01T00:00:01Z"},
      {-0.5, "1969-12-31T23:59:59Z"},
      {-1, "1969-12-31T23:59:59Z"},
      {nan, "1970-01-01T00:00:00Z"},
      {1714555800.75, "2024-05-01T09:30:00Z"},
      {951782400, "2000-02-29T00:00:00Z"},
      {-62167219200.0, "0000-01-01T00:00:00Z"},  // first and last writable seconds
      {253402300799.5, "9999-12-31T23:59:59Z"},
      // Years beyond 0000..9999 would be text no reader takes: the 1970 fallback.
      {-62167219200.5, "1970-01-01T00:00:00Z"},
      {253402300800.0, "1970-01-01T00:00:00Z"},
      {1e15, "1970-01-01T00:00:00Z"},
      {-1e300, "1970-01-01T00:00:00Z"},
      {inf, "1970-01-01T00:00:00Z"},
      {-inf, "1970-01-01T00:00:00Z"},
  };
  for (const Case& c : cases) {
    const std::string text = timestamp_text(c.seconds);
    EXPECT_EQ(text, c.text) << c.seconds;
    // The fallback text must parse too, so this holds for NaN and the infinities as well.
    EXPECT_TRUE(parse_date(text)) << text;  // whatever is written reads back
  }
}

TEST(DateText, DateTimesRoundTrip) {
  EXPECT_EQ(date_text(*parse_date("2024-05-01T10:30:00+02:00")), "2024-05-01T08:30:00Z");
  // The leap flag turns the stored second 59 back into 60 when written.
  EXPECT_EQ(date_text(*parse_date("2024-06-30T23:59:60Z")), "2024-06-30T23:59:60Z");
  // An offset can carry a date past year 9999 or before year 0; it is then
  // written as the fallback rather than as text the reader refuses.
  const DateTime late = *parse_date("9999-12-31T23:30:00-01:00");
  // 23:30 at -01:00 is 00:30 UTC the next day, which is January 1 of year 10000. The parser keeps
  // that year, and only the writer falls back.
  EXPECT_EQ(late.year, 10000);
  EXPECT_EQ(date_text(late), "1970-01-01T00:00:00Z");
  // One minute is subtracted from the first minute of year 0, giving December 31 of year -1.
  EXPECT_EQ(parse_date("0000-01-01T00:00:00+00:01")->year, -1);
}

TEST(DateText, TimestampsCountWholeSeconds) {
  EXPECT_EQ(datetime_to_timestamp(*parse_date("1970-01-01T00:00:00Z")), 0.0);
  // May 1, 2024 is day 19844, and 19844 * 86400 + 34200 seconds for 09:30 is 1714555800.
  EXPECT_EQ(datetime_to_timestamp(*parse_date("2024-05-01T09:30:00Z")), 1714555800.0);
  EXPECT_EQ(datetime_to_timestamp(*parse_date("1969-12-31T23:59:59Z")), -1.0);
  EXPECT_EQ(datetime_to_timestamp(*parse_date("0000-01-01T00:00:00Z")), -62167219200.0);
  // The leap second's extra second is not counted.
  EXPECT_EQ(datetime_to_timestamp(*parse_date("2016-12-31T23:59:60Z")),
            datetime_to_timestamp(*parse_date("2016-12-31T23:59:59Z")));
  // Whole seconds survive the trip through calendar fields. -86401 checks negative times: it is
  // 23:59:59 on December 30, 1969, so both the day and the time of day must round down.
  for (double t : {-86401.0, 0.0, 86399.0, 951782400.0, 1714555800.0, 253402300799.0}) {
    EXPECT_EQ(datetime_to_timestamp(timestamp_to_datetime(t)), t);
  }
}

TEST(DateText, DateTimesOrderByTime) {
  EXPECT_LT(*parse_date("2024-05-01T09:30:00Z"), *parse_date("2024-05-01T09:30:01Z"));
  // Both sides store second 59, so the leap flag has to decide the order, and it must count less
  // than the next day's first second.
  EXPECT_LT(*parse_date("2016-12-31T23:59:59Z"), *parse_date("2016-12-31T23:59:60Z"));
  EXPECT_LT(*parse_date("2016-12-31T23:59:60Z"), *parse_date("2017-01-01T00:00:00Z"));
}

// Fixed points on both sides of the epoch and of year 0. February 29, 1972 is 789 because 1970 and
// 1971 give 730 days and 59 days of 1972 come before it.
TEST(CivilDates, DaysFromCivilAndBack) {
  struct Case {
    const char* what;
    CivilDate date;
    std::int64_t days;
  } const cases[] = {
      {"the epoch", {1970, 1, 1}, 0},
      {"the day before the epoch", {1969, 12, 31}, -1},
      {"a leap day", {1972, 2, 29}, 789},
      {"the day after a leap day", {1972, 3, 1}, 790},
      {"2000 divides by 400: a leap year", {2000, 2, 29}, 11016},
      {"the first day after 2000's leap day", {2000, 3, 1}, 11017},
      {"1600 divides by 400: a leap year", {1600, 2, 29}, -135081},
      {"1900 divides by 100: no leap day", {1900, 2, 28}, -25509},
      {"March follows February 28 in 1900", {1900, 3, 1}, -25508},
      {"2100 divides by 100: no leap day", {2100, 2, 28}, 47540},
      {"March follows February 28 in 2100", {2100, 3, 1}, 47541},
      {"the last day of a leap year", {2024, 12, 31}, 20088},
      {"the year after the engine's last", {4001, 1, 1}, 741808},
      {"the last writable day", {9999, 12, 31}, 2932896},
      {"the first day of year 1", {1, 1, 1}, -719162},
      {"year 0 is a leap year", {0, 2, 29}, -719469},
      {"the start of the counted eras", {0, 3, 1}, -719468},
      {"the first writable day", {0, 1, 1}, -719528},
      {"a negative year", {-1, 12, 31}, -719529},
      {"a negative era", {-400, 3, 1}, -865565},
      {"a far year", {1000000, 1, 1}, 364522972},
      {"a far negative leap year", {-1000000, 2, 29}, -365961969},
  };
  for (const auto& c : cases) {
    // Checking each direction against the table's number catches errors that would cancel out in a
    // round trip. March 1 of year -400 is one era of 146097 days before that of year 0: -719468 -
    // 146097 = -865565.
    EXPECT_EQ(days_from_civil(c.date.year, c.date.month, c.date.day), c.days) << c.what;
    EXPECT_EQ(civil_from_days(c.days), c.date) << c.what;
  }
}

TEST(CivilDates, EachDayFollowsTheOneBefore) {
  // Two eras of 400 years each side of year 0 and of the epoch: every day is
  // the calendar's next day after the one before, as the month lengths say.
  for (const std::int64_t first : {days_from_civil(-400, 1, 1), days_from_civil(1600, 1, 1)}) {
    // The walk takes its starting date from the code under test; from there each expected date is
    // worked out by the steps below.
    CivilDate expected = civil_from_days(first);
    // 400 years hold 400 * 365 + 97 leap days = 146097 days, so each walk covers two full leap
    // cycles.
    for (std::int64_t day = first; day < first + 2 * 146097; ++day) {
      const CivilDate date = civil_from_days(day);
      ASSERT_EQ(date, expected) << day;
      ASSERT_EQ(days_from_civil(date.year, date.month, date.day), day);
      // The two dates were just asserted equal, so stepping from this one continues the same walk.
      expected = date;
      // Past the month's last day the date carries into the next month, and past December into the
      // next year.
      if (++expected.day > days_in_month(date.year, date.month)) {
        expected.day = 1;
        if (++expected.month > 12) {
          expected.month = 1;
          ++expected.year;
        }
      }
    }
  }
}

// A year is leap if it divides by 4, except for centuries that do not divide by 400. The negative
// years follow the same rule: -4 and -400 are leap, -100 is not.
TEST(CivilDates, LeapYearsAndMonthLengths) {
  struct Case {
    std::int64_t year;
    bool leap;
  } const years[] = {{2024, true},  {2023, false}, {2000, true}, {1900, false}, {1600, true},
                     {2100, false}, {0, true},     {-4, true},   {-100, false}, {-400, true}};
  for (const auto& c : years) {
    EXPECT_EQ(is_leap_year(c.year), c.leap) << c.year;
    // February's length must agree with the leap test, since the day-by-day walk above relies on
    // days_in_month.
    EXPECT_EQ(days_in_month(c.year, 2), c.leap ? 29u : 28u) << c.year;
  }
  const unsigned lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Months count from 1 and the array from 0, and 2023 is a common year, so February has 28 days.
  for (unsigned month = 1; month <= 12; ++month) EXPECT_EQ(days_in_month(2023, month), lengths[month - 1]) << month;
}

}  // namespace
}  // namespace yolt
