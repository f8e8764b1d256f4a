#pragma once

// before-reprocess.json in a call folder: the call's files as they were
// before the engine began to process the call again, so that the
// reprocessing can be undone or cancelled. This process only reads it.

#include <optional>
#include <string>
#include <string_view>

#include "yolt/core/json.hpp"

namespace yolt {

// Byte strings are JSON arrays of integers 0..255 (null or missing: absent).
// The array form holds the values in this order, at least the first two.
struct Backup {
  std::optional<std::string> meeting;  // meeting.json's bytes
  std::optional<std::string> voices;   // voices.json's bytes; absent: there was none
  bool cancelled = false;
  std::optional<std::string> original;  // kept with the backup, never interpreted
  friend bool operator==(const Backup&, const Backup&) = default;
};

// The whole file, read strictly: any refusal refuses the whole backup.
json::Result<Backup> read_backup(std::string_view bytes);

}  // namespace yolt
