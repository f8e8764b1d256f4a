#pragma once

// The signals that end the process, and what a crash recorder may do while
// one is being handled: only async-signal-safe calls, on a file opened
// beforehand.

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "yolt/platform/error.hpp"
#include "yolt/platform/files.hpp"

namespace yolt::platform {

struct FatalSignal {
  int number;
  std::string_view name;  // "SIGSEGV"
};

// SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT.
std::span<const FatalSignal> fatal_signals();

// Runs in the signal handler, on the thread's alternate stack (see
// arm_signal_stack): it must be async-signal-safe.
using FatalSignalHandler = void (*)(int number);

// Installs `handler` for every fatal signal, once per process (a later call
// changes nothing). Each signal is handled once: when the handler returns,
// the process dies of that signal, as it would have without it.
void on_fatal_signals(FatalSignalHandler handler);

// A file for a signal handler's writes: created or emptied, readable by the
// owner alone, kept open. The number is only for the calls below.
std::expected<int, SysError> open_signal_record(const Path& path);
// One write(2) of `bytes`, whatever it takes; async-signal-safe.
void signal_safe_write(int record, std::string_view bytes);
void close_signal_record(int record);

// Whole seconds since 1970 on the wall clock; async-signal-safe.
std::int64_t signal_safe_wall_seconds();

}  // namespace yolt::platform
