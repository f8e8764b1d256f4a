/*
 * Tests the clocks, the conversion of seconds to a Duration, and the hex helpers. The fake clock
 * gives exact expectations because its time moves only when a test advances it, while the system
 * clock is held to bounds that tolerate real time passing between calls.
 */
#include "yolt/foundation/clock.hpp"
#include "yolt/foundation/testing/fake_clock.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "yolt/foundation/hex.hpp"

namespace yolt {
namespace {

TEST(Clock, UntilIsTimeLeftRoundedToTheNanosecond) {
  FakeClock clock(/*now=*/1714555800.0, /*uptime=*/100.0);
  struct Case {
    double deadline;
    Duration left;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {99.0, {}},   // passed
      {100.0, {}},  // now
      {nan, {}},
      {inf, {}},  // an endless deadline is no wait at all
      {-inf, {}},
      {101.5, {1, 500000000}},
      {100.25, {0, 250000000}},
      {1e6, {999900, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(clock.until(c.deadline), c.left) << c.deadline;

  // One advance moves both scales: uptime becomes 101, leaving half a second to 101.5, and the
  // wall time grows by the same second.
  clock.advance(1.0);
  EXPECT_EQ(clock.until(101.5), (Duration{0, 500000000}));
  EXPECT_EQ(clock.now(), 1714555801.0);
}

TEST(Clock, DurationRoundsExactlyWithTiesToEven) {
  EXPECT_EQ(duration_from_seconds(std::ldexp(1.0, -31)), (Duration{0, 0}));            // 0.47 ns
  EXPECT_EQ(duration_from_seconds(std::ldexp(1.0, -29)), (Duration{0, 2}));            // 1.86 ns
  EXPECT_EQ(duration_from_seconds(3 * std::ldexp(1.0, -11)), (Duration{0, 1464844}));  // 1464843.75 ns
  // Ties go to the even count: 976562.5 ns down, 2929687.5 ns up.
  EXPECT_EQ(duration_from_seconds(std::ldexp(1.0, -10)), (Duration{0, 976562}));
  EXPECT_EQ(duration_from_seconds(3 * std::ldexp(1.0, -10)), (Duration{0, 2929688}));
  // Just under a whole second carries into the seconds.
  EXPECT_EQ(duration_from_seconds(std::nextafter(2.0, 0.0)), (Duration{2, 0}));
  // The double nearest 0.1 is not exactly a tenth, but its error is far below half a nanosecond.
  EXPECT_EQ(duration_from_seconds(0.1), (Duration{0, 100000000}));
  EXPECT_EQ(duration_from_seconds(std::numeric_limits<double>::denorm_min()), (Duration{0, 0}));
}

TEST(Clock, SystemClockUptimeStartsNearZeroAndNeverDecreases) {
  auto clock = make_system_clock();
  const double first = clock->uptime();
  EXPECT_GE(first, 0.0);
  double last = first;
  for (int i = 0; i < 1000; ++i) {
    const double next = clock->uptime();
    ASSERT_GE(next, last);
    last = next;
  }
  EXPECT_GT(clock->now(), 1.6e9);  // after 2020: a wall clock, not the monotonic one
  // A deadline already behind the uptime gives zero rather than a negative or wrapped value.
  EXPECT_EQ(clock->until(clock->uptime() - 1.0), Duration{});
  const Duration left = clock->until(clock->uptime() + 1.5);
  // Some time passes between reading the uptime and until reading it again, so slightly less than
  // 1.5 s may be left; the exact nanoseconds cannot be expected.
  EXPECT_EQ(left.seconds, 1u);
  EXPECT_GT(left.nanoseconds, 0u);
}

TEST(Clock, DurationAsChronoSaturates) {
  EXPECT_EQ((Duration{1, 5}).as_chrono(), std::chrono::nanoseconds(1000000005));
  // That many seconds do not fit in a chrono nanosecond count, so the result is clamped to the
  // largest one.
  EXPECT_EQ((Duration{std::numeric_limits<std::uint64_t>::max(), 0}).as_chrono(), std::chrono::nanoseconds::max());
}

TEST(Hex, EncodesLowerCaseAndDecodesEitherCase) {
  const std::vector<std::uint8_t> bytes = {0x00, 0xAB, 0x10};
  EXPECT_EQ(hex_encode(bytes), "00ab10");
  // The explicit length fixes the view at two bytes, and 0xFF checks that a char with its high bit
  // set is encoded as one unsigned byte.
  EXPECT_EQ(hex_encode(std::string_view("\xff\x01", 2)), "ff01");
  EXPECT_EQ(hex_encode(std::vector<std::uint8_t>{}), "");
  EXPECT_EQ(hex_decode("00AB10"), bytes);
  EXPECT_EQ(hex_decode("00ab10"), bytes);
  EXPECT_EQ(hex_decode("00aB10"), bytes);
  EXPECT_EQ(hex_decode(""), std::vector<std::uint8_t>{});
  // Covers an odd length, a non-digit in either half of a pair, and the space, sign and "0x"
  // prefix that general number parsers may accept.
  for (const char* bad : {"0ab", "zz", "0g", "g0", " 0", "0x", "\xC3\xA9", "+1"}) {
    EXPECT_FALSE(hex_decode(bad)) << bad;
  }
}

TEST(Hex, RandomIdsAreFreshLowerCaseHex) {
  EXPECT_EQ(random_hex_id(0), "");
  const std::string a = random_hex_id(8);
  // The argument counts random bytes, and each byte takes two hex digits.
  ASSERT_EQ(a.size(), 16u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos) << a;
  const std::string b = random_hex_id(16);
  EXPECT_EQ(b.size(), 32u);
  EXPECT_NE(random_hex_id(16), b);
}

}  // namespace
}  // namespace yolt
