#include "yolt/foundation/date.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace yolt {
namespace {

DateTime at(int y, int mo, int d, int h, int mi, int s, bool leap = false) {
  return DateTime{y, static_cast<std::uint8_t>(mo), static_cast<std::uint8_t>(d), static_cast<std::uint8_t>(h),
                  static_cast<std::uint8_t>(mi), static_cast<std::uint8_t>(s), leap};
}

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
      {"2024-05-01T01:00:00\xE2\x88\x92" "01:30", at(2024, 5, 1, 2, 30, 0)},  // U+2212 minus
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

TEST(DateText, RefusedTexts) {
  const std::string refused[] = {
      "2024-05-01T09:30:00.5Z",     // fraction
      "2024-05-01 09:30:00Z",       // space for the T
      "2024-05-01T09:30:00",        // no offset
      "2024-05-01T09:30:00+0200",   // no colon
      "2023-02-29T00:00:00Z",       // no such day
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
      "2024-05-01T09:30:00Z ",      // anything after the offset
      "2024-05-01T09:30:00ZZ",
      "2024-05-01T09:30:00+02:00x",
      " 2024-05-01T09:30:00Z",
      "2024-5-01T09:30:00Z",
      "+2024-05-01T09:30:00Z",
      "2024-05-01T09:30Z",
      "2024-05-01T09:30:00\xE2\x88",  // a cut minus sign
      "2024-05-01T09:30:00\xEF\xBC\x8B" "02:00",  // fullwidth plus is no sign
      "２024-05-01T09:30:00Z",         // only ASCII digits
      "",
      "soon",
  };
  for (const std::string& text : refused) EXPECT_FALSE(parse_date(text)) << text;
}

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
    EXPECT_TRUE(parse_date(text)) << text;  // whatever is written reads back
  }
}

TEST(DateText, DateTimesRoundTrip) {
  EXPECT_EQ(date_text(*parse_date("2024-05-01T10:30:00+02:00")), "2024-05-01T08:30:00Z");
  EXPECT_EQ(date_text(*parse_date("2024-06-30T23:59:60Z")), "2024-06-30T23:59:60Z");
  // An offset can carry a date past year 9999 or before year 0; it is then
  // written as the fallback rather than as text the reader refuses.
  const DateTime late = *parse_date("9999-12-31T23:30:00-01:00");
  EXPECT_EQ(late.year, 10000);
  EXPECT_EQ(date_text(late), "1970-01-01T00:00:00Z");
  EXPECT_EQ(parse_date("0000-01-01T00:00:00+00:01")->year, -1);
}

TEST(DateText, TimestampsCountWholeSeconds) {
  EXPECT_EQ(datetime_to_timestamp(*parse_date("1970-01-01T00:00:00Z")), 0.0);
  EXPECT_EQ(datetime_to_timestamp(*parse_date("2024-05-01T09:30:00Z")), 1714555800.0);
  EXPECT_EQ(datetime_to_timestamp(*parse_date("1969-12-31T23:59:59Z")), -1.0);
  EXPECT_EQ(datetime_to_timestamp(*parse_date("0000-01-01T00:00:00Z")), -62167219200.0);
  // The leap second's extra second is not counted.
  EXPECT_EQ(datetime_to_timestamp(*parse_date("2016-12-31T23:59:60Z")),
            datetime_to_timestamp(*parse_date("2016-12-31T23:59:59Z")));
  for (double t : {-86401.0, 0.0, 86399.0, 951782400.0, 1714555800.0, 253402300799.0}) {
    EXPECT_EQ(datetime_to_timestamp(timestamp_to_datetime(t)), t);
  }
}

TEST(DateText, DateTimesOrderByTime) {
  EXPECT_LT(*parse_date("2024-05-01T09:30:00Z"), *parse_date("2024-05-01T09:30:01Z"));
  EXPECT_LT(*parse_date("2016-12-31T23:59:59Z"), *parse_date("2016-12-31T23:59:60Z"));
  EXPECT_LT(*parse_date("2016-12-31T23:59:60Z"), *parse_date("2017-01-01T00:00:00Z"));
}

}  // namespace
}  // namespace yolt
