/*
 * Writes events as single text lines to a log file in a given folder and keeps up to two older
 * files beside it. Each line is built first, with its fields sorted by key and line breaks
 * escaped. Then, under one process-wide lock, the folder is made if needed, a file that has grown
 * too large is rotated, and the line is appended. File failures aren't reported to the caller.
 */
#include "yolt/core/library/activity_log.hpp"

#include <algorithm>
#include <mutex>
#include <vector>

#include "yolt/foundation/date.hpp"
#include "yolt/core/library/library_files.hpp"

namespace yolt {
namespace {

// One lock for every folder: the size check, rotation and append are one step.
std::mutex& log_lock() {
  static std::mutex lock;
  return lock;
}

// Line breaks become the two characters \n or \r, which keeps each event on one line.
void append_escaped(std::string& out, std::string_view text) {
  for (char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out.push_back(c);
    }
  }
}

platform::Path log_path(const platform::Path& folder, std::string_view suffix) {
  std::string name(log_file_name);
  name += suffix;
  return folder / name;
}

}  // namespace

std::string format_log_line(std::string_view time_text, std::string_view event, std::span<const LogField> fields) {
  // Sorts pointers, so no field is copied; they stay valid because `fields` outlives this call.
  std::vector<const LogField*> sorted;
  sorted.reserve(fields.size());
  for (const LogField& field : fields) sorted.push_back(&field);
  // std::string compares its bytes unsigned; equal keys keep the caller's order.
  std::stable_sort(sorted.begin(), sorted.end(), [](const LogField* a, const LogField* b) { return a->key < b->key; });

  std::string line(time_text);
  line.push_back(' ');
  append_escaped(line, event);
  for (const LogField* field : sorted) {
    line.push_back(' ');
    append_escaped(line, field->key);
    line.push_back('=');
    append_escaped(line, field->value);
  }
  line.push_back('\n');
  return line;
}

void write_log_event(const Clock& clock, const platform::Path& folder, std::string_view event,
                     std::span<const LogField> fields) {
  const std::string line = format_log_line(timestamp_text(clock.now()), event, fields);

  std::lock_guard guard(log_lock());
  // Without a folder the event is dropped.
  if (!create_folders(folder)) return;
  const platform::Path current = log_path(folder, "");
  const platform::Path older = log_path(folder, ".1");
  const platform::Path oldest = log_path(folder, ".2");
  // The size is checked before the append, so the last line may take the file past the limit.
  // Files move oldest first: moving the current file to .1 any earlier would overwrite the .1 that
  // still has to become .2.
  if (auto size = platform::size_of_file(current); size && *size > log_rotate_above) {
    (void)platform::remove_file(oldest);
    (void)platform::replace_file(older, oldest);
    (void)platform::replace_file(current, older);
  }
  (void)platform::append_to_file(current, line);
}

void write_log_event(const Clock& clock, const platform::Path& folder, std::string_view event,
                     std::initializer_list<LogField> fields) {
  write_log_event(clock, folder, event, std::span<const LogField>(fields.begin(), fields.size()));
}

}  // namespace yolt
