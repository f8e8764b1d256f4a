/*
 * Converts one fixed instant under two time zones, then tries instants whose year needs more than
 * four digits.
 */
#include "yolt/platform/local_time.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "yolt/platform/testing/time_zone.hpp"

namespace yolt::platform {
namespace {

TEST(LocalTime, FollowsTheTimeZone) {
  std::optional<ScopedTimeZone> zone(std::in_place, "UTC0");
  // 2024-03-05T09:04:07Z, a Tuesday.
  EXPECT_EQ(local_time(1709629447), (LocalTime{2024, 3, 5, 9, 4, 7, 2}));
  zone.reset();
  // POSIX offsets count westward, so XYZ-2 is two hours ahead of UTC and 09:04 becomes 11:04.
  zone.emplace("XYZ-2");
  EXPECT_EQ(local_time(1709629447), (LocalTime{2024, 3, 5, 11, 4, 7, 2}));
  EXPECT_EQ(local_time(std::numeric_limits<std::int64_t>::max()), std::nullopt);
  EXPECT_EQ(local_time(400'000'000'000), std::nullopt);  // past the year 9999
}

}  // namespace
}  // namespace yolt::platform
