#pragma once

// The call folders under <data home>/Meetings, one per call, named by the
// call id, each holding its record meeting.json. Nothing is kept in memory:
// every operation reads or writes the disk. The engine works on the same
// folders from its own process.
//
// A call id becomes a folder name, and ids reach us from pages and, through
// sync, inside a record's own `id`; so every operation that turns an id into
// a path first checks that it is one plain name (`is_plain_call_id`).
// Readers then give nothing, writers an invalid-input error.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "yolt/core/library/library_files.hpp"
#include "yolt/core/record/meeting.hpp"
#include "yolt/platform/error.hpp"
#include "yolt/platform/system.hpp"

namespace yolt {

struct MeetingStoreError {
  enum class Kind {
    file,           // the system refused a file step: `code` and its message
    invalid_input,  // an id that names no call folder, or "Recording unavailable"
    invalid_data,   // a record that can't be written
  };
  Kind kind = Kind::file;
  int code = 0;  // the system's error code, for `file`
  std::string message;

  static MeetingStoreError from(platform::SysError error);
  static MeetingStoreError invalid_input(std::string message);
  // "No such file or directory (os error 2)" for a file error, else the message.
  std::string display() const;
  friend bool operator==(const MeetingStoreError&, const MeetingStoreError&) = default;
};

template <class T = void>
using MeetingStoreResult = std::expected<T, MeetingStoreError>;

// True when `id` is one plain name, read as a Windows path where "\" and "/"
// both separate: no drive or server prefix, no leading separator, exactly
// one name once empty and "." parts after the first are dropped, and that
// name not "." or "..". "1718020800123-0badf00d" and "a\" pass; "", ".",
// "..", "a\b", "a/b", "\a", "C:a" and "a\.." don't. Also refused: a
// control character (NUL, CR, LF, ...: Windows refuses them in a name, and
// nobody could type the folder or read the log line), ill-formed UTF-8
// (which can't become a Windows path unchanged) and a name of dots and
// spaces only, which Windows trims to "" or "." and so to the Meetings
// folder itself.
bool is_plain_call_id(std::string_view id);

// <home>/Meetings/<id>, without file access and without checking the id.
Path meeting_folder(const Path& home, std::string_view id);

// A record file longer than this is refused before it is read, wherever a
// record is read for a listing or a load: about 160 hours of transcript at
// the 0.4 MB of a one-hour call, so no real call comes near it, while one
// huge file can no longer make every refresh read (and hold) it whole. Like
// any record that doesn't read, it is passed over; yolt.log gets one
// "record too large" line with its id and size per process.
inline constexpr std::uint64_t max_record_bytes = std::uint64_t{64} << 20;

// The bytes of <home>/Meetings/<id>/meeting.json, or none: a refused id, a
// file that can't be read or isn't a regular file, or one over
// max_record_bytes.
std::optional<std::string> read_meeting_record(const Path& home, std::string_view id);
// The same into a buffer the caller reuses; false where the above gives none.
bool read_meeting_record_into(const Path& home, std::string_view id, std::string& bytes);

// Every call that loads, newest first: the folder names in descending byte
// order (a longer name before its own beginning). Entries that aren't a
// folder with a readable record are skipped without a word; no Meetings
// folder gives an empty list.
std::vector<Meeting> list_meetings(const Path& home);

// The light listings, for callers that need no transcript: the same calls
// in the same order as list_meetings, the turns of each checked by the same
// rules (parse_meeting_without_turns) but not built. The call list takes
// the records without their turns and with only the title of their notes
// (parse_meeting_for_listing); call counts and passes over every call take
// the records' own `id`s.
std::vector<Meeting> list_meetings_without_turns(const Path& home);
std::vector<Meeting> list_meetings_for_call_list(const Path& home);
std::vector<std::string> list_meeting_ids(const Path& home);

// The record in <home>/Meetings/<id>/meeting.json, or none for any failure
// (a refused id included). Its `id` is not compared with the folder's.
std::optional<Meeting> load_meeting(const Path& home, std::string_view id);
// As load_meeting, the turns and asides without their word timings
// (parse_meeting_without_word_timings): it loads exactly when load_meeting
// does.
std::optional<Meeting> load_meeting_without_word_timings(const Path& home, std::string_view id);
// As load_meeting, the turns checked but not built (parse_meeting_without_turns):
// for a call's title, start and notes.
std::optional<Meeting> load_meeting_without_turns(const Path& home, std::string_view id);

// Writes meeting.json into the folder named by the record's own `id`, which
// must exist: the bytes go to meeting.json.tmp (created or truncated, kept
// after a failure), which is renamed over meeting.json; then the change hook
// runs. A record that can't be rendered is invalid data, an id that is not a
// plain name invalid input ("<id> is not a call"); neither touches a file.
MeetingStoreResult<> save_meeting(const Path& home, const Meeting& meeting,
                                  const platform::FileSystem& files = platform::real_files());

// Creates the data home, Meetings and the call's folder (each with missing
// parents), then saves the record. The id is checked before anything is made.
MeetingStoreResult<> create_meeting(const Path& home, const Meeting& meeting);

// Removes the call folder with everything in it and tells the change hook
// about its meeting.json. Refuses an id that is not a plain name with
// "<id> is not a call"; a folder that isn't there is success, told to nobody.
// A removal that fails part-way is still told when meeting.json has gone, so
// that the sync side doesn't bring the call back from its rows.
MeetingStoreResult<> delete_meeting_folder(const Path& home, std::string_view id);

// True when anything stands at <home>/Meetings/<id>/others.pcm (links
// followed; a folder counts). Any error, a refused id included, gives false.
bool has_others_track(const Path& home, std::string_view id);

// A fresh record, not saved: a new call id from the start and a random value
// of the system's secure source, the app, the start (to the nanosecond in
// memory; the file keeps whole seconds), status recording and every optional
// field absent.
Meeting new_meeting(std::string app, platform::Instant start);

struct RecordingCall {
  Path folder;
  Meeting meeting;
};

// The folder and the record of a call whose recording may be worked on: the
// id is a plain name, the record loads, names the same id and is past
// `recording`. Every refusal is the invalid input "Recording unavailable".
MeetingStoreResult<RecordingCall> check_recording(const Path& home, std::string_view id);

// As load_meeting, with the turns in their asides view (turns_with_asides).
std::optional<Meeting> load_meeting_with_asides(const Path& home, std::string_view id);

}  // namespace yolt
