#pragma once
// The change recorder of one library: told each library file that was just
// written or removed, it turns the file into rows and then rewrites from the
// rows the files made from them, with its thread marked so that those
// rewrites do not come back to it. Failures end in one activity-log line,
// "sync record failed", in the library folder; the writer is never told.
// The owner keeps it in a shared_ptr and registers it with
// `register_change_recorder`; nothing registers one at start-up.
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "yolt/foundation/clock.hpp"
#include "yolt/core/library/library_files.hpp"
#include "yolt/core/sync/library_records.hpp"
#include "yolt/core/sync/recorder_state.hpp"

namespace yolt::sync {

class Recorder final : public yolt::Recorder {
 public:
  Recorder(std::shared_ptr<const Clock> clock, RecorderState state);

  Path library_root() const override { return root_; }
  void record_changed_path(const Path& path) override;
  // For whoever merged rows of other devices into the store: the calls they
  // touched are rebuilt with the rest of the rewrite from rows.
  void refresh_after_rows(std::span<const std::string> touched_calls);

  // The state under the recorder's lock, for its owner (and tests).
  template <class F>
  decltype(auto) with_state(F&& use) {
    std::lock_guard guard(lock_);
    return use(state_);
  }

 private:
  void log_failure(const StoreError& error) const;

  Path root_;
  std::shared_ptr<const Clock> clock_;
  std::mutex lock_;
  RecorderState state_;
};

// commit_edits, then the rewrite from rows; the rows written. A failed
// rewrite keeps the committed rows and forgets the people fingerprint, so
// that the next rewrite covers every call.
StoreResult<std::vector<SyncRow>> commit_and_apply(RecorderState& state, const Clock& clock, double now,
                                                   std::vector<RowEdit> edits);
// The rewrite from rows alone, with the same rule on failure.
StoreResult<std::vector<std::string>> refresh_library_files(RecorderState& state, const Clock& clock);
// Records the memory settings of settings.json against the rows' own.
StoreResult<void> record_settings(RecorderState& state, const Clock& clock, const MemorySettings& settings, double now);

}  // namespace yolt::sync
