/*
 * Turns changed library files into row edits in the sync store: the people file, the forgotten
 * file and the three files of a call folder. Each recorder takes the bytes read_if_changed hands
 * back, compares the parsed content with what the rows hold, and passes the differences to
 * commit_edits with the blobs they refer to. A file's mark is saved or cleared only after that
 * commit has succeeded, so a failed commit leaves the mark as it was. The StoreResult carries
 * store errors, while false means that nothing was recorded, for instance because the file is
 * unchanged or does not parse.
 */
#include "yolt/core/sync/record_files.hpp"

#include <map>
#include <set>
#include <utility>
#include <vector>

#include "yolt/foundation/hex.hpp"
#include "yolt/core/record/meeting_store.hpp"
#include "yolt/core/memory/forget.hpp"
#include "yolt/core/memory/people.hpp"
#include "yolt/core/sync/apply_rows.hpp"
#include "yolt/core/sync/file_marks.hpp"
#include "yolt/core/sync/library_records.hpp"
#include "yolt/core/sync/meeting/from_rows.hpp"
#include "yolt/core/sync/meeting/records.hpp"
#include "yolt/core/sync/meeting/take.hpp"
#include "yolt/core/sync/people_records.hpp"
#include "yolt/core/sync/prints.hpp"
#include "yolt/platform/utf8.hpp"

namespace yolt::sync {
namespace {

constexpr std::string_view kMeetingFile = "meeting.json";
constexpr std::string_view kVoicesFile = "voices.json";
constexpr std::string_view kContextFile = "context.json";

Bytes to_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Invalid UTF-8 gives no text at all rather than a repaired one.
std::optional<std::string> utf8_text(std::string bytes) {
  if (!platform::is_valid_utf8(bytes)) return std::nullopt;
  return bytes;
}

// The call's context: a changed context.json, else the previous take's,
// else context.json as it stands.
std::optional<std::string> context_text(const std::optional<std::string>& changed, const platform::Path& path,
                                        const std::optional<Take>& previous) {
  // A changed file wins even when its bytes are not valid UTF-8: the result is then empty, with no
  // fall back to the previous take.
  if (changed) return utf8_text(*changed);
  if (previous && previous->context) return previous->context;
  auto bytes = platform::read_whole_file(path);
  if (!bytes) return std::nullopt;
  return utf8_text(std::move(*bytes));
}

StoreResult<bool> record_people(RecorderState& state, double now) {
  const platform::Path path = state.library / people_file_name;
  auto bytes = read_if_changed(state.store, state.library, path);
  if (!bytes) return std::unexpected(bytes.error());
  if (!*bytes) return false;
  // Text that does not parse returns before save_mark, so the old mark stays and the file is not
  // counted as recorded.
  auto people = read_stored(**bytes);
  if (!people) return false;
  auto directory = build_people_from_rows(state.store);
  if (!directory) return std::unexpected(directory.error());
  auto salt = library_salt(state);
  if (!salt) return std::unexpected(salt.error());

  const std::string me = hex_encode(state.store.device);
  // Names the device that heard a print. A failed lookup is treated like an unknown print: both
  // give this device's id, and the recording goes on.
  const HeardBy heard_by = [&](std::string_view hash) {
    auto found = print_heard_by(state.store, hash, state.print_model);
    return found && *found ? hex_encode(**found) : me;
  };
  std::vector<RowEdit> edits = people_edits(*people, *directory, {state.print_model, *salt, false, now, heard_by});

  // Blobs by hash, so that the edits below can find the bytes they name. Two people with the same
  // print share one entry, since emplace keeps the first.
  std::map<std::string, Bytes> blob_of;
  for (const Stored& person : *people) {
    for (const auto& print : person.prints) {
      Bytes blob = print_blob_bytes(state.print_model, print);
      // The hash is computed before emplace runs, and the bytes are moved only inside it, so the
      // key is the hash of the full blob.
      blob_of.emplace(blob_hash(blob), std::move(blob));
    }
  }
  std::vector<Bytes> blobs;
  for (const RowEdit& edit : edits) {
    // Only edits that set a print need its bytes. A null value refers to no blob, which is also
    // how blob_reference reads such a row.
    if (edit.key.kind != "person" || edit.key.field != "prints" || edit.value.is_null()) continue;
    if (auto found = blob_of.find(edit.key.key); found != blob_of.end()) blobs.push_back(found->second);
  }
  if (auto committed = commit_edits(state, now, std::move(edits), blobs); !committed) {
    return std::unexpected(committed.error());
  }
  // Saved after the commit: a mark set earlier would make an uncommitted change look recorded.
  if (auto saved = save_mark(state.store, state.library, path); !saved) return std::unexpected(saved.error());
  return true;
}

// Handles three cases: a changed file gives edits from its content, a file that was recorded and
// is now gone gives edits from an empty optional, and anything else returns false without a
// commit.
StoreResult<bool> record_forgotten(RecorderState& state, double now) {
  const platform::Path path = state.library / memory_folder_name / forgotten_file_name;
  auto directory = build_people_from_rows(state.store);
  if (!directory) return std::unexpected(directory.error());
  auto bytes = read_if_changed(state.store, state.library, path);
  if (!bytes) return std::unexpected(bytes.error());

  std::vector<RowEdit> edits;
  // No bytes can mean unchanged or missing, so the path itself is checked to tell the two apart.
  const bool removed = !*bytes && !platform::path_exists(path);
  if (*bytes) {
    auto forgotten = read_forgotten(**bytes);
    if (!forgotten) return false;
    edits = forgotten_edits(*forgotten, *directory, now);
  } else if (!removed) {
    return false;
  } else {
    // Without a mark the file was never recorded here, so its absence is not a removal and must
    // not produce edits.
    auto marked = has_mark(state.store, state.library, path);
    if (!marked) return std::unexpected(marked.error());
    if (!*marked) return false;
    edits = forgotten_edits(std::nullopt, *directory, now);
  }
  if (auto committed = commit_edits(state, now, std::move(edits)); !committed) {
    return std::unexpected(committed.error());
  }
  // The removal's mark goes only now: emptied before a failed commit, the
  // next run would find no mark and never record the removal.
  auto marked = removed ? clear_mark(state.store, state.library, path) : save_mark(state.store, state.library, path);
  if (!marked) return std::unexpected(marked.error());
  return true;
}

StoreResult<bool> record_call(RecorderState& state, const std::string& id, double now) {
  // The id becomes part of a path below, so both name checks have to come before meeting_folder.
  if (!is_call_folder_name(id) || !is_plain_call_id(id)) return false;
  const platform::Path folder = meeting_folder(state.library, id);
  // The indexes are shared with changed: 0 is meeting.json, 1 is voices.json, 2 is context.json.
  const platform::Path paths[] = {folder / kMeetingFile, folder / kVoicesFile, folder / kContextFile};
  std::optional<std::string> changed[3];
  for (int i = 0; i < 3; ++i) {
    auto bytes = read_if_changed(state.store, state.library, paths[i]);
    if (!bytes) return std::unexpected(bytes.error());
    changed[i] = std::move(*bytes);
  }
  // A recorded voices.json that went is a change too: else the call's
  // voice prints would stay in the rows until its next edit.
  bool voices_gone = false;
  if (!changed[1] && !platform::path_exists(paths[1])) {
    auto marked = has_mark(state.store, state.library, paths[1]);
    if (!marked) return std::unexpected(marked.error());
    voices_gone = *marked;
  }
  if (!changed[0] && !changed[1] && !changed[2] && !voices_gone) return false;

  auto rows = rows_of_object(state.store, "meeting", id);
  if (!rows) return std::unexpected(rows.error());
  auto deleted = is_deleted(state.store, "meeting", id);
  if (!deleted) return std::unexpected(deleted.error());
  // A deleted call stays deleted: later edits to files left in its folder are not recorded, and
  // their marks stay untouched.
  if (*deleted) return false;

  // The last recorded take, used by context_text when context.json did not change. It stays empty
  // if the rows name no take or its blob cannot be fetched, and neither case stops the recording.
  std::optional<Take> previous;
  if (auto hash = take_hash_of_rows(*rows)) {
    if (auto blob = blob_or_none(state.store, *hash)) {
      previous = parse_take(std::string_view(reinterpret_cast<const char*>(blob->data()), blob->size()));
    }
  }
  // The meeting is needed even when only voices.json or context.json changed, so it is then read
  // from disk. An unreadable file becomes empty text, which is not JSON, and the call is left
  // unrecorded.
  std::string bytes = changed[0] ? *changed[0] : platform::read_whole_file(paths[0]).value_or("");
  auto meeting = json::parse_value(bytes);
  if (!meeting) return false;
  const auto context = context_text(changed[2], paths[2], previous);

  auto directory = build_people_from_rows(state.store);
  if (!directory) return std::unexpected(directory.error());
  const std::string by = hex_encode(state.store.device);
  MeetingEdits made = meeting_edits({id, *meeting, context, *rows, *directory, by, now});

  // An edit for the voice prints and, optionally, the blob text it refers to. It stays empty when
  // voices.json neither changed nor went, so the existing prints row is left alone.
  std::optional<std::pair<RowEdit, std::optional<std::string>>> prints;
  if (changed[1]) {
    prints = voice_prints_edit(id, *rows, changed[1]);
  } else if (voices_gone) {
    prints = voice_prints_edit(id, *rows, std::nullopt);
  }
  std::vector<Bytes> blobs;
  if (prints) {
    if (prints->second) blobs.push_back(to_bytes(*prints->second));
    made.edits.push_back(std::move(prints->first));
  }
  if (made.take_blob) blobs.push_back(to_bytes(*made.take_blob));
  // Edits and blobs go in the same call, so that a row and the bytes it refers to are handed over
  // together.
  if (auto committed = commit_edits(state, now, std::move(made.edits), blobs); !committed) {
    return std::unexpected(committed.error());
  }
  for (const auto& path : paths) {
    if (auto saved = save_mark(state.store, state.library, path); !saved) return std::unexpected(saved.error());
  }
  // commit_edits notes only calls that have a meeting edit in the batch. This notes the call even
  // if the comparison produced none.
  note_touched_meeting(state, id);
  return true;
}

}  // namespace

// Folds a failed lookup into the empty result, so a caller that must tell a store error from an
// absent blob has to use get_blob.
std::optional<Bytes> blob_or_none(SyncStore& store, std::string_view hash) {
  auto blob = get_blob(store, hash);
  if (!blob) return std::nullopt;
  return std::move(*blob);
}

StoreResult<bool> record_library_file(RecorderState& state, const LibraryFile& file, double now) {
  if (std::holds_alternative<PeopleFile>(file)) return record_people(state, now);
  if (std::holds_alternative<ForgottenFile>(file)) return record_forgotten(state, now);
  // The remaining case. std::get throws for any other alternative, so a new kind of file needs its
  // own test above this line.
  return record_call(state, std::get<CallFolder>(file).id, now);
}

// Writes a tombstone for each named call whose meeting.json is gone but still has a mark, and
// returns how many. Given a, a and b, where a is gone with its mark left and b still has its file,
// the result is 1.
StoreResult<std::size_t> record_meeting_removed(RecorderState& state, double now, std::span<const std::string> ids) {
  std::vector<RowEdit> tombstones;
  std::vector<platform::Path> records;
  // The views point into ids, which outlives the set.
  std::set<std::string_view> named;
  for (const std::string& id : ids) {
    // A call named twice is one removal.
    if (!is_plain_call_id(id) || !named.insert(id).second) continue;
    const platform::Path record = meeting_folder(state.library, id) / kMeetingFile;
    if (platform::path_exists(record)) continue;
    auto deleted = is_deleted(state.store, "meeting", id);
    if (!deleted) return std::unexpected(deleted.error());
    if (*deleted) continue;
    // The mark proves that the call was once recorded. Without it there is nothing to delete, so a
    // never recorded folder leaves no tombstone.
    auto marked = has_mark(state.store, state.library, record);
    if (!marked) return std::unexpected(marked.error());
    if (!*marked) continue;
    tombstones.push_back({std::nullopt, row_key("meeting", id, "deleted"), json::Value(true), ValueType::tombstone});
    records.push_back(record);
  }
  if (tombstones.empty()) return 0;
  // Taken before the vector is moved into the commit.
  const std::size_t count = tombstones.size();
  if (auto committed = commit_edits(state, now, std::move(tombstones)); !committed) {
    return std::unexpected(committed.error());
  }
  // Emptied before a failed commit, a mark would be lost with its
  // tombstone, and the next full rewrite would bring the call back.
  for (const auto& record : records) {
    if (auto cleared = clear_mark(state.store, state.library, record); !cleared) {
      return std::unexpected(cleared.error());
    }
  }
  return count;
}

}  // namespace yolt::sync
