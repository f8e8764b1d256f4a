#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

namespace yolt {

// A span of time in whole seconds and nanoseconds; what `until` gives.
struct Duration {
  std::uint64_t seconds = 0;
  std::uint32_t nanoseconds = 0;  // 0..999'999'999

  double as_seconds() const { return static_cast<double>(nanoseconds) / 1e9 + static_cast<double>(seconds); }
  // For waits; saturates where std::chrono runs out.
  std::chrono::nanoseconds as_chrono() const;

  friend bool operator==(const Duration&, const Duration&) = default;
};

// `left` seconds as a Duration, rounded to the nearest nanosecond (a tie to
// the even count); NaN, infinities, zero and negatives give zero.
Duration duration_from_seconds(double left);

// The one time source, handed to whatever needs the time.
class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds on the monotonic clock since the process's start instant.
  virtual double uptime() const = 0;
  // Wall-clock seconds since 1970-01-01T00:00:00Z.
  virtual double now() const = 0;
  // Time left until `deadline` (in uptime seconds); zero once passed.
  virtual Duration until(double deadline) const { return duration_from_seconds(deadline - uptime()); }
};

// The system's clock. Its start instant is process-wide, taken on the first
// `uptime` or `until` of any system clock.
class SystemClock final : public Clock {
 public:
  double uptime() const override;
  double now() const override;
};

std::shared_ptr<const Clock> make_system_clock();

}  // namespace yolt
