/*
 * Changes the recorder's shared state alongside the store: batches of edits together with the
 * calls they touch, and the library's salt.
 */
#include "yolt/core/sync/recorder_state.hpp"

#include "yolt/core/memory/forget.hpp"
#include "yolt/core/sync/write.hpp"

namespace yolt::sync {

StoreResult<std::vector<SyncRow>> commit_edits(RecorderState& state, double now, std::vector<RowEdit> edits,
                                               std::span<const Bytes> blobs) {
  // Collected first because edits is moved into the batch; added to touched only once the batch is
  // written.
  std::vector<std::string> meetings;
  for (const auto& edit : edits) {
    if (edit.key.kind == "meeting") meetings.push_back(edit.key.object);
  }
  auto written = apply_row_batch(state.store, now, std::move(edits), blobs);
  if (!written) return written;
  state.touched.insert(meetings.begin(), meetings.end());
  return written;
}

void note_touched_meeting(RecorderState& state, std::string_view id) { state.touched.emplace(id); }

StoreResult<std::string> library_salt(RecorderState& state) {
  auto stored = meta_get(state.store, "salt");
  if (!stored) return std::unexpected(stored.error());
  if (*stored) return **stored;
  // Used only while the store has no salt. The value is then stored, so later calls keep it even
  // if the forgotten file changes.
  std::string salt = load_forgotten(state.library).salt;
  if (auto put = meta_put(state.store, "salt", salt); !put) return std::unexpected(put.error());
  return salt;
}

}  // namespace yolt::sync
