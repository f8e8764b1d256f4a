#include "yolt/foundation/clock.hpp"

#include <cmath>
#include <limits>

#include "yolt/platform/system.hpp"

namespace yolt {
namespace {

// Taken once, on first use, even when threads race for it.
const platform::Instant& start_instant() {
  static const platform::Instant start = platform::monotonic_now();
  return start;
}

}  // namespace

std::chrono::nanoseconds Duration::as_chrono() const {
  using rep = std::chrono::nanoseconds::rep;
  constexpr auto max = std::numeric_limits<rep>::max();
  if (seconds > static_cast<std::uint64_t>(max / 1'000'000'000 - 1)) return std::chrono::nanoseconds(max);
  return std::chrono::nanoseconds(static_cast<rep>(seconds) * 1'000'000'000 + nanoseconds);
}

Duration duration_from_seconds(double left) {
  if (!std::isfinite(left) || left <= 0.0) return {};
  if (left >= 18446744073709551616.0) {  // 2^64: beyond what a deadline may be
    return Duration{std::numeric_limits<std::uint64_t>::max(), 999'999'999};
  }
  const double whole = std::floor(left);
  const double fraction = left - whole;  // exact
  Duration out{static_cast<std::uint64_t>(whole), 0};
  if (fraction == 0.0) return out;

  // fraction = mantissa * 2^-shift exactly; round mantissa * 1e9 / 2^shift to
  // the nearest integer, a tie to even, without a second rounding.
  int exponent = 0;
  const double f = std::frexp(fraction, &exponent);  // f in [0.5, 1)
  const auto mantissa = static_cast<std::uint64_t>(std::ldexp(f, 53));
  const int shift = 53 - exponent;  // >= 53, since fraction < 1
  std::uint64_t nanos = 0;
  if (shift < 128) {
    const unsigned __int128 product = static_cast<unsigned __int128>(mantissa) * 1'000'000'000u;
    const unsigned __int128 one = 1;
    const unsigned __int128 quotient = product >> shift;
    const unsigned __int128 remainder = product & ((one << shift) - 1);
    const unsigned __int128 half = one << (shift - 1);
    nanos = static_cast<std::uint64_t>(quotient);
    if (remainder > half || (remainder == half && (nanos & 1) != 0)) ++nanos;
  }
  if (nanos == 1'000'000'000) {
    nanos = 0;
    ++out.seconds;
  }
  out.nanoseconds = static_cast<std::uint32_t>(nanos);
  return out;
}

double SystemClock::uptime() const {
  const platform::Instant& start = start_instant();
  const platform::Instant at = platform::monotonic_now();
  std::int64_t seconds = at.seconds - start.seconds;
  std::int64_t nanos = static_cast<std::int64_t>(at.nanoseconds) - start.nanoseconds;
  if (nanos < 0) {
    nanos += 1'000'000'000;
    --seconds;
  }
  if (seconds < 0) return 0.0;
  return static_cast<double>(nanos) / 1e9 + static_cast<double>(seconds);
}

double SystemClock::now() const {
  const platform::Instant at = platform::wall_clock_now();
  if (at.seconds < 0) return 0.0;
  return static_cast<double>(at.nanoseconds) / 1e9 + static_cast<double>(at.seconds);
}

std::shared_ptr<const Clock> make_system_clock() { return std::make_shared<const SystemClock>(); }

}  // namespace yolt
