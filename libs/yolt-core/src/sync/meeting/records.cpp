/*
 * Compares a meeting document with its stored rows and returns the row edits that would carry the
 * document's changes into them; nothing is written to a store here. meeting_edits settles the take
 * first, because a new notes version records the take's hash. Plain fields, the recorder, dropped
 * fields, voices and notes follow, appending to one edit list. The take and the voice prints go
 * into rows as hashes, with their bytes returned beside the edits. Voice prints have their own
 * entry point, voice_prints_edit, which meeting_edits does not call.
 */
#include "yolt/core/sync/meeting/records.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "yolt/foundation/hex.hpp"
#include "yolt/core/sync/meeting/notes/view.hpp"
#include "yolt/core/sync/queries.hpp"
#include "yolt/core/record/take.hpp"

namespace yolt::sync {
namespace {

// Matches on the field name alone and returns the first hit, so it suits fields with a single row.
// The pointer aims into the caller's rows and lives no longer than they do.
const SyncRow* row_of(std::span<const SyncRow> rows, std::string_view field) {
  for (const SyncRow& row : rows) {
    if (row.key.field == field) return &row;
  }
  return nullptr;
}

const std::string* text_of(const json::Value& value) {
  return value.is_string() ? value.get_ptr<const std::string*>() : nullptr;
}

std::string hash_of(std::string_view bytes) {
  return blob_hash({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

// The key stays empty for fields with one value; set rows pass a member key, such as a version id,
// so several rows can share one field.
RowEdit edit(std::string_view id, std::string field, json::Value value, ValueType ty, std::string key = {}) {
  return RowEdit{std::nullopt, RowKey{"meeting", std::string(id), std::move(field), std::move(key)}, std::move(value),
                 ty};
}

RowEdit register_edit(std::string_view id, const std::string& field, json::Value value) {
  return edit(id, field, std::move(value), field_value_type("meeting", field));
}

// A device id is text that hex-decodes to exactly 32 bytes, which means 64 hex digits.
bool is_device_text(const json::Value& value) {
  const std::string* text = text_of(value);
  if (!text) return false;
  auto bytes = hex_decode(*text);
  return bytes && bytes->size() == 32;
}

// Fields whose registers are the file's plain keys.
bool is_plain_field(std::string_view field) {
  constexpr std::array<std::string_view, 5> kReserved{"id", "turns", "notes", "voices", "deleted"};
  if (std::find(kReserved.begin(), kReserved.end(), field) != kReserved.end()) return false;
  return !field.starts_with("voice/") && !field.starts_with("notes/");
}

// The document-side counterpart of is_plain_field. recordedBy is held back here because
// recorded_by_edit decides its value.
bool is_plain_key(std::string_view key) {
  return key != "id" && key != "turns" && key != "notes" && key != "voices" && key != "recordedBy";
}

// Returns nothing when the document has no turns, no voices array and there is no context, which
// leaves the stored take as it is. A null turns value counts as missing. An empty voices array
// still yields a take, with an empty label list rather than an absent one.
std::optional<std::string> built_take(const json::Value& meeting, std::optional<std::string_view> context) {
  auto turns = meeting.find("turns");
  auto voices = meeting.find("voices");
  const bool has_turns = turns != meeting.end() && !turns->is_null();
  const bool has_labels = voices != meeting.end() && voices->is_array();
  if (!has_turns && !has_labels && !context) return std::nullopt;
  Take take;
  if (has_turns) take.turns = *turns;
  if (has_labels) {
    take.labels.emplace();
    for (const json::Value& voice : *voices) {
      if (!voice.is_object()) continue;
      auto label = voice.find("label");
      if (label != voice.end() && label->is_string()) take.labels->push_back(label->get<std::string>());
    }
  }
  if (context) take.context = std::string(*context);
  return write_take(take);
}

// Compares five keys of each labelled voice with registers named like "voice/A/name". A stored
// voice whose label no longer appears in the array gets no edit.
void voice_edits(const MeetingInput& in, std::vector<RowEdit>& out) {
  auto voices = in.meeting.find("voices");
  if (voices == in.meeting.end() || !voices->is_array()) return;
  for (const json::Value& voice : *voices) {
    if (!voice.is_object()) continue;
    auto label = voice.find("label");
    if (label == voice.end() || !label->is_string()) continue;
    const json::Value* person = voice.contains("person") ? &voice["person"] : nullptr;
    const DirectoryPerson* known =
        person && person->is_string() ? person_by_id(in.directory, person->get<std::string>()) : nullptr;
    for (const char* key : {"name", "person", "suggestion", "why", "link"}) {
      const std::string field = "voice/" + label->get<std::string>() + "/" + key;
      const SyncRow* row = row_of(in.rows, field);
      // From here on a null pointer means "no value": a stored null and a missing row are treated
      // alike, and so are a null and a missing key in the document.
      const json::Value* e = row && !row->value.is_null() ? &row->value : nullptr;
      auto n_at = voice.find(key);
      const json::Value* n = n_at != voice.end() && !n_at->is_null() ? &*n_at : nullptr;
      if (!e && !n) continue;
      if (!e) {
        out.push_back(register_edit(in.id, field, *n));
        continue;
      }
      if (n && same_value(*e, *n)) continue;
      // The stored person id may differ from the document's and still resolve to it through the
      // directory. If "p1" resolves to "p2" and the document says "p2", the row keeps "p1".
      if (std::string_view(key) == "person" && e->is_string() && person && person->is_string() &&
          person->get<std::string>() == resolve_person_id(in.directory, e->get<std::string>())) {
        continue;
      }
      // A name equal to the directory's name for the chosen person is not an edit, so the stored
      // name stays. A missing name clears the stored one only when the person is found in the
      // directory; otherwise the stored name is kept.
      if (std::string_view(key) == "name") {
        if (n && n->is_string()) {
          if (known && known->name == n->get<std::string>()) continue;
        } else if (!known) {
          continue;
        } else {
          out.push_back(register_edit(in.id, field, nullptr));
          continue;
        }
      }
      out.push_back(register_edit(in.id, field, n ? *n : json::Value()));
    }
  }
}

// Works on its own copy, so the caller's notes keep their ticks.
json::Value without_done(json::Value notes) {
  for (json::Value& step : notes["actions"]) step.erase("done");
  return notes;
}

// Has four outcomes: missing notes clear the stored versions, unchanged or unreadable notes do
// nothing, notes that differ only in ticks update the shown version's steps, and any other change
// adds a new version.
void notes_edits(const MeetingInput& in, const std::optional<std::string>& take_hash, std::vector<RowEdit>& out) {
  const auto shown = notes_from_rows(in.rows, take_hash);
  auto notes = in.meeting.find("notes");
  if (notes == in.meeting.end() || notes->is_null()) {
    if (!shown) return;
    // A null is written for every version found in the rows, not just for the shown one.
    for (const StampedVersion& v : versions_from_rows(in.rows)) {
      out.push_back(edit(in.id, "notes/versions", nullptr, ValueType::set, v.version.id));
    }
    return;
  }
  if (shown && same_value(*notes, shown->notes)) return;
  auto body = notes_to_body(*notes);
  if (!body) return;
  if (shown) {
    const Body view = notes_view(shown->version, in.rows);
    if (same_notes_except_ticks(view, *body)) {
      const std::size_t count = std::min(view.actions.size(), body->actions.size());
      for (std::size_t i = 0; i < count; ++i) {
        // An absent done and a false one both count as unticked, so going from one to the other
        // writes nothing. Going from true to absent writes null.
        const bool was = view.actions[i].done == true;
        const bool is = body->actions[i].done == true;
        if (was == is) continue;
        const std::optional<bool> done = body->actions[i].done;
        // The step id must come from the stored view: notes_to_body gave the parsed steps fresh
        // random ids that no row knows.
        out.push_back(register_edit(in.id, "notes/step/" + view.actions[i].id + "/done",
                                    done ? json::Value(*done) : json::Value()));
      }
      // The ticks belong to the shown version's steps, so that version is pinned too, unless the
      // pin already names it.
      const SyncRow* pin = row_of(in.rows, "notes/pin");
      if (!pin || !pin->value.is_string() || pin->value.get<std::string>() != shown->version.id) {
        out.push_back(edit(in.id, "notes/pin", shown->version.id, ValueType::register_));
      }
      return;
    }
  }
  Version version;
  version.id = random_hex_id(16);
  // This is the hash after meeting_edits has handled the take, so notes saved together with a new
  // take refer to the new one.
  version.take = take_hash;
  auto model = in.meeting.find("model");
  if (model != in.meeting.end() && model->is_string()) version.model = model->get<std::string>();
  version.rank = rank_of_model(version.model);
  version.by = std::string(in.by);
  version.made_at = in.now;
  version.body = std::move(*body);
  // Reads version.body because the parsed body has just been moved into it.
  const bool ticked = std::any_of(version.body.actions.begin(), version.body.actions.end(),
                                  [](const Step& s) { return s.done == true; });
  // The version id is the row's key, so a new version is added beside the earlier ones instead of
  // replacing them. It is pinned at once only if it arrives with a ticked step.
  out.push_back(edit(in.id, "notes/versions", version_to_value(version), ValueType::set, version.id));
  if (ticked) out.push_back(edit(in.id, "notes/pin", version.id, ValueType::register_));
}

}  // namespace

// No model or an empty name ranks 0, and a name not listed here ranks 1, below "fast" at 2 and
// "precise" at 3.
std::uint32_t rank_of_model(const std::optional<std::string>& model) {
  if (!model || model->empty()) return 0;
  if (*model == "precise") return 3;
  if (*model == "fast") return 2;
  return 1;
}

// The id is new on each call, so parsing the same text twice gives bullets with different ids.
std::optional<Bullet> bullet_from_text(const json::Value& text) {
  if (!text.is_string()) return std::nullopt;
  return Bullet{random_hex_id(8), text.get<std::string>()};
}

// Owner and task must be strings or the whole step is refused. The optional fields are lenient: a
// done of "yes" is simply left unset.
std::optional<Step> step_from_action(const json::Value& action) {
  if (!action.is_object()) return std::nullopt;
  auto owner = action.find("owner");
  auto task = action.find("task");
  if (owner == action.end() || !owner->is_string() || task == action.end() || !task->is_string()) return std::nullopt;
  Step step{random_hex_id(8), owner->get<std::string>(), task->get<std::string>(), std::nullopt, std::nullopt,
            std::nullopt};
  if (auto done = action.find("done"); done != action.end() && done->is_boolean()) step.done = done->get<bool>();
  if (auto at = action.find("at"); at != action.end() && at->is_number()) step.at = at->get<double>();
  if (auto deadline = action.find("deadline"); deadline != action.end() && deadline->is_string()) {
    step.deadline = deadline->get<std::string>();
  }
  return step;
}

// All or nothing: one malformed action, summary line or decision rejects the whole notes value,
// and notes_edits then makes no edit. The three lists must be present but may be empty.
std::optional<Body> notes_to_body(const json::Value& notes) {
  if (!notes.is_object()) return std::nullopt;
  auto title = notes.find("title");
  auto actions = notes.find("actions");
  auto summary = notes.find("summary");
  auto decisions = notes.find("decisions");
  if (title == notes.end() || !title->is_string()) return std::nullopt;
  for (auto list : {actions, summary, decisions}) {
    if (list == notes.end() || !list->is_array()) return std::nullopt;
  }
  Body body;
  body.title = title->get<std::string>();
  for (const json::Value& action : *actions) {
    auto step = step_from_action(action);
    if (!step) return std::nullopt;
    body.actions.push_back(std::move(*step));
  }
  for (auto [list, into] : {std::pair{summary, &body.summary}, std::pair{decisions, &body.decisions}}) {
    for (const json::Value& text : *list) {
      auto bullet = bullet_from_text(text);
      if (!bullet) return std::nullopt;
      into->push_back(std::move(*bullet));
    }
  }
  // These two are copied as raw JSON without a check of their shape; null counts as absent.
  for (auto [key, into] : {std::pair{"names", &body.names}, std::pair{"sections", &body.sections}}) {
    if (auto found = notes.find(key); found != notes.end() && !found->is_null()) *into = *found;
  }
  return body;
}

bool same_notes_except_ticks(const Body& a, const Body& b) {
  return same_value(without_done(notes_to_value(a)), without_done(notes_to_value(b)));
}

// The first non-null recordedBy row decides. If its value is not a device id, the answer is empty
// and later rows are not tried.
std::optional<std::string> recorded_by_from_rows(std::span<const SyncRow> rows) {
  for (const SyncRow& row : rows) {
    if (row.key.field != "recordedBy" || row.value.is_null()) continue;
    if (is_device_text(row.value)) return row.value.get<std::string>();
    return std::nullopt;
  }
  return std::nullopt;
}

// A valid recorder already in the rows is final, so this yields an edit only while there is none.
// The choice falls in order on the document's own recordedBy, the device that wrote a non-null
// startedAt row, and last the caller's device.
std::optional<RowEdit> recorded_by_edit(std::string_view id, const json::Value& meeting, std::span<const SyncRow> rows,
                                        std::string_view by) {
  if (recorded_by_from_rows(rows)) return std::nullopt;
  std::string device(by);
  auto named = meeting.is_object() ? meeting.find("recordedBy") : meeting.end();
  if (meeting.is_object() && named != meeting.end() && is_device_text(*named)) {
    device = named->get<std::string>();
  } else {
    for (const SyncRow& row : rows) {
      if (row.key.field == "startedAt" && !row.value.is_null()) {
        device = hex_encode(row.device);
        break;
      }
    }
  }
  return edit(id, "recordedBy", device, ValueType::register_);
}

// The pair holds the row edit and the blob bytes to keep with it. Equal hashes give no edit;
// absent voices clear a stored hash, with no bytes attached.
std::optional<std::pair<RowEdit, std::optional<std::string>>> voice_prints_edit(
    std::string_view id, std::span<const SyncRow> rows, const std::optional<std::string>& voices) {
  const SyncRow* row = row_of(rows, "voice_prints");
  const std::string* old = row ? text_of(row->value) : nullptr;
  if (voices) {
    std::string hash = hash_of(*voices);
    if (old && *old == hash) return std::nullopt;
    return std::pair{edit(id, "voice_prints", std::move(hash), ValueType::blob), voices};
  }
  if (!old) return std::nullopt;
  return std::pair{edit(id, "voice_prints", nullptr, ValueType::blob), std::optional<std::string>()};
}

MeetingEdits meeting_edits(const MeetingInput& in) {
  MeetingEdits result;
  if (!in.meeting.is_object()) return result;
  auto& out = result.edits;

  const SyncRow* take_row = row_of(in.rows, "take");
  std::optional<std::string> take_hash;
  if (take_row && take_row->value.is_string()) take_hash = take_row->value.get<std::string>();
  if (auto bytes = built_take(in.meeting, in.context)) {
    std::string hash = hash_of(*bytes);
    // With no stored take the optional is empty and compares unequal, so a first take is written
    // too.
    if (hash != take_hash) {
      out.push_back(edit(in.id, "take", hash, ValueType::blob));
      result.take_blob = std::move(*bytes);
      take_hash = std::move(hash);
    }
  }

  for (const auto& [key, value] : in.meeting.items()) {
    if (!is_plain_key(key)) continue;
    const SyncRow* held = nullptr;
    // row_of is not enough here, because the row must also be a register.
    for (const SyncRow& row : in.rows) {
      if (row.key.field == key && row.ty == ValueType::register_ && is_plain_field(key)) {
        held = &row;
        break;
      }
    }
    if (held && same_value(held->value, value)) continue;
    out.push_back(register_edit(in.id, key, value));
  }

  if (in.meeting.contains("startedAt")) {
    if (auto recorder = recorded_by_edit(in.id, in.meeting, in.rows, in.by)) out.push_back(std::move(*recorder));
  }

  // Plain registers whose key has left the document are set to null. Rows already null are
  // skipped, so a cleared field is not cleared again. The type test spares the take and
  // voice_prints rows, which are blobs and have no key in the document.
  for (const SyncRow& row : in.rows) {
    if (row.ty != ValueType::register_ || row.value.is_null() || row.key.field == "recordedBy" ||
        !is_plain_field(row.key.field) || in.meeting.contains(row.key.field)) {
      continue;
    }
    out.push_back(register_edit(in.id, row.key.field, nullptr));
  }

  voice_edits(in, out);
  notes_edits(in, take_hash, out);
  return result;
}

}  // namespace yolt::sync
