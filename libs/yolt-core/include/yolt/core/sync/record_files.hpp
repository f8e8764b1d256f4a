#pragma once
// Turning a library file that was just written into rows: people.json,
// memory/forgotten.json and a call's meeting.json, voices.json and
// context.json, each only when it changed since its mark; and the removal
// of a recorded call as its tombstone.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "yolt/core/sync/recorder_state.hpp"

namespace yolt::sync {

// True when rows were recorded. A file that does not read records nothing
// and keeps its old mark, so the next write of it tries again. Marks are
// saved only once the edits are committed.
StoreResult<bool> record_library_file(RecorderState& state, const LibraryFile& file, double now);

// One tombstone for each call whose meeting.json is gone and was recorded
// before; calls never recorded, or already deleted, leave none. Their marks
// are emptied only once the tombstones are committed, so that a failed
// commit is recorded again by the next run. How many were recorded.
StoreResult<std::size_t> record_meeting_removed(RecorderState& state, double now, std::span<const std::string> ids);

// The blob's bytes; a missing blob and a store error alike give none.
std::optional<Bytes> blob_or_none(SyncStore& store, std::string_view hash);

}  // namespace yolt::sync
