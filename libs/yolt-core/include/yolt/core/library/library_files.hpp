#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "yolt/platform/error.hpp"
#include "yolt/platform/file_system.hpp"
#include "yolt/platform/files.hpp"

namespace yolt {

using Path = platform::Path;

// The change recorder of one library, implemented by the sync side. The
// registry keeps only weak references; the sync side owns the recorder.
class Recorder {
 public:
  virtual ~Recorder() = default;
  // The folder this recorder answers for; written paths are matched against
  // it component by component (see library_path.hpp).
  virtual Path library_root() const = 0;
  // Told a library path that was just replaced or removed, never a temporary
  // one. Runs without the registry lock held; its failures stay its own.
  // It sets `inside_recorder` for its whole run and puts the old value back.
  virtual void record_changed_path(const Path& path) = 0;
};

// True on a thread while it runs inside a recorder, so that what the recorder
// writes itself is not reported back to it. Writers only read it.
extern thread_local bool inside_recorder;

// Sets `inside_recorder` for a scope and puts the value it found back.
class InsideRecorderScope {
 public:
  InsideRecorderScope() : saved_(inside_recorder) { inside_recorder = true; }
  ~InsideRecorderScope() { inside_recorder = saved_; }
  InsideRecorderScope(const InsideRecorderScope&) = delete;
  InsideRecorderScope& operator=(const InsideRecorderScope&) = delete;

 private:
  bool saved_;
};

// Appends a weak reference to the process-wide registry. Entries are never
// removed; one whose recorder has gone is skipped.
void register_change_recorder(const std::shared_ptr<Recorder>& recorder);

// The first live recorder, in registration order, whose library root leads `path`.
std::shared_ptr<Recorder> change_recorder_for(const Path& path);

// The change hook: tells the matching recorder about `path`, unless this
// thread is inside a recorder. Never fails.
void notify_library_change(const Path& path);

// Writes `bytes` whole to the temporary file, renames it over `path` and runs
// the change hook. The folder must exist. Nothing is flushed to the disk.
// A failed write leaves the temporary file; a failed rename removes it.
// Writes of one target within this process are serialised, since they share
// the temporary name. Before it, leftovers of that target's temporary form
// whose process is gone and which are over a minute old are removed.
std::expected<void, platform::SysError> write_file_atomic(const Path& path, std::string_view bytes,
                                                          const platform::FileSystem& files = platform::real_files());

// Writes `bytes` through a new owner-only temporary file beside `path`
// (the form of `write_file_atomic`'s), flushed to the disk and renamed over
// it, and the folder flushed after the rename, for files that hold secrets.
// A leftover temporary of this process is
// removed first, and one of a writer that is gone like `write_file_atomic`'s.
// No change hook: such files hold no library record.
std::expected<void, platform::SysError> write_secret_file(const Path& path, std::string_view bytes,
                                                          const platform::FileSystem& files = platform::real_files());

// Writes `bytes` to the target's own temporary file (its extension replaced
// by "reprocess.tmp": meeting.json -> meeting.reprocess.tmp; a name without
// one gets ".reprocess.tmp" appended), created or truncated, forces them to
// the disk, renames it over `path`, flushes the folder and runs the change
// hook. A failed step before the rename leaves the temporary file where it
// is and the target as it was; a failed flush of the folder is returned
// after the hook has run.
std::expected<void, platform::SysError> write_file_flushed(const Path& path, std::string_view bytes,
                                                           const platform::FileSystem& files = platform::real_files());
// The temporary file of write_file_flushed.
Path flushed_temp_path(const Path& path);

// Removes a library file (a missing one counts as removed), then runs the
// change hook. Any other failure is returned and the hook does not run.
std::expected<void, platform::SysError> remove_library_file(const Path& path);

// Creates `path` and its missing parents, from the top down. An entry of the
// name that already exists counts as created.
std::expected<void, platform::SysError> create_folders(const Path& path);

// The modification time in seconds since 1970, or 0 when it can't be read.
// It passes through seconds since 2001 and back, as the engine's value does.
double file_mtime_seconds(const Path& path);

// The next entry's name (invalid UTF-8 replaced by U+FFFD), or none at the end.
// Entries that can't be read are skipped.
std::optional<std::string> next_entry_name(platform::FolderListing& listing);

}  // namespace yolt
