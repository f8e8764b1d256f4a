#pragma once

#include <atomic>

#include "yolt/foundation/clock.hpp"

namespace yolt {

// A clock that shows what it is told, for tests.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(double now = 0.0, double uptime = 0.0) : now_(now), uptime_(uptime) {}
  double uptime() const override { return uptime_.load(); }
  double now() const override { return now_.load(); }
  void set_now(double now) { now_.store(now); }
  void set_uptime(double uptime) { uptime_.store(uptime); }
  // Moves both readings on by `seconds`.
  void advance(double seconds) {
    now_.store(now_.load() + seconds);
    uptime_.store(uptime_.load() + seconds);
  }

 private:
  std::atomic<double> now_;
  std::atomic<double> uptime_;
};

}  // namespace yolt
