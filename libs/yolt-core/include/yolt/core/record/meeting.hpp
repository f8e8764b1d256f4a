#pragma once

// The record of one call, meeting.json in the call's folder. The engine
// writes the same file; the sync side builds it from rows and reads it from
// a value in memory. Both readers follow one rule set: strict (a bad value
// refuses the whole record), unknown keys dropped, and the array form of
// the values in key order.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "yolt/foundation/date.hpp"
#include "yolt/foundation/json.hpp"
#include "yolt/core/record/notes.hpp"
#include "yolt/core/record/turn.hpp"
#include "yolt/foundation/value_tree.hpp"
#include "yolt/core/record/voice.hpp"

namespace yolt {

enum class MeetingStatus { recording, processing, ready, failed };

// "recording", "processing", "ready", "failed".
std::string_view meeting_status_text(MeetingStatus status);

// Fields in the order of their keys, which is the byte order of the key
// texts and the order of the array form. Absent is distinct from every
// value: an empty text, list or map and `false` are kept and written back.
struct Meeting {
  std::optional<bool> agents_out;  // true: no agent may read the call
  std::string app;
  std::optional<std::map<std::string, std::string>> emails;
  std::optional<DateTime> ended_at;
  std::optional<std::string> event;
  std::optional<std::int64_t> everything_started_at_micros;
  std::optional<std::string> failure;
  std::string id;
  std::optional<std::string> imported;
  std::optional<std::vector<std::string>> invitees;
  std::optional<bool> left_out;  // true: left out of memory
  std::optional<DateTime> mic_started_at;
  std::optional<std::int64_t> mic_started_at_micros;
  std::optional<std::string> model;
  std::optional<Notes> notes;
  std::optional<bool> others_silent;
  std::optional<DateTime> others_started_at;
  std::optional<std::int64_t> others_started_at_micros;
  std::optional<std::string> recorded_by;
  std::optional<std::string> scratchpad;
  DateTime started_at;
  MeetingStatus status = MeetingStatus::recording;
  std::optional<std::string> template_name;  // the key `template`
  std::optional<std::map<std::string, double>> timings;
  std::optional<std::vector<Turn>> turns;
  std::optional<std::vector<Voice>> voices;
  std::optional<std::string> you;
  friend bool operator==(const Meeting&, const Meeting&) = default;
};

// The record from the reader's next value; the rule set both paths share.
json::Result<Meeting> read_meeting(json::Reader& reader);
// The bytes of a meeting.json: only white space may stand around the
// record (a byte-order mark is refused).
json::Result<Meeting> parse_meeting(std::string_view bytes);
json::Result<Meeting> meeting_from_value(const json::Value& value);
// As parse_meeting, without the turns: they are checked by the same rules
// (the same bytes are refused with the same message) and left absent. For
// the readers that show or count calls and need no transcript.
json::Result<Meeting> parse_meeting_without_turns(std::string_view bytes);
// As parse_meeting_without_turns, the notes (when present) kept with their
// `title` alone, the rest of them checked by the same rules. For the call
// list, which shows a call's title and nothing else of its notes.
json::Result<Meeting> parse_meeting_for_listing(std::string_view bytes);
// As parse_meeting, with the turns and asides kept without their word
// timings, which are checked by the same rules. For the readers that want
// the transcript's texts and times only.
json::Result<Meeting> parse_meeting_without_word_timings(std::string_view bytes);
// As parse_meeting_without_word_timings (the same bytes refused with the
// same messages), keeping only the turns `wanted` takes, in their order:
// it is asked of every turn. For readers that want a few turns of a long
// transcript, whose other turns need not be built.
json::Result<Meeting> parse_meeting_with_turns_where(std::string_view bytes, const TurnWanted& wanted);

// The bytes of meeting.json in the pretty form. Refuses, as invalid data, a
// record that its readers would refuse once written: a time of a turn or an
// aside or a timing that is not finite. The `...Micros` keys and an aside's
// `at` are written exactly from 2^53 up (to_pretty_keeping_integers).
std::expected<std::string, InvalidData> meeting_to_json(const Meeting& meeting);
// A meeting.json held as a generic value, in the pretty form with the same
// exact integer keys, for the passes that edit the file as a value.
std::string meeting_value_to_pretty(const json::Value& value);

}  // namespace yolt
