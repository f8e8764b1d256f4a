#pragma once

#include <cstdint>
#include <optional>

namespace yolt::platform {

// A moment as the user's clock on the wall shows it.
struct LocalTime {
  std::int32_t year = 1970;
  std::uint32_t month = 1;    // 1 = January
  std::uint32_t day = 1;      // 1..31
  std::uint32_t hour = 0;     // 0..23
  std::uint32_t minute = 0;   // 0..59
  std::uint32_t second = 0;   // 0..60
  std::uint32_t weekday = 0;  // 0 = Sunday
  friend bool operator==(const LocalTime&, const LocalTime&) = default;
};

// Whole seconds since 1970 in the user's time zone (TZ on Linux); none when
// the date can't be represented.
std::optional<LocalTime> local_time(std::int64_t seconds);

}  // namespace yolt::platform
