#pragma once

#include <fmt/format.h>

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "yolt/foundation/clock.hpp"
#include "yolt/platform/files.hpp"

namespace yolt {

// One key=value of a log event; the value is anything {fmt} can write.
struct LogField {
  std::string key;
  std::string value;

  LogField(std::string key, std::string_view value) : key(std::move(key)), value(value) {}
  LogField(std::string key, const char* value) : key(std::move(key)), value(value) {}
  template <class T>
    requires(!std::convertible_to<T, std::string_view>)
  LogField(std::string key, const T& value) : key(std::move(key)), value(fmt::format("{}", value)) {}
};

// The log's files in a folder: yolt.log, then yolt.log.1 and yolt.log.2.
inline constexpr std::string_view log_file_name = "yolt.log";
// A log larger than this is rotated before the next line; this size is not.
inline constexpr std::uintmax_t log_rotate_above = 1048576;

// "<time> <event>[ <key>=<value>]...\n", fields ordered by key bytes (stable).
// A CR or LF in the event, a key or a value is written as the two characters
// \r or \n, so that one event is always one line.
std::string format_log_line(std::string_view time_text, std::string_view event, std::span<const LogField> fields);

// Appends one event to yolt.log in `folder` (created when missing), rotating
// a file that has grown past 1 MiB first. The time is `clock.now()` in UTC.
// Never fails: a log that can't be written is simply not written.
void write_log_event(const Clock& clock, const platform::Path& folder, std::string_view event,
                     std::span<const LogField> fields);
void write_log_event(const Clock& clock, const platform::Path& folder, std::string_view event,
                     std::initializer_list<LogField> fields = {});

}  // namespace yolt
