/*
 * Routes a changed path to the code that records it, then brings the library files in line with
 * the rows. Recorder is the locked front: both of its entry points hold lock_ and an
 * InsideRecorderScope while they touch state_, and log a failure only after both are released.
 * record_path sorts the path by its names relative to the library and reports whether something
 * was recorded, which decides if a refresh follows. The free functions below take the state
 * directly and do no locking, so whoever calls them must already have exclusive use of it.
 */
#include "yolt/core/sync/recorder.hpp"

#include "yolt/core/library/activity_log.hpp"
#include "yolt/core/record/meeting_store.hpp"
#include "yolt/core/memory/forget.hpp"
#include "yolt/core/memory/people.hpp"
#include "yolt/core/prefs/prefs.hpp"
#include "yolt/core/sync/apply_rows.hpp"
#include "yolt/core/sync/file_marks.hpp"
#include "yolt/core/sync/people_directory.hpp"
#include "yolt/core/sync/record_files.hpp"

namespace yolt::sync {
namespace {

constexpr std::string_view kFailureEvent = "sync record failed";

bool is_call_file_name(std::string_view name) {
  return name == "meeting.json" || name == "voices.json" || name == "context.json";
}

// What the path is, and its recording; true when something was recorded.
StoreResult<bool> record_path(RecorderState& state, const Clock& clock, const Path& path, double now) {
  const auto names = library_relative_names(state.library, path);
  if (!names) return false;
  // A path such as Meetings/<id>/voices.json splits into three names. Other files in a call
  // folder, and anything deeper, match no case and give false.
  if (names->size() == 3 && (*names)[0] == "Meetings" && is_call_file_name((*names)[2]) &&
      is_call_folder_name((*names)[1])) {
    const std::string& id = (*names)[1];
    // The presence of meeting.json decides, not which file changed: an event for voices.json is
    // checked as a removal when meeting.json is gone.
    if (platform::path_exists(meeting_folder(state.library, id) / "meeting.json")) {
      return record_library_file(state, CallFolder{id}, now);
    }
    auto removed = record_meeting_removed(state, now, std::span(&id, 1));
    if (!removed) return std::unexpected(removed.error());
    // Zero when the call has no mark or is already deleted, so a repeated event for the same
    // removal causes no further refresh.
    return *removed > 0;
  }
  if (names->size() == 1 && (*names)[0] == prefs_file_name) {
    // Returns before the file is read or marked, so a change made while settings sync is off
    // leaves the mark alone.
    if (!state.sync_settings) return false;
    const Path settings = state.library / prefs_file_name;
    // The bytes serve only to detect a change; the values come from settings_for_sync.
    auto changed = read_if_changed(state.store, state.library, settings);
    if (!changed) return std::unexpected(changed.error());
    if (!*changed) return false;
    if (auto recorded = record_settings(state, clock, settings_for_sync(state.library), now); !recorded) {
      return std::unexpected(recorded.error());
    }
    // Reached also when the settings match the rows and record_settings wrote nothing, so the same
    // content need not be compared again.
    if (auto saved = save_mark(state.store, state.library, settings); !saved) return std::unexpected(saved.error());
    return true;
  }
  if (*names == std::vector<std::string>{std::string(people_file_name)}) {
    return record_library_file(state, PeopleFile{}, now);
  }
  if (*names == std::vector<std::string>{std::string(memory_folder_name), std::string(forgotten_file_name)}) {
    return record_library_file(state, ForgottenFile{}, now);
  }
  return false;
}

}  // namespace

// Members are initialised in the order of their declaration, so root_ must be declared before
// state_, which moves from the state that root_ copies its path from.
Recorder::Recorder(std::shared_ptr<const Clock> clock, RecorderState state)
    : root_(state.library), clock_(std::move(clock)), state_(std::move(state)) {}

// Reads only clock_ and root_, not state_, which lets it run without the lock. The log gets the
// short kind of the error, not its full text.
void Recorder::log_failure(const StoreError& error) const {
  write_log_event(*clock_, root_, kFailureEvent, {{"kind", error.log_name()}});
}

void Recorder::record_changed_path(const Path& path) {
  // Read before waiting for the lock, so the edits carry the time of the call rather than the time
  // the lock came free.
  const double now = clock_->now();
  std::optional<StoreError> failure;
  {
    std::lock_guard guard(lock_);
    InsideRecorderScope inside;
    auto recorded = record_path(state_, *clock_, path, now);
    if (!recorded) {
      failure = std::move(recorded.error());
    } else if (*recorded) {
      if (auto refreshed = refresh_library_files(state_, *clock_); !refreshed) failure = std::move(refreshed.error());
    }
  }
  if (failure) log_failure(*failure);
}

void Recorder::refresh_after_rows(std::span<const std::string> touched_calls) {
  std::optional<StoreError> failure;
  {
    std::lock_guard guard(lock_);
    InsideRecorderScope inside;
    // Noted before the refresh, so that the state already lists these calls when
    // apply_rows_to_library runs.
    for (const auto& id : touched_calls) note_touched_meeting(state_, id);
    if (auto refreshed = refresh_library_files(state_, *clock_); !refreshed) failure = std::move(refreshed.error());
  }
  if (failure) log_failure(*failure);
}

// An error does not mean that nothing was written: if the refresh fails, the rows are already
// committed.
StoreResult<std::vector<SyncRow>> commit_and_apply(RecorderState& state, const Clock& clock, double now,
                                                   std::vector<RowEdit> edits) {
  auto written = commit_edits(state, now, std::move(edits));
  if (!written) return written;
  if (auto refreshed = refresh_library_files(state, clock); !refreshed) return std::unexpected(refreshed.error());
  return written;
}

StoreResult<std::vector<std::string>> refresh_library_files(RecorderState& state, const Clock& clock) {
  auto written = apply_rows_to_library(state, clock);
  if (!written) {
    // A failed pass may have stopped partway, so the fingerprint from before it is dropped rather
    // than trusted on the next one.
    state.people_fingerprint.reset();
    return written;
  }
  // Adds to the paths of earlier passes instead of replacing them.
  state.rewritten.insert(written->begin(), written->end());
  return written;
}

StoreResult<void> record_settings(RecorderState& state, const Clock& clock, const MemorySettings& settings,
                                  double now) {
  auto directory = build_people_from_rows(state.store);
  if (!directory) return std::unexpected(directory.error());
  auto synced = memory_settings_from_rows(state.store, *directory);
  if (!synced) return std::unexpected(synced.error());
  const std::string fresh_id = new_person_id();
  auto edits = memory_settings_edits(settings, *synced, *directory, fresh_id, now);
  // Settings equal to the rows end here as a success, with neither a commit nor a refresh.
  if (edits.empty()) return {};
  if (auto applied = commit_and_apply(state, clock, now, std::move(edits)); !applied) {
    return std::unexpected(applied.error());
  }
  return {};
}

}  // namespace yolt::sync
