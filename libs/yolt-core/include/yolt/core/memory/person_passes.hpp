#pragma once

// The changes of one person that reach into every call of the library:
// naming a voice, recognising a person's voice in other calls, renaming,
// removing a link and forgetting. The call files are edited as generic JSON
// values, so members this process does not know stay as they are, and a file
// is written back (pretty form, whole-file write) only when its value
// changed. A call file that does not read or parse is passed over.
//
// Every call id these passes turn into a path, from a page or from a file,
// first passes is_plain_call_id. An empty person id, link text or name
// finds nothing.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "yolt/foundation/clock.hpp"
#include "yolt/foundation/json.hpp"
#include "yolt/core/record/meeting.hpp"
#include "yolt/core/memory/index.hpp"
#include "yolt/core/memory/people.hpp"
#include "yolt/core/record/voice.hpp"

namespace yolt {

// ---- Naming a voice -------------------------------------------------------

// Names (or, with a blank name, un-names) the first voice of the call whose
// label is the same text, hands the person of that name the voice's print
// and link, takes the name off the forgotten names and saves the call. None
// for every failure: no call (or one whose record names another id), no
// such voice, a person that could not be saved, or a failed save, after
// which the name is forgotten again as it was.
std::optional<Meeting> name_voice_in_call(const Path& home, std::string_view id, std::string_view label,
                                          std::string_view name, double now);

// ---- Known voices ---------------------------------------------------------

struct NamedVoice {
  std::string call;
  std::string label;
  friend bool operator==(const NamedVoice&, const NamedVoice&) = default;
};

// The labels of the call's unnamed, unattached voices (without a reason, or
// with an open suggestion) that the naming suggestions give to the person
// as a known voice. Persons already attached to a voice of the call are not
// offered.
std::vector<std::string> recognized_labels(std::span<const Voice> voices, const MeetingVoices& prints,
                                           std::span<const Stored> known, std::string_view person_id);

// Names the person's voice in every ready call that is not being
// reprocessed, re-indexes each changed call when an index is given, and
// logs "known voice" with the counts. An unknown person: nothing, no log.
// Stops at a failed write (io) or re-index; the caller logs that.
IndexResult<std::vector<NamedVoice>> recognize_known_voices(const Path& home, std::string_view person_id,
                                                            std::string_view why, MemoryIndex* index,
                                                            const Clock& clock);
// The caller's line when the pass failed: "known voice" failed=index or disk.
void log_known_voices_failed(const Path& home, const Clock& clock);

// ---- Renaming -------------------------------------------------------------

// Walks the keys of one object in their order.
struct KeyWalk {
  json::Value::const_iterator at;
  json::Value::const_iterator end;
};
// The next key of the walk whose normalised form is `old_normalized` and
// which is not `new_name` itself, or none at the end.
std::optional<std::string> find_name_variant(KeyWalk& walk, std::string_view old_normalized, std::string_view new_name);

// Where a rename that has begun keeps the id, the old and the new name,
// written before people.json changes and removed when every call is done:
// a second run with the same name (which the person then already has)
// carries it into the calls that a failure left with the old one.
inline constexpr std::string_view renaming_file_name = ".renaming";

// Gives the person the name (trimmed with trim_whitespace) in people.json
// and in the voices attached to them in every call, and, when nobody else
// has a name of the same normalised form, in the invitees and invitation
// e-mails under the old name. False when there is nothing to do (no such
// person, a blank name, the same bytes).
IndexResult<bool> rename_person_everywhere(const Path& home, std::string_view person_id, std::string_view name,
                                           MemoryIndex* index, double now);

// ---- Removing a link ------------------------------------------------------

// Removes the link (ignoring ASCII case) from the person, from the voices
// that are theirs, from the invitation e-mails under their name (for a
// "mailto:" link) and from the context links of every call. Whether any
// file changed. A link text without anything to search for after
// "mailto:" searches no call.
PeopleResult<bool> remove_link_everywhere(const Path& home, std::string_view person_id, std::string_view link);

// ---- Forgetting -----------------------------------------------------------

// Where a forget that has begun keeps what it needs to finish: the id, the
// normalised name and the person's links. Written before people.json
// changes and removed when the pass finished with nothing left, so that a
// run after a failure (when the person is already gone) still finishes the
// calls and the forgotten name. No change recorder maps it.
inline constexpr std::string_view forgetting_file_name = ".forgetting";

// Stops every reprocessing, takes the person out of people.json and their
// traces out of every call and its context, re-indexes the changed calls,
// adds the name to the forgotten names (unless another person keeps it) and
// folds or deletes the index. Failures of the context files, the forgotten
// name and the index deletion do not stop the pass: it returns an io error
// at the end naming what was left. A pending forget of another person is
// finished first.
IndexResult<> forget_person_everywhere(const Path& home, std::string_view person_id, MemoryIndex* index, double now);

}  // namespace yolt
