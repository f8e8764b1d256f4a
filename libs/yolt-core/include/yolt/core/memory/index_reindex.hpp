#pragma once

// Keeping the memory index in line with the call folders: by each call's
// stamp (the modification time of its meeting.json), call by call, each in
// its own transaction, and the background rebuild with its log line.

#include <map>
#include <string>
#include <string_view>

#include "yolt/foundation/clock.hpp"
#include "yolt/core/memory/index.hpp"

namespace yolt {

// Indexes every ready or failed call whose stamp differs from the stored
// one and removes the rows of calls whose folder went; the calls indexed.
IndexResult<std::size_t> reindex_meetings(MemoryIndex& index, double now);
// The call after a command changed it: false when it can't be loaded or is
// still being recorded or processed.
IndexResult<bool> reindex_meeting(MemoryIndex& index, std::string_view id, double now);
// As reindex_meeting, whatever the call's status.
IndexResult<bool> reindex_meeting_loaded(MemoryIndex& index, std::string_view id, double now);
// Call id -> the stamp it was indexed with.
IndexResult<std::map<std::string, double>> meeting_stamps(MemoryIndex& index);
// Removes one call's rows in their own write transaction.
IndexResult<> index_transaction(MemoryIndex& index, std::string_view id);
// Deletes the call's folder, then (with an index) its rows, and folds the
// log so that nothing of the call stays in it.
IndexResult<> delete_meeting(const Path& home, std::string_view id, MemoryIndex* index);
// The memory pane's rebuild, for its own thread: unless memory is off,
// brings the index up to date and logs "memory" with `indexed` and `ms`, or
// with `index` and the error's code.
void rebuild_memory_index(const Path& home, const Clock& clock);

}  // namespace yolt
