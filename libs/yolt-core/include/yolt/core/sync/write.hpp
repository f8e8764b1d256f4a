#pragma once

// The local write path: the only way this process writes rows.

#include <span>
#include <vector>

#include "yolt/core/sync/queries.hpp"
#include "yolt/core/sync/store.hpp"

namespace yolt::sync {

// Writes, in one IMMEDIATE transaction, the edits that change something,
// each stamped with this device's hybrid clock (ticked from `now`, seconds
// since 1970), numbered with the next sequence number and chained into the
// running digest; `blobs` are stored first in the same transaction. The
// clock, seq and digest are reloaded from the file under the write lock (the
// engine writes under the same device id) and saved before the commit; on
// any failure nothing of the batch stays and the store's values are those
// of before the call. Gives the rows written, in the order of the edits.
// After the commit, a batch that wrote a tombstone or dropped a blob
// reference collects unreferenced blobs; a failure there is returned
// although the rows are committed.
StoreResult<std::vector<SyncRow>> apply_row_batch(SyncStore& store, double now, std::vector<RowEdit> edits,
                                                  std::span<const Bytes> blobs = {});

}  // namespace yolt::sync
