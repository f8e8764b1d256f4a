#include "yolt/foundation/date.hpp"

#include <fmt/format.h>

#include <cassert>
#include <cmath>

namespace yolt {

// Counted in eras of 400 years (146097 days) from 0000-03-01, so that the
// leap day ends each counted year; signed throughout, floor division.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
  const std::int64_t y = month <= 2 ? year - 1 : year;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t mp = month <= 2 ? std::int64_t{month} + 9 : std::int64_t{month} - 3;
  const std::int64_t doy = (153 * mp + 2) / 5 + std::int64_t{day} - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

CivilDate civil_from_days(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const auto day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  const auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  return CivilDate{yoe + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

bool is_leap_year(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned days_in_month(std::int64_t y, unsigned m) {
  assert(m >= 1 && m <= 12);
  static constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap_year(y) ? 29 : days[m - 1];
}

namespace {

DateTime from_unix_seconds(std::int64_t seconds) {
  std::int64_t days = seconds / 86400;
  std::int64_t of_day = seconds % 86400;
  if (of_day < 0) {
    of_day += 86400;
    --days;
  }
  const CivilDate civil = civil_from_days(days);
  DateTime out;
  out.year = static_cast<std::int32_t>(civil.year);
  out.month = static_cast<std::uint8_t>(civil.month);
  out.day = static_cast<std::uint8_t>(civil.day);
  out.hour = static_cast<std::uint8_t>(of_day / 3600);
  out.minute = static_cast<std::uint8_t>(of_day / 60 % 60);
  out.second = static_cast<std::uint8_t>(of_day % 60);
  return out;
}

// Reads `count` ASCII digits at `at`, advancing it.
bool digits(std::string_view text, std::size_t& at, std::size_t count, int& value) {
  if (text.size() - at < count) return false;
  value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char c = text[at + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  at += count;
  return true;
}

bool literal(std::string_view text, std::size_t& at, char c) {
  if (at >= text.size() || text[at] != c) return false;
  ++at;
  return true;
}

constexpr std::int64_t first_writable = -62167219200;  // 0000-01-01T00:00:00Z
constexpr std::int64_t last_writable = 253402300799;   // 9999-12-31T23:59:59Z

}  // namespace

std::optional<DateTime> parse_date(std::string_view text) {
  std::size_t at = 0;
  int year, month, day, hour, minute, second;
  if (!digits(text, at, 4, year) || !literal(text, at, '-') || !digits(text, at, 2, month) || !literal(text, at, '-') ||
      !digits(text, at, 2, day)) {
    return std::nullopt;
  }
  if (at >= text.size() || (text[at] != 'T' && text[at] != 't')) return std::nullopt;
  ++at;
  if (!digits(text, at, 2, hour) || !literal(text, at, ':') || !digits(text, at, 2, minute) ||
      !literal(text, at, ':') || !digits(text, at, 2, second)) {
    return std::nullopt;
  }

  int offset = 0;  // seconds east of UTC
  if (at < text.size() && (text[at] == 'Z' || text[at] == 'z')) {
    ++at;
  } else {
    int sign;
    static constexpr std::string_view unicode_minus = "\xE2\x88\x92";
    if (at < text.size() && text[at] == '+') {
      sign = 1;
      ++at;
    } else if (at < text.size() && text[at] == '-') {
      sign = -1;
      ++at;
    } else if (text.substr(at, unicode_minus.size()) == unicode_minus) {
      sign = -1;
      at += unicode_minus.size();
    } else {
      return std::nullopt;
    }
    int offset_hours, offset_minutes;
    if (!digits(text, at, 2, offset_hours) || !literal(text, at, ':') || !digits(text, at, 2, offset_minutes)) {
      return std::nullopt;
    }
    if (offset_hours > 23 || offset_minutes > 59) return std::nullopt;
    offset = sign * (offset_hours * 3600 + offset_minutes * 60);
  }
  if (at != text.size()) return std::nullopt;

  if (month < 1 || month > 12) return std::nullopt;
  if (day < 1 || static_cast<unsigned>(day) > days_in_month(year, static_cast<unsigned>(month))) {
    return std::nullopt;
  }
  if (hour > 23 || minute > 59 || second > 60) return std::nullopt;

  const bool leap = second == 60;
  const std::int64_t local = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
                             hour * 3600 + minute * 60 + (leap ? 59 : second);
  DateTime out = from_unix_seconds(local - offset);
  out.leap_second = leap;
  return out;
}

std::string date_text(const DateTime& date) {
  if (date.year < 0 || date.year > 9999) return "1970-01-01T00:00:00Z";
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", date.year, date.month, date.day, date.hour, date.minute,
                     date.leap_second ? 60 : date.second);
}

DateTime timestamp_to_datetime(double seconds) {
  if (std::isnan(seconds)) seconds = 0.0;
  const double whole = std::floor(seconds);
  if (!(whole >= static_cast<double>(first_writable) && whole <= static_cast<double>(last_writable))) {
    return DateTime{};
  }
  return from_unix_seconds(static_cast<std::int64_t>(whole));
}

std::int64_t datetime_to_unix_seconds(const DateTime& date) {
  return days_from_civil(date.year, date.month, date.day) * 86400 + date.hour * 3600 + date.minute * 60 + date.second;
}

double datetime_to_timestamp(const DateTime& date) {
  return static_cast<double>(datetime_to_unix_seconds(date)) + static_cast<double>(date.nanosecond) / 1e9;
}

std::string timestamp_text(double seconds) { return date_text(timestamp_to_datetime(seconds)); }

}  // namespace yolt
