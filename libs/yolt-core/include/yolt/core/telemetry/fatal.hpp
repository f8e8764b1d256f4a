#pragma once

// Fatal signals and std::terminate while a crash client is bound. The
// handler only writes one short line to a file opened beforehand (nothing
// else is safe in a signal handler) and lets the process die as it would
// have; the next run that binds a client turns the line into a crash event.

#include <optional>
#include <string_view>

#include "yolt/core/telemetry/crash_client.hpp"
#include "yolt/platform/files.hpp"

namespace yolt::telemetry {

inline constexpr std::string_view fatal_record_name = "crash.pending";

// Installs the handlers (once per process) and opens the record file in
// `home`, emptying it. False when the file cannot be opened.
bool arm_fatal_record(const platform::Path& home);
// Closes the record file; the handlers then write nothing.
void disarm_fatal_record();

// The event of a record left by an earlier run, and the record removed;
// none when there is none (an empty or unreadable record is removed too).
std::optional<crash_client::Event> take_fatal_record(const platform::Path& home);

}  // namespace yolt::telemetry
