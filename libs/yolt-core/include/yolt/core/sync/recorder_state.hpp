#pragma once
// What the change recorder of a library keeps behind its lock: its settings,
// the open store and the calls touched since the last rewrite from rows.
// The thread mark that keeps the recorder's own writes from coming back to
// it is `inside_recorder` of the library files.
#include <optional>
#include <set>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "yolt/core/library/library_files.hpp"
#include "yolt/core/sync/queries.hpp"
#include "yolt/core/sync/store.hpp"
#include "yolt/platform/files.hpp"

namespace yolt::sync {

struct RecorderState {
  platform::Path library;
  std::string print_model;
  bool write_typed = false;
  bool sync_settings = false;
  std::optional<std::string> people_fingerprint;
  std::set<std::string> touched;
  std::set<std::string> rewritten;
  SyncStore store;
};

// Which library file is recorded: people.json, memory/forgotten.json, or a
// call's meeting.json, voices.json and context.json together.
struct PeopleFile {
  friend bool operator==(const PeopleFile&, const PeopleFile&) = default;
};
struct ForgottenFile {
  friend bool operator==(const ForgottenFile&, const ForgottenFile&) = default;
};
struct CallFolder {
  std::string id;
  friend bool operator==(const CallFolder&, const CallFolder&) = default;
};
using LibraryFile = std::variant<PeopleFile, ForgottenFile, CallFolder>;

// Writes the batch, with the blobs its rows name in the same transaction;
// the calls it names count as touched even when their edits change nothing,
// and not at all when the batch fails.
StoreResult<std::vector<SyncRow>> commit_edits(RecorderState& state, double now, std::vector<RowEdit> edits,
                                               std::span<const Bytes> blobs = {});
void note_touched_meeting(RecorderState& state, std::string_view id);
// The salt of forgotten-name digests, fixed once in `meta`; taken from
// forgotten.json (or fresh) the first time.
StoreResult<std::string> library_salt(RecorderState& state);

}  // namespace yolt::sync
