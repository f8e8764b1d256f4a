/*
 * Splits seconds since the Unix epoch into date and time in the system's time zone, or gives
 * nothing when they don't fit.
 */
#include "yolt/platform/local_time.hpp"

#include <ctime>
#include <limits>

namespace yolt::platform {

std::optional<LocalTime> local_time(std::int64_t seconds) {
  if (seconds < std::numeric_limits<std::time_t>::min() || seconds > std::numeric_limits<std::time_t>::max()) {
    return std::nullopt;
  }
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  if (::localtime_r(&t, &tm) == nullptr) return std::nullopt;
  // Years beyond four digits are no date a page can show.
  if (tm.tm_year + 1900 < 0 || tm.tm_year + 1900 > 9999) return std::nullopt;
  // tm counts years from 1900 and months from 0: March 2024 is 124 and 2, giving 2024 and 3.
  // Weekdays stay as they are, Sunday being 0.
  return LocalTime{tm.tm_year + 1900,
                   static_cast<std::uint32_t>(tm.tm_mon + 1),
                   static_cast<std::uint32_t>(tm.tm_mday),
                   static_cast<std::uint32_t>(tm.tm_hour),
                   static_cast<std::uint32_t>(tm.tm_min),
                   static_cast<std::uint32_t>(tm.tm_sec),
                   static_cast<std::uint32_t>(tm.tm_wday)};
}

}  // namespace yolt::platform
