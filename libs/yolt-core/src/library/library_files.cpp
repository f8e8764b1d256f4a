/*
 * Writes, replaces and removes library files and tells the recorder in charge of a path about the
 * change. The replacing writers fill a temporary file beside the target while holding its
 * FileTurn, then rename it over the target, so readers don't see a half-written file. They differ
 * in how much is flushed to disk, in their temporary names and in whether a recorder is notified.
 * Smaller helpers create folders and turn paths, file times and folder entries into the forms used
 * here.
 */
#include "library/library_files_internal.hpp"
#include "yolt/core/library/library_files.hpp"

#include <fmt/format.h>

#include <cerrno>

#include <mutex>
#include <utility>
#include <vector>

#include "library/file_turn.hpp"
#include "library/stale_temporaries.hpp"
#include "yolt/core/library/library_path.hpp"
#include "yolt/platform/system.hpp"

namespace yolt {

// While true, notify_library_change does nothing on this thread, so a recorder's own writes don't
// call it again. Other threads still notify.
thread_local bool inside_recorder = false;

namespace {

struct RecorderRegistry {
  std::mutex lock;
  // Weak, so registering a recorder doesn't keep it alive.
  std::vector<std::weak_ptr<Recorder>> entries;
};

RecorderRegistry& registry() {
  static RecorderRegistry instance;
  return instance;
}

}  // namespace

std::string path_text(const Path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

void register_change_recorder(const std::shared_ptr<Recorder>& recorder) {
  RecorderRegistry& r = registry();
  std::lock_guard guard(r.lock);
  r.entries.push_back(recorder);
}

// The first registered recorder that is still alive and whose root contains `path` wins, so the
// order of registration matters when roots nest. Null when there is none.
std::shared_ptr<Recorder> change_recorder_for(const Path& path) {
  const std::string text = path_text(path);
  RecorderRegistry& r = registry();
  std::lock_guard guard(r.lock);
  for (const auto& entry : r.entries) {
    std::shared_ptr<Recorder> recorder = entry.lock();
    if (!recorder) continue;
    if (path_starts_with(text, path_text(recorder->library_root()))) return recorder;
  }
  return nullptr;
}

void notify_library_change(const Path& path) {
  if (inside_recorder) return;
  std::shared_ptr<Recorder> recorder = change_recorder_for(path);
  if (!recorder) return;
  // Runs after the registry lock is released, so the recorder may use the registry itself; the
  // shared pointer keeps it alive during the call.
  recorder->record_changed_path(path);
}

Path atomic_temp_path(const Path& path, std::uint32_t process_id) {
  const Path file_name = path.filename();
  std::string name;
  // A path ending in "." or ".." has no usable file name, so the name part stays empty: process 77
  // gets "..77.tmp".
  if (file_name != "." && file_name != "..") name = platform::lossy_utf8(path_text(file_name));
  const std::string temp = fmt::format(".{}.{}.tmp", name, process_id);
  return path.parent_path() / Path(std::u8string(temp.begin(), temp.end()));
}

namespace {

// ".<target name>.<pid>.tmp"
std::optional<std::uint32_t> atomic_temp_owner(std::string_view name, std::string_view target_name) {
  constexpr std::string_view kEnding = ".tmp";
  // The length test comes first and keeps the indexing below in range. For target "a.json" and
  // name ".a.json.77.tmp" the digits start at 8 and are 14 - 8 - 4 = 2 long, giving "77". They may
  // be empty here; process_id_text decides what counts as an id.
  if (name.size() < target_name.size() + 2 + kEnding.size() || name[0] != '.' ||
      name.substr(1, target_name.size()) != target_name || name[1 + target_name.size()] != '.' ||
      !name.ends_with(kEnding)) {
    return std::nullopt;
  }
  const std::size_t digits = 2 + target_name.size();
  return detail::process_id_text(name.substr(digits, name.size() - digits - kEnding.size()));
}

}  // namespace

std::expected<void, platform::SysError> write_file_atomic(const Path& path, std::string_view bytes,
                                                          const platform::FileSystem& files) {
  const Path temp = atomic_temp_path(path, platform::process_id());
  // A bare file name has an empty parent, which stands for the current folder. The target name
  // goes through the same lossy_utf8 as in atomic_temp_path, or the names wouldn't match.
  detail::remove_stale_temporaries(temp.parent_path().empty() ? Path(".") : temp.parent_path(),
                                   platform::lossy_utf8(path_text(path.filename())), atomic_temp_owner, files);
  {
    // Held from the write through the rename, so another thread can't overwrite the shared
    // temporary file in between.
    const FileTurn turn(temp);
    if (auto written = platform::write_whole_file(files, temp, bytes); !written) return written;
    if (auto renamed = files.replace_file(temp, path); !renamed) {
      (void)files.remove_file(temp);
      return renamed;
    }
  }
  // Outside the turn: the recorder may write this very file again.
  notify_library_change(path);
  return {};
}

std::expected<void, platform::SysError> write_new_flushed(const Path& path, std::string_view bytes,
                                                          const platform::FileSystem& files) {
  auto file = files.open_for_writing(path, platform::OpenFor::new_owner_only);
  // Returns before `failed` can run: a file that was already at `path` isn't ours to remove.
  if (!file) return std::unexpected(file.error());
  auto failed = [&](platform::SysError error) -> std::expected<void, platform::SysError> {
    (void)(*file)->close();
    (void)files.remove_file(path);
    return std::unexpected(std::move(error));
  };
  if (auto wrote = (*file)->write_all(bytes); !wrote) return failed(wrote.error());
  if (auto flushed = (*file)->flush(); !flushed) return failed(flushed.error());
  if (auto closed = (*file)->close(); !closed) return failed(closed.error());
  return {};
}

std::expected<void, platform::SysError> write_flushed_file(const Path& path, std::string_view bytes,
                                                           const platform::FileSystem& files) {
  // The flushed file is created new, so a leftover of an earlier failed
  // write goes first.
  if (auto removed = files.remove_file(path); !removed && removed.error().code != ENOENT) {
    return std::unexpected(removed.error());
  }
  auto file = files.open_for_writing(path, platform::OpenFor::new_file);
  if (!file) return std::unexpected(file.error());
  if (auto written = (*file)->write_all(bytes); !written) return written;
  if (auto flushed = (*file)->flush(); !flushed) return flushed;
  return (*file)->close();
}

std::expected<void, platform::SysError> flush_folder_of(const Path& path, const platform::FileSystem& files) {
  return files.flush_folder(path.parent_path().empty() ? Path(".") : path.parent_path());
}

// "notes.md" and "notes" both give "notes.reprocess.tmp". Targets that differ only in their
// extension thus share one temporary file, and with it one turn.
Path flushed_temp_path(const Path& path) {
  Path temp = path;
  if (path.has_extension()) {
    temp.replace_extension(".reprocess.tmp");
  } else {
    temp += ".reprocess.tmp";
  }
  return temp;
}

std::expected<void, platform::SysError> write_file_flushed(const Path& path, std::string_view bytes,
                                                           const platform::FileSystem& files) {
  const Path temp = flushed_temp_path(path);
  {
    const FileTurn turn(temp);
    // A failure may leave the temporary file behind; the next write_flushed_file on it removes it
    // first.
    if (auto written = write_flushed_file(temp, bytes, files); !written) return written;
    if (auto renamed = files.replace_file(temp, path); !renamed) return renamed;
  }
  // The file is replaced whatever the folder's flush gives, so the change
  // hook runs before its error is returned.
  auto flushed = flush_folder_of(path, files);
  notify_library_change(path);
  return flushed;
}

std::expected<void, platform::SysError> remove_library_file(const Path& path) {
  // A file that is already gone counts as removed, and the recorder is still told.
  if (auto removed = platform::remove_file(path); !removed && removed.error().code != ENOENT) {
    return std::unexpected(removed.error());
  }
  notify_library_change(path);
  return {};
}

// The temporary file is owner-only from its creation, so the bytes are never in a more open file
// before the rename. No recorder is notified. An error from the last step, the folder flush, comes
// after the target was replaced.
std::expected<void, platform::SysError> write_secret_file(const Path& path, std::string_view bytes,
                                                          const platform::FileSystem& files) {
  const Path temp = atomic_temp_path(path, platform::process_id());
  detail::remove_stale_temporaries(temp.parent_path().empty() ? Path(".") : temp.parent_path(),
                                   platform::lossy_utf8(path_text(path.filename())), atomic_temp_owner, files);
  const FileTurn turn(temp);
  // Our own leftover (a write of this process that failed before its
  // rename) would make the new file's creation fail.
  if (platform::path_exists(temp)) (void)files.remove_file(temp);
  if (auto written = write_new_flushed(temp, bytes, files); !written) return written;
  if (auto renamed = files.replace_file(temp, path); !renamed) {
    (void)files.remove_file(temp);
    return renamed;
  }
  return flush_folder_of(path, files);
}

std::expected<void, platform::SysError> create_folders(const Path& path) {
  // Walk up to the first folder that exists, then create downwards.
  std::vector<Path> missing;
  Path at = path;
  while (!at.empty() && !platform::is_folder(at)) {
    missing.push_back(at);
    Path parent = at.parent_path();
    // A root is its own parent, so without this a root that isn't a folder would loop forever.
    if (parent == at) break;
    at = std::move(parent);
  }
  // With only "a" present, "a/b/c" collects a/b/c and a/b; going backwards makes a/b first. The
  // first failure ends the walk and leaves the folders made so far.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    auto made = platform::make_folder(*it);
    if (!made) return std::unexpected(made.error());
  }
  return {};
}

double file_time_seconds(const platform::FileTime& time) {
  // Through seconds since 2001 and back: the value the engine computes, bit for bit.
  constexpr double since_2001 = 978307200.0;
  const double fraction = static_cast<double>(time.nanoseconds) / 1e9;
  const double reference = static_cast<double>(time.seconds) - since_2001;
  // Keep this order of sums: doubles round at each step, so cancelling the constant could change
  // the last bits.
  return (fraction + reference) + since_2001;
}

double file_mtime_seconds(const Path& path) {
  auto time = platform::modification_time(path);
  // An unreadable time gives 0.0, the same as a file dated to the start of 1970.
  return time ? file_time_seconds(*time) : 0.0;
}

// Entries that come back as errors are skipped, so an empty result means the listing has ended.
std::optional<std::string> next_entry_name(platform::FolderListing& listing) {
  while (auto entry = listing.next()) {
    if (*entry) return platform::lossy_utf8(**entry);
  }
  return std::nullopt;
}

}  // namespace yolt
