/*
 * Builds a meeting and its side files from the sync rows of one call, and turns the meeting into
 * file bytes. Plain registers are copied first, then the turns and voices of the take, then the
 * chosen notes, and later steps may replace what earlier ones set. The people directory is applied
 * last, to the assembled result. No meeting comes out for a deleted call or one without a start
 * row.
 */
#include "yolt/core/sync/meeting/from_rows.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "yolt/foundation/json_write.hpp"
#include "yolt/core/record/meeting.hpp"
#include "yolt/core/sync/meeting/forget.hpp"
#include "yolt/core/sync/meeting/notes/view.hpp"

namespace yolt::sync {
namespace {

// Keys that come only from the call id, the take and the notes versions.
bool register_gives_key(std::string_view field) {
  constexpr std::array<std::string_view, 5> kReserved{"id", "turns", "notes", "voices", "deleted"};
  if (std::find(kReserved.begin(), kReserved.end(), field) != kReserved.end()) return false;
  // These rows are read elsewhere, by voice_from_rows and notes_from_rows, and must not show up as
  // keys of the meeting itself.
  return !field.starts_with("voice/") && !field.starts_with("notes/");
}

// Gathers the fields of one voice from rows named "voice/label/sub": for label "A" the name is in
// "voice/A/name". The first row that is not null wins, and a field without one is left out.
json::Value voice_from_rows(const std::string& label, std::span<const SyncRow> rows, const PeopleDirectory& directory) {
  json::Value voice = json::Value::object();
  voice["label"] = label;
  for (const char* sub : {"name", "person", "suggestion", "why", "link"}) {
    const std::string field = "voice/" + label + "/" + sub;
    auto row = std::find_if(rows.begin(), rows.end(),
                            [&](const SyncRow& r) { return r.key.field == field && !r.value.is_null(); });
    if (row != rows.end()) voice[sub] = row->value;
  }
  auto person = voice.find("person");
  if (person != voice.end() && person->is_string()) {
    // The id is copied out because the next line replaces the string it was read from.
    const std::string id = person->get<std::string>();
    *person = resolve_person_id(directory, id);
    // The directory's current name replaces one that is there, but a voice without a name does not
    // gain one from its person.
    if (voice.contains("name")) {
      if (const DirectoryPerson* found = person_by_id(directory, id)) voice["name"] = found->name;
    }
  }
  return voice;
}

}  // namespace

// Looks at the first "take" row alone; a null or other value that is not a string counts as no
// take.
std::optional<std::string> take_hash_of_rows(std::span<const SyncRow> rows) {
  auto row = std::find_if(rows.begin(), rows.end(), [](const SyncRow& r) { return r.key.field == "take"; });
  if (row == rows.end() || !row->value.is_string()) return std::nullopt;
  return row->value.get<std::string>();
}

std::optional<MeetingFiles> meeting_value_from_rows(std::string_view call_id, std::span<const SyncRow> rows,
                                                    const std::optional<Take>& take,
                                                    std::optional<std::string> voice_prints,
                                                    const PeopleDirectory& directory) {
  // A single tombstone among the rows is enough to make the call deleted, whatever the other rows
  // say.
  if (std::any_of(rows.begin(), rows.end(), [](const SyncRow& r) { return r.ty == ValueType::tombstone; })) {
    return std::nullopt;
  }
  // The row only has to be there; its value is not checked.
  if (std::none_of(rows.begin(), rows.end(), [](const SyncRow& r) { return r.key.field == "startedAt"; })) {
    return std::nullopt;
  }
  MeetingFiles files;
  files.voice_prints = std::move(voice_prints);
  // `meeting` refers into `files`, so filling it here also fills what is returned.
  json::Value& meeting = files.meeting = json::Value::object();
  meeting["id"] = std::string(call_id);
  for (const SyncRow& row : rows) {
    if (row.ty == ValueType::register_ && !row.value.is_null() && register_gives_key(row.key.field)) {
      meeting[row.key.field] = row.value;
    }
  }
  if (take) {
    if (!take->turns.is_null()) meeting["turns"] = take->turns;
    // The take decides which voices exist and in what order. Rows for a label that it does not
    // list are not used.
    if (take->labels) {
      json::Value voices = json::Value::array();
      for (const std::string& label : *take->labels) voices.push_back(voice_from_rows(label, rows, directory));
      meeting["voices"] = std::move(voices);
    }
    files.context = take->context;
  }
  const std::optional<std::string> take_hash = take_hash_of_rows(rows);
  if (auto shown = notes_from_rows(rows, take_hash)) {
    meeting["notes"] = std::move(shown->notes);
    // The model of the notes on show replaces a "model" copied from the registers above.
    if (shown->version.model) meeting["model"] = *shown->version.model;
  }
  // Must come last, since it removes names from the voices, notes and context set above.
  apply_people_to_meeting(files, directory);
  return files;
}

// The typed form is used only if the meeting converts to a record and the record to JSON. If
// either fails, the value is written as it is, so there are bytes in every case.
std::string meeting_file_bytes(const json::Value& meeting, bool write_typed) {
  if (write_typed) {
    if (auto record = meeting_from_value(meeting)) {
      if (auto bytes = meeting_to_json(*record)) return std::move(*bytes);
    }
  }
  std::string out;
  json::write_json_pretty(meeting, 0, out);
  return out;
}

}  // namespace yolt::sync
