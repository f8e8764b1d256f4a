#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace yolt {

// A UTC calendar date and time of day. The file form keeps whole seconds:
// a leap second is second 59 with `leap_second` set, written as :60, and
// `nanosecond` is kept in memory only (a new call's start), never written
// and 0 in every date read.
struct DateTime {
  std::int32_t year = 1970;
  std::uint8_t month = 1;   // 1..12
  std::uint8_t day = 1;     // 1..31
  std::uint8_t hour = 0;    // 0..23
  std::uint8_t minute = 0;  // 0..59
  std::uint8_t second = 0;  // 0..59
  bool leap_second = false;
  std::uint32_t nanosecond = 0;  // 0..999'999'999

  friend auto operator<=>(const DateTime&, const DateTime&) = default;
};

// The project's one civil-date pair: days since 1970-01-01 (day 0) of a
// proleptic Gregorian date, and back, for any year (negative ones included).
struct CivilDate {
  std::int64_t year = 1970;
  unsigned month = 1;  // 1..12
  unsigned day = 1;    // 1..31
  friend bool operator==(const CivilDate&, const CivilDate&) = default;
};
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day);
CivilDate civil_from_days(std::int64_t days);

bool is_leap_year(std::int64_t year);
// 28..31; `month` is 1..12.
unsigned days_in_month(std::int64_t year, unsigned month);

// The library's one date reader: RFC 3339 to the whole second with a Z or a
// numeric offset ("+02:00", "-07:00", U+2212 as minus), converted to UTC.
// Refuses fractions, a space for the T, a missing offset or colon, days that
// don't exist and anything after the offset.
std::optional<DateTime> parse_date(std::string_view text);

// 2024-05-01T09:30:00Z. A date whose year is outside 0000..9999 is written as
// 1970-01-01T00:00:00Z, since no reader would take it back.
std::string date_text(const DateTime& date);

// Rounds down to a whole second (NaN counts as 0). A value whose year would
// fall outside 0000..9999 (infinities included) gives 1970-01-01T00:00:00Z.
DateTime timestamp_to_datetime(double seconds);

// Whole seconds since 1970 (a leap second's extra second and the
// nanoseconds not counted).
std::int64_t datetime_to_unix_seconds(const DateTime& date);
// With the nanoseconds.
double datetime_to_timestamp(const DateTime& date);

// The date text of a Timestamp: date_text(timestamp_to_datetime(seconds)).
std::string timestamp_text(double seconds);

}  // namespace yolt
