/*
 * Leaves a one-line record on disk when the process dies, and later turns that line into a crash
 * event. arm_fatal_record installs the handlers and opens the file; a handler then writes to the
 * descriptor in record_fd. take_fatal_record reads the same path under home, removes the file and
 * parses the line. The line holds a kind, a number and the time in seconds, such as "signal 11
 * 5000".
 */
#include "yolt/core/telemetry/fatal.hpp"

#include <atomic>
#include <charconv>
#include <csignal>
#include <exception>
#include <mutex>

#include "yolt/platform/fatal_signal.hpp"
#include "yolt/platform/thread.hpp"

namespace yolt::telemetry {
namespace {

// -1 means not armed, and write_record then does nothing.
std::atomic<int> record_fd{-1};
// Set once a line is written, so that terminate's abort adds no second one.
volatile std::sig_atomic_t record_written = 0;

// Async-signal-safe: the platform's signal-safe write and clock, and digits
// by hand.
void write_record(const char* kind, int number) {
  const int fd = record_fd.load();
  if (fd < 0 || record_written) return;
  // Set before the write, so a signal that arrives in the middle adds no second line.
  record_written = 1;
  // The longest line is 43 bytes: 9 for "terminate", 12 for an int with its space and sign, 21 for
  // the time and 1 for the newline. A longer kind must still fit.
  char line[96];
  std::size_t n = 0;
  for (const char* p = kind; *p != '\0'; ++p) line[n++] = *p;
  const auto put_number = [&](long long value) {
    line[n++] = ' ';
    char digits[24];
    std::size_t d = 0;
    bool negative = value < 0;
    // Negating as unsigned avoids overflow for the lowest long long. The digits come out last
    // first, so 137 is stored as 7, 3, 1 and copied backwards.
    unsigned long long v = negative ? 0ULL - static_cast<unsigned long long>(value) : value;
    do {
      digits[d++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    if (negative) line[n++] = '-';
    while (d > 0) line[n++] = digits[--d];
  };
  put_number(number);
  put_number(platform::signal_safe_wall_seconds());
  line[n++] = '\n';
  platform::signal_safe_write(fd, std::string_view(line, n));
}

void on_fatal_signal(int number) { write_record("signal", number); }

std::terminate_handler previous_terminate = nullptr;

void on_terminate() {
  // The 0 fills the number's place, as the reader needs two numbers.
  write_record("terminate", 0);
  if (previous_terminate != nullptr) previous_terminate();
  std::abort();
}

void install_handlers() {
  // A second set_terminate would return on_terminate itself as the previous handler, and it would
  // then call itself without end.
  static std::once_flag once;
  std::call_once(once, [] {
    platform::on_fatal_signals(on_fatal_signal);
    previous_terminate = std::set_terminate(on_terminate);
  });
}

// Moves rest past the number, so that the next call reads the one after it. A missing or
// overflowing number gives nothing.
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
  const auto fd = platform::open_signal_record(path);
  if (!fd) return false;
  // Reset before the new descriptor is put in place, or a crash right after the exchange would go
  // unrecorded.
  record_written = 0;
  // Exchanged before the close, so a handler that starts later finds the new descriptor.
  const int old = record_fd.exchange(*fd);
  if (old >= 0) platform::close_signal_record(old);
  return true;
}

// The handlers stay installed. A second call finds -1 and closes nothing.
void disarm_fatal_record() {
  const int old = record_fd.exchange(-1);
  if (old >= 0) platform::close_signal_record(old);
}

std::optional<crash_client::Event> take_fatal_record(const platform::Path& home) {
  const platform::Path path = home / std::string(fatal_record_name);
  auto bytes = platform::read_whole_file(path);
  if (!bytes) return std::nullopt;
  (void)platform::remove_file(path);
  std::string_view rest = *bytes;
  const bool terminated = rest.starts_with("terminate");
  if (!terminated && !rest.starts_with("signal")) return std::nullopt;
  // 9 and 6 are the lengths of "terminate" and "signal".
  rest.remove_prefix(terminated ? 9 : 6);
  const auto number = number_at(rest);
  const auto when = number_at(rest);
  // A line cut short, such as "signal 11", gives no event. The file has been removed by now, so it
  // isn't tried again.
  if (!number || !when) return std::nullopt;

  json::Value exception = json::Value::object();
  json::Value mechanism = {{"handled", false}};
  if (terminated) {
    exception["type"] = "std::terminate";
    mechanism["type"] = "terminate";
  } else {
    std::optional<std::string> name;
    for (const auto& s : platform::fatal_signals()) {
      if (s.number == *number) name = std::string(s.name);
    }
    // A number the platform doesn't list keeps the general name "SIGNAL", and its signal entry has
    // the number alone.
    exception["type"] = name ? *name : "SIGNAL";
    mechanism["type"] = "signalhandler";
    json::Value signal = {{"number", *number}};
    if (name) signal["name"] = *name;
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
