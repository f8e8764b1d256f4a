#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qev::words {

// A local time as the caller has broken it down.
struct ClockTime {
  std::uint32_t weekday = 0;  // 0 = Sunday; used modulo 7
  std::uint32_t day = 1;      // written unchanged
  std::uint32_t month = 1;    // 1 = January; 0 names December
  std::uint32_t hour = 0;     // used modulo 24
  std::uint32_t minute = 0;   // used modulo 60
};

struct DayPeriod {
  std::uint32_t from_hour;
  std::string_view text;
};

// The patterns and names of one language. Pattern letters: E weekday, M/MM
// month number, MMM month name, d day, H/HH 24-hour, h 12-hour, m minute,
// a day half, B day period; quoted text is literal.
struct ClockLocale {
  std::string_view time12;
  std::string_view weekday_time12;
  std::string_view time24;
  std::string_view weekday_time24;
  std::string_view date_prefix;  // written before the time; ends with a space
  std::string_view short_date;
  std::array<std::string_view, 7> weekdays;  // Sunday first
  std::array<std::string_view, 12> months;   // January first
  std::string_view am;
  std::string_view pm;
  std::span<const DayPeriod> day_periods;  // ascending; the Chinese ones only
};

// The record of an exact language code; English for anything else.
const ClockLocale& clock_locale(std::string_view language);

// Appends `pattern` written with `time` to `out`.
void format_clock_pattern(const ClockLocale& locale, std::string_view pattern, const ClockTime& time, std::string& out);

// Date prefix and time: "Tue, Mar 5 at 2:07 PM" (narrow no-break space before PM).
std::string format_date_time(std::string_view language, const ClockTime& time, bool clock24);

// 42 and the language's per cent sign: "42%", "42 %" (no-break space in de and
// es, narrow no-break space in fr).
std::string format_percent(std::string_view language, std::int64_t value);

// 90 and the unit: "90m", "90min", "90 min", "2時間".
std::string format_time_unit(std::string_view language, std::int64_t value, bool hours);

// Whether a short time pattern of the system's letters means the 24-hour
// clock: only a lower-case "h" outside quotes makes it a 12-hour one; an
// unreadable (none or empty) pattern counts as 24-hour.
bool is_24_hour_pattern(std::optional<std::string_view> pattern);

// is_24_hour_pattern of the user's short time format.
bool uses_24_hour_clock();

}  // namespace qev::words
