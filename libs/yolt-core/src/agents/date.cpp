/*
 * Converts between Unix seconds and ISO 8601 texts for the agents' files. Writing rounds to
 * milliseconds, then drops them and gives UTC in whole seconds; reading checks the fixed positions
 * first, then an optional fraction and a required zone. Both directions work in 64-bit
 * milliseconds, so a time with a fraction does not survive a round trip unchanged.
 */
#include "yolt/core/agents/date.hpp"

#include <cassert>
#include <cmath>
#include <limits>

#include <fmt/core.h>

#include "yolt/foundation/date.hpp"

namespace yolt::agents {

namespace {

// The engine passes its dates through seconds since 2001 and back; the two
// additions keep our rounding bit for bit equal to its.
constexpr double kSince2001 = 978307200.0;

// C++ division truncates toward zero; this rounds down, so times before 1970 land on the right
// day: -1 by 1000 gives -1, not 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

bool digit(char c) { return c >= '0' && c <= '9'; }

// The length test comes first, so callers may ask about positions beyond the end.
bool digits_at(std::string_view text, std::size_t at, std::size_t count) {
  if (text.size() < at + count) return false;
  for (std::size_t i = 0; i < count; ++i)
    if (!digit(text[at + i])) return false;
  return true;
}

// Digits at [at, at + count), all of which the caller checked.
int number_at(std::string_view text, std::size_t at, std::size_t count) {
  assert(digits_at(text, at, count));
  int value = 0;
  for (std::size_t i = 0; i < count; ++i) value = value * 10 + (text[at + i] - '0');
  return value;
}

}  // namespace

std::string format_iso_time(double seconds) {
  const double m = std::floor(((seconds + (-kSince2001)) + kSince2001) * 1000.0 + 0.5);
  std::int64_t millis = 0;
  // NaN and values outside the 64-bit range are settled before the cast, which would be undefined
  // for them.
  if (std::isnan(m)) millis = 0;
  else if (m >= 9223372036854775807.0) millis = std::numeric_limits<std::int64_t>::max();
  else if (m <= -9223372036854775808.0) millis = std::numeric_limits<std::int64_t>::min();
  else millis = static_cast<std::int64_t>(m);
  const std::int64_t secs = floor_div(millis, 1000);
  const std::int64_t days = floor_div(secs, 86400);
  // Stays in 0 to 86399 because `days` was rounded down: -0.5 s is -500 ms, second -1, day -1,
  // second 86399, so 1969-12-31T23:59:59Z.
  const std::int64_t of_day = secs - days * 86400;
  const CivilDate date = civil_from_days(days);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", date.year, date.month, date.day, of_day / 3600,
                     of_day / 60 % 60, of_day % 60);
}

std::optional<double> parse_iso_time(std::string_view text) {
  if (text.size() < 19) return std::nullopt;
  if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':') return std::nullopt;
  if (!digits_at(text, 0, 4) || !digits_at(text, 5, 2) || !digits_at(text, 8, 2) || !digits_at(text, 11, 2) ||
      !digits_at(text, 14, 2) || !digits_at(text, 17, 2))
    return std::nullopt;
  const int year = number_at(text, 0, 4);
  const auto month = static_cast<unsigned>(number_at(text, 5, 2));
  const auto day = static_cast<unsigned>(number_at(text, 8, 2));
  const int hour = number_at(text, 11, 2), minute = number_at(text, 14, 2), second = number_at(text, 17, 2);
  // The month is checked before days_in_month is asked about it; second 60 is refused, so leap
  // seconds don't read.
  if (year < 1583 || month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 ||
      minute > 59 || second > 59)
    return std::nullopt;

  std::size_t at = 19;
  std::int64_t millis = 0;
  if (at < text.size() && text[at] == '.') {
    ++at;
    const std::size_t start = at;
    while (at < text.size() && digit(text[at])) ++at;
    if (at == start) return std::nullopt;
    // Digits past the third are cut, not rounded, and missing ones count as 0: ".5" is 500 and
    // ".1239" is 123.
    for (std::size_t i = 0; i < 3; ++i) millis = millis * 10 + (start + i < at ? text[start + i] - '0' : 0);
  }
  if (at >= text.size()) return std::nullopt;
  std::int64_t offset = 0;
  const char zone = text[at++];
  if (zone == 'Z' || zone == 'z') {
    if (at != text.size()) return std::nullopt;
  } else if (zone == '+' || zone == '-') {
    if (!digits_at(text, at, 2)) return std::nullopt;
    const int hours = number_at(text, at, 2);
    at += 2;
    int minutes = 0;
    if (at < text.size()) {
      // The colon and the minutes are optional: "+02", "+0200" and "+02:00" all read alike.
      if (text[at] == ':') ++at;
      if (!digits_at(text, at, 2) || text.size() != at + 2) return std::nullopt;
      minutes = number_at(text, at, 2);
    }
    if (hours > 23 || minutes > 59) return std::nullopt;
    offset = hours * 3600 + minutes * 60;
    // The sign flips because the offset is added to reach UTC: 12:00+02:00 adds -7200 s and gives
    // 10:00.
    if (zone == '+') offset = -offset;
  } else {
    return std::nullopt;
  }
  const std::int64_t total =
      (days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second + offset) * 1000 + millis;
  return ((static_cast<double>(total) / 1000.0) + (-kSince2001)) + kSince2001;
}

}  // namespace yolt::agents
