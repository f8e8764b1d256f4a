#include "yolt/core/telemetry/fatal.hpp"

#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <charconv>
#include <exception>
#include <mutex>

#include "yolt/platform/thread.hpp"

namespace yolt::telemetry {
namespace {

struct FatalSignal {
  int number;
  const char* name;
};
constexpr std::array<FatalSignal, 5> fatal_signals = {{
    {SIGSEGV, "SIGSEGV"}, {SIGBUS, "SIGBUS"}, {SIGILL, "SIGILL"}, {SIGFPE, "SIGFPE"}, {SIGABRT, "SIGABRT"},
}};

std::atomic<int> record_fd{-1};
// Set once a line is written, so that terminate's abort adds no second one.
volatile sig_atomic_t record_written = 0;

// Async-signal-safe: write(2), clock_gettime(2) and digits by hand.
void write_record(const char* kind, int number) {
  const int fd = record_fd.load();
  if (fd < 0 || record_written) return;
  record_written = 1;
  char line[96];
  std::size_t n = 0;
  for (const char* p = kind; *p != '\0'; ++p) line[n++] = *p;
  const auto put_number = [&](long long value) {
    line[n++] = ' ';
    char digits[24];
    std::size_t d = 0;
    bool negative = value < 0;
    unsigned long long v = negative ? 0ULL - static_cast<unsigned long long>(value) : value;
    do {
      digits[d++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    if (negative) line[n++] = '-';
    while (d > 0) line[n++] = digits[--d];
  };
  put_number(number);
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  put_number(now.tv_sec);
  line[n++] = '\n';
  const ssize_t ignored = ::write(fd, line, n);
  (void)ignored;
}

void on_fatal_signal(int number) {
  write_record("signal", number);
  // Die of the same signal, as without the handler.
  ::signal(number, SIG_DFL);
  ::raise(number);
}

std::terminate_handler previous_terminate = nullptr;

void on_terminate() {
  write_record("terminate", 0);
  if (previous_terminate != nullptr) previous_terminate();
  std::abort();
}

void install_handlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (const auto& s : fatal_signals) {
      struct sigaction action {};
      action.sa_handler = on_fatal_signal;
      sigemptyset(&action.sa_mask);
      // On the thread's alternate stack: after a stack overflow the
      // thread's own stack has no room left for the handler.
      action.sa_flags = SA_RESETHAND | SA_NODEFER | SA_ONSTACK;
      ::sigaction(s.number, &action, nullptr);
    }
    previous_terminate = std::set_terminate(on_terminate);
  });
}

std::optional<long long> number_at(std::string_view& rest) {
  while (rest.starts_with(' ')) rest.remove_prefix(1);
  long long value = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  if (error != std::errc() || end == rest.data()) return std::nullopt;
  rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
  return value;
}

}  // namespace

bool arm_fatal_record(const platform::Path& home) {
  platform::arm_signal_stack();
  install_handlers();
  const platform::Path path = home / std::string(fatal_record_name);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  record_written = 0;
  const int old = record_fd.exchange(fd);
  if (old >= 0) ::close(old);
  return true;
}

void disarm_fatal_record() {
  const int old = record_fd.exchange(-1);
  if (old >= 0) ::close(old);
}

std::optional<crash_client::Event> take_fatal_record(const platform::Path& home) {
  const platform::Path path = home / std::string(fatal_record_name);
  auto bytes = platform::read_whole_file(path);
  if (!bytes) return std::nullopt;
  (void)platform::remove_file(path);
  std::string_view rest = *bytes;
  const bool terminated = rest.starts_with("terminate");
  if (!terminated && !rest.starts_with("signal")) return std::nullopt;
  rest.remove_prefix(terminated ? 9 : 6);
  const auto number = number_at(rest);
  const auto when = number_at(rest);
  if (!number || !when) return std::nullopt;

  json::Value exception = json::Value::object();
  json::Value mechanism = {{"handled", false}};
  if (terminated) {
    exception["type"] = "std::terminate";
    mechanism["type"] = "terminate";
  } else {
    const char* name = nullptr;
    for (const auto& s : fatal_signals) {
      if (s.number == *number) name = s.name;
    }
    exception["type"] = name != nullptr ? name : "SIGNAL";
    mechanism["type"] = "signalhandler";
    json::Value signal = {{"number", *number}};
    if (name != nullptr) signal["name"] = name;
    mechanism["meta"] = {{"signal", std::move(signal)}};
  }
  exception["mechanism"] = std::move(mechanism);
  crash_client::Event event;
  event.data = {{"level", "fatal"},
                {"timestamp", static_cast<double>(*when)},
                {"exception", {{"values", json::Value::array({std::move(exception)})}}}};
  return event;
}

}  // namespace yolt::telemetry
