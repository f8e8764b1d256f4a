/*
 * Runs a given handler when one of five fatal signals arrives, then lets the process die of that
 * same signal. The record functions and the clock are for use inside the handler, where locks and
 * allocation are forbidden; the record is opened beforehand.
 */
#include "yolt/platform/fatal_signal.hpp"

#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <mutex>

namespace yolt::platform {
namespace {

constexpr std::array<FatalSignal, 5> signals = {{
    {SIGSEGV, "SIGSEGV"},
    {SIGBUS, "SIGBUS"},
    {SIGILL, "SIGILL"},
    {SIGFPE, "SIGFPE"},
    {SIGABRT, "SIGABRT"},
}};

std::atomic<FatalSignalHandler> installed{nullptr};

// SA_NODEFER leaves the signal unblocked while this runs, so the raise takes effect at once and
// the exit status names the real signal.
void on_signal(int number) {
  if (FatalSignalHandler handler = installed.load(); handler != nullptr) handler(number);
  // Die of the same signal, as without the handler.
  ::signal(number, SIG_DFL);
  ::raise(number);
}

}  // namespace

std::span<const FatalSignal> fatal_signals() { return signals; }

void on_fatal_signals(FatalSignalHandler handler) {
  // The first call decides: a later one returns without replacing the handler.
  static std::once_flag once;
  std::call_once(once, [handler] {
    // Stored before the first sigaction, so a signal arriving during the setup already finds it.
    installed.store(handler);
    for (const auto& s : signals) {
      struct sigaction action {};
      action.sa_handler = on_signal;
      sigemptyset(&action.sa_mask);
      // On the thread's alternate stack: after a stack overflow the
      // thread's own stack has no room left for the handler.
      action.sa_flags = SA_RESETHAND | SA_NODEFER | SA_ONSTACK;
      ::sigaction(s.number, &action, nullptr);
    }
  });
}

std::expected<int, SysError> open_signal_record(const Path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(sys_error(errno));
  return fd;
}

void signal_safe_write(int record, std::string_view bytes) {
  const ssize_t ignored = ::write(record, bytes.data(), bytes.size());
  (void)ignored;
}

void close_signal_record(int record) { ::close(record); }

std::int64_t signal_safe_wall_seconds() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec);
}

}  // namespace yolt::platform
