/*
 * Thin wrappers over POSIX calls answer questions about processes, clocks, random bytes and
 * environment variables. They keep no changing state of their own, so callers may use them in any
 * order.
 */
#include "yolt/platform/system.hpp"

#include <signal.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <limits>

namespace yolt::platform {

std::uint32_t process_id() { return static_cast<std::uint32_t>(::getpid()); }

bool process_is_running(std::uint32_t id) {
  // 0 and what doesn't fit a pid would name a process group or every process.
  if (id == 0 || id > static_cast<std::uint32_t>(std::numeric_limits<pid_t>::max())) return false;
  // Signal 0 delivers nothing and only checks the target. EPERM means the process exists but we
  // may not signal it, so it counts as running.
  return ::kill(static_cast<pid_t>(id), 0) == 0 || errno == EPERM;
}

namespace {
Instant read_clock(clockid_t id) {
  timespec ts{};
  ::clock_gettime(id, &ts);
  return Instant{static_cast<std::int64_t>(ts.tv_sec), static_cast<std::uint32_t>(ts.tv_nsec)};
}

class ProcessEnvironment final : public Environment {
 public:
  std::optional<std::string> get(std::string_view name) const override {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  }
};
}  // namespace

Instant monotonic_now() { return read_clock(CLOCK_MONOTONIC); }
Instant wall_clock_now() { return read_clock(CLOCK_REALTIME); }

bool fill_random(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    // One call may fill only part of a large request, so the loop asks for the rest; after a
    // failure `out` may be partly overwritten.
    ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

const Environment& process_environment() {
  static const ProcessEnvironment environment;
  return environment;
}

}  // namespace yolt::platform
