#include "yolt/platform/local_time.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>

namespace yolt::platform {
namespace {

TEST(LocalTime, FollowsTheTimeZone) {
  const char* saved = std::getenv("TZ");
  const std::string kept = saved ? saved : "";
  ::setenv("TZ", "UTC0", 1);
  ::tzset();
  // 2024-03-05T09:04:07Z, a Tuesday.
  EXPECT_EQ(local_time(1709629447), (LocalTime{2024, 3, 5, 9, 4, 7, 2}));
  ::setenv("TZ", "XYZ-2", 1);
  ::tzset();
  EXPECT_EQ(local_time(1709629447), (LocalTime{2024, 3, 5, 11, 4, 7, 2}));
  EXPECT_EQ(local_time(std::numeric_limits<std::int64_t>::max()), std::nullopt);
  EXPECT_EQ(local_time(400'000'000'000), std::nullopt);  // past the year 9999
  if (saved) {
    ::setenv("TZ", kept.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

}  // namespace
}  // namespace yolt::platform
