/*
 * Brings the files of the library in line with the sync rows: people, forgotten names, devices,
 * call folders and settings. apply_rows_to_library builds the people directory first, since nearly
 * all later steps read it, then runs the steps in order, stops at the first error and returns the
 * ids of the calls that changed on disk. People and call files that already hold what the rows say
 * are left alone, and a written one gets a new mark in the store. The touched ids and the people
 * fingerprint in the state carry over between runs and decide which calls are rebuilt.
 */
#include "yolt/core/sync/apply_rows.hpp"

#include <span>
#include <utility>

#include "yolt/core/record/meeting_store.hpp"
#include "yolt/core/memory/people.hpp"
#include "yolt/core/prefs/prefs.hpp"
#include "yolt/core/sync/devices_file.hpp"
#include "yolt/core/sync/file_marks.hpp"
#include "yolt/core/sync/library_records.hpp"
#include "yolt/core/sync/meeting/from_rows.hpp"
#include "yolt/core/sync/meeting/take.hpp"
#include "yolt/core/sync/people_fingerprint.hpp"
#include "yolt/core/sync/people_records.hpp"
#include "yolt/core/sync/prints.hpp"

namespace yolt::sync {
namespace {

constexpr std::string_view kMeetingFile = "meeting.json";
constexpr std::string_view kVoicesFile = "voices.json";
constexpr std::string_view kContextFile = "context.json";

// The view points into the blob's own memory, so it must not outlive the bytes.
std::string_view as_text(const Bytes& bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// A file already holds what is wanted when it has the very bytes, or reads
// as the same JSON (objects member by member, numbers as 64-bit floats).
// `wanted` is made only when the bytes differ.
template <class Wanted>
bool file_holds(const platform::Path& path, const std::string& wanted_bytes, Wanted&& wanted) {
  // A file that can't be read or parsed counts as not holding the content, which leads the caller
  // to write it. The comparison as JSON spares a file that differs only in its spacing.
  auto current = platform::read_whole_file(path);
  if (!current) return false;
  if (*current == wanted_bytes) return true;
  auto read = json::parse_value(*current);
  if (!read) return false;
  const std::optional<json::Value> value = wanted();
  return value && *read == *value;
}

StoreResult<void> write_people(RecorderState& state, const PeopleDirectory& directory) {
  const platform::Path path = state.library / people_file_name;
  const std::vector<Stored> people = people_from_rows(directory, state.print_model);
  // The form people.json is written in, read back: its prints carry the
  // 32-bit precision of their text.
  const std::string bytes = people_bytes(people);
  const auto wanted = [&]() -> std::optional<json::Value> {
    auto value = json::parse_value(bytes);
    return value ? std::optional(std::move(*value)) : std::nullopt;
  };
  if (file_holds(path, bytes, wanted)) return {};
  // No people and no file is already a settled state, so no empty file is made. When the file
  // exists, the empty list is still written, or people gone from the rows would stay in it.
  if (people.empty() && !platform::path_exists(path)) return {};
  if (auto saved = save_people(state.library, people); !saved)
    return std::unexpected(io_store_error(saved.error().display()));
  // The mark comes after the save, so a failed write leaves the old mark in place.
  return save_mark(state.store, state.library, path);
}

// The stamp of the last reset is kept in the store, so one reset removes the memory folder once
// and not on every run; no stamp counts as an empty text on both sides. The stamp is stored after
// the removal, so a run broken off in between repeats it. This must run before write_forgotten,
// whose file lies in the folder removed here.
StoreResult<void> apply_memory_reset(RecorderState& state, const PeopleDirectory& directory) {
  const std::string reset = directory.reset_stamp ? stamp_text(*directory.reset_stamp) : std::string();
  auto stored = meta_get(state.store, "reset");
  if (!stored) return std::unexpected(stored.error());
  if (stored->value_or("") == reset) return {};
  (void)remove_memory_folder(state.library);
  if (auto put = meta_put(state.store, "reset", reset); !put) return put;
  return clear_mark(state.store, state.library, state.library / memory_folder_name / forgotten_file_name);
}

StoreResult<void> write_forgotten(RecorderState& state, const PeopleDirectory& directory) {
  auto salt = library_salt(state);
  if (!salt) return std::unexpected(salt.error());
  const Forgotten wanted = forgotten_from_rows(directory, *salt);
  const platform::Path folder = state.library / memory_folder_name;
  const platform::Path path = folder / forgotten_file_name;
  std::optional<Forgotten> file;
  if (auto bytes = platform::read_whole_file(path)) file = parse_forgotten(*bytes);
  // With a readable file, nothing is written when both sides have no names, even if other parts
  // differ, or when the two are equal. Without one, nothing is written unless there are names to
  // record.
  if (file ? (file->names.empty() && wanted.names.empty()) || *file == wanted : wanted.names.empty()) return {};
  if (auto made = create_folders(folder); !made) return std::unexpected(io_store_error(made.error().display()));
  (void)save_forgotten(state.library, wanted);
  return save_mark(state.store, state.library, path);
}

// The calls to rebuild: the touched ones while the people are as at the
// last run, else every call with rows.
StoreResult<std::vector<std::string>> calls_to_rebuild(RecorderState& state, const PeopleDirectory& directory) {
  std::string fingerprint = people_fingerprint(directory);
  // Takes the ids and leaves the set in the state empty, so ids touched from now on count for the
  // next run.
  std::set<std::string> touched = std::exchange(state.touched, {});
  if (state.people_fingerprint == fingerprint) return std::vector<std::string>(touched.begin(), touched.end());
  // The call files are built with the directory, so a change in people can alter a call whose own
  // rows stayed the same.
  state.people_fingerprint = std::move(fingerprint);
  return list_objects(state.store, "meeting");
}

// Puts `wanted` in the file, or removes it when none; true when it did.
StoreResult<bool> put_side_file(RecorderState& state, const platform::Path& path,
                                const std::optional<std::string>& wanted) {
  // Here the bytes alone are compared, without the JSON reading that file_holds does. A file that
  // is missing and not wanted counts as unchanged.
  auto current = platform::read_whole_file(path);
  if (!wanted) {
    if (!current) return false;
    if (auto removed = platform::remove_file(path); !removed) {
      return std::unexpected(io_store_error(removed.error().display()));
    }
  } else {
    if (current && *current == *wanted) return false;
    if (auto written = write_file_atomic(path, *wanted); !written) {
      return std::unexpected(io_store_error(written.error().display()));
    }
  }
  // Reached after a removal as well as after a write, so the mark follows both.
  if (auto saved = save_mark(state.store, state.library, path); !saved) return std::unexpected(saved.error());
  return true;
}

StoreResult<bool> remove_deleted_call(RecorderState& state, const std::string& id) {
  const platform::Path folder = meeting_folder(state.library, id);
  // A folder that is already gone gives false, so the same deletion isn't reported again on later
  // runs.
  if (!platform::path_exists(folder)) return false;
  if (auto removed = delete_meeting_folder(state.library, id); !removed) {
    return std::unexpected(io_store_error(removed.error().display()));
  }
  if (auto cleared = clear_mark(state.store, state.library, folder / kMeetingFile); !cleared) {
    return std::unexpected(cleared.error());
  }
  return true;
}

// True means that something changed on disk. False also covers a call that can't be built from
// what the store holds now; its files then stay as they are, and the run goes on with the next
// call.
StoreResult<bool> rebuild_call(RecorderState& state, const std::string& id, const PeopleDirectory& directory) {
  auto deleted = is_deleted(state.store, "meeting", id);
  if (!deleted) return std::unexpected(deleted.error());
  if (*deleted) return remove_deleted_call(state, id);

  auto rows = rows_of_object(state.store, "meeting", id);
  if (!rows) return std::unexpected(rows.error());
  std::optional<Take> take;
  if (auto hash = take_hash_of_rows(*rows)) {
    auto blob = get_blob(state.store, *hash);
    if (!blob) return std::unexpected(blob.error());
    // A take that the rows name must be present and readable before anything is written. Voice
    // prints are treated more loosely: when their blob is absent, the call is built without them.
    if (!*blob) return false;
    take = parse_take(as_text(**blob));
    if (!take) return false;
  }
  std::optional<std::string> voice_prints;
  if (const SyncRow* row = voice_prints_row(*rows); row && row->value.is_string()) {
    auto blob = get_blob(state.store, row->value.get_ref<const std::string&>());
    if (!blob) return std::unexpected(blob.error());
    if (*blob) voice_prints = std::string(as_text(**blob));
  }
  auto files = meeting_value_from_rows(id, *rows, take, std::move(voice_prints), directory);
  if (!files) return false;

  bool wrote = false;
  const platform::Path folder = meeting_folder(state.library, id);
  const platform::Path record = folder / kMeetingFile;
  const std::string bytes = meeting_file_bytes(files->meeting, state.write_typed);
  // After this block the folder exists, either because the record in it was read or because it was
  // just made. The side files below rely on that, so the record has to come first.
  if (!file_holds(record, bytes, [&] { return std::optional(files->meeting); })) {
    if (auto made = create_folders(folder); !made) return std::unexpected(io_store_error(made.error().display()));
    if (auto written = write_file_atomic(record, bytes); !written) {
      return std::unexpected(io_store_error(written.error().display()));
    }
    if (auto saved = save_mark(state.store, state.library, record); !saved) return std::unexpected(saved.error());
    wrote = true;
  }
  for (const auto& [name, wanted] :
       {std::pair{kVoicesFile, &files->voice_prints}, std::pair{kContextFile, &files->context}}) {
    auto put = put_side_file(state, folder / name, *wanted);
    if (!put) return std::unexpected(put.error());
    // An earlier true is kept, so one changed file out of the three is enough to report the call.
    wrote = wrote || *put;
  }
  return wrote;
}

}  // namespace

// A name that passes is a single path component: "a/b" and ".." fail because slashes and dots
// aren't in the set, and so does every byte outside ASCII. The length limit counts bytes.
bool is_call_folder_name(std::string_view id) {
  if (id.empty() || id.size() > 64 || id.front() == '-') return false;
  for (const char c : id) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!plain) return false;
  }
  return true;
}

// A missing file and one that isn't valid JSON give the same empty result, so the caller can't
// tell them apart.
std::optional<json::Value> read_json_file(const platform::Path& path) {
  auto bytes = platform::read_whole_file(path);
  if (!bytes) return std::nullopt;
  auto value = json::parse_value(*bytes);
  if (!value) return std::nullopt;
  return std::move(*value);
}

std::optional<Forgotten> parse_forgotten(std::string_view bytes) {
  auto read = read_forgotten(bytes);
  if (!read) return std::nullopt;
  return std::move(*read);
}

// File errors take the form of store errors here, so that one result type serves all steps; the
// "io: " at the front tells them apart.
StoreError io_store_error(std::string_view text) { return StoreError::damaged("io: " + std::string(text)); }

StoreResult<std::vector<std::string>> apply_rows_to_library(RecorderState& state, const Clock& clock) {
  auto directory = build_people_from_rows(state.store);
  if (!directory) return std::unexpected(directory.error());
  if (auto done = write_people(state, *directory); !done) return std::unexpected(done.error());
  if (auto done = apply_memory_reset(state, *directory); !done) return std::unexpected(done.error());
  if (auto done = write_forgotten(state, *directory); !done) return std::unexpected(done.error());
  if (auto done = write_devices_file(state.store, state.library); !done) {
    return std::unexpected(io_store_error(done.error().display()));
  }

  auto calls = calls_to_rebuild(state, *directory);
  if (!calls) return std::unexpected(calls.error());
  std::vector<std::string> written;
  for (const std::string& id : *calls) {
    // The id comes from rows any device may have written: it names a folder
    // only when it is one plain name.
    if (!is_call_folder_name(id) || !is_plain_call_id(id)) continue;
    auto wrote = rebuild_call(state, id, *directory);
    // An error ends the whole run at this call, and the ids gathered so far are not returned.
    if (!wrote) return std::unexpected(wrote.error());
    if (*wrote) written.push_back(id);
  }

  if (state.sync_settings) {
    auto synced = memory_settings_from_rows(state.store, *directory);
    if (!synced) return std::unexpected(synced.error());
    auto saved = write_memory_settings(state.library, *synced, clock);
    if (!saved) return std::unexpected(io_store_error(saved.error().display()));
    // The mark is renewed only when the settings writer reports true.
    if (*saved) {
      if (auto marked = save_mark(state.store, state.library, state.library / prefs_file_name); !marked) {
        return std::unexpected(marked.error());
      }
    }
  }
  return written;
}

}  // namespace yolt::sync
