#pragma once

// before-reprocess.json in a call folder: the call's files as they were
// before the engine began to process the call again, so that the
// reprocessing can be undone or cancelled. The engine makes it; this
// process restores a call from it and marks it cancelled.

#include <optional>
#include <string>
#include <string_view>

#include "yolt/foundation/json.hpp"
#include "yolt/core/library/library_files.hpp"
#include "yolt/core/record/meeting_store.hpp"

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

inline constexpr std::string_view backup_file_name = "before-reprocess.json";
inline constexpr std::string_view reprocess_voices_file_name = "reprocess-voices.json";

// The cancel marker: compact, members in the order meeting, voices,
// cancelled (always true), original; a content as the array of its byte
// values, a missing one as null.
std::string cancel_marker_bytes(const Backup& backup);

// True when the call passes check_recording and its folder holds
// before-reprocess.json. Never fails: any failure is false.
bool is_reprocessing(const Path& home, std::string_view id);

// Puts the backed-up voices.json (or removes it when the backup had none)
// and meeting.json back, byte for byte, then removes reprocess-voices.json
// and the backup. A backup whose meeting is another call's is refused with
// "Recording unavailable" before anything is written; a failed step stops
// there, leaving what was written and the backup in place.
MeetingStoreResult<> restore_reprocess_backup(const Path& home, std::string_view id);

// Stops a reprocessing for good: restores the call as above when the backup
// holds its meeting, then writes the cancel marker over the backup (without
// the contents it restored). The backup is replaced, never removed first,
// so a failure at any step leaves it for the next try. A marker already
// there is not written again.
MeetingStoreResult<> cancel_reprocessing(const Path& home, std::string_view id);

}  // namespace yolt
