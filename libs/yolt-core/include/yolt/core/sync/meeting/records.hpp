#pragma once
// A call's files turned into the `meeting` rows that say what the rows do not
// yet: its take, plain keys, recorder, voices and notes (a new version, or
// only ticks and a pin), and its voice prints. The builders never fail and
// never write; values the rebuild derives from the people are not written
// back.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "yolt/foundation/json.hpp"
#include "yolt/core/sync/meeting/notes_versions.hpp"
#include "yolt/core/sync/people_directory.hpp"
#include "yolt/core/sync/row.hpp"

namespace yolt::sync {

struct MeetingEdits {
  std::vector<RowEdit> edits;
  std::optional<std::string> take_blob;  // bytes to store under the `take` edit's hash
};

struct MeetingInput {
  std::string_view id;
  const json::Value& meeting;  // meeting.json as a generic value
  std::optional<std::string_view> context;
  std::span<const SyncRow> rows;  // the call's rows, by field then key
  const PeopleDirectory& directory;
  std::string_view by;  // this device, 64 hex digits
  double now = 0;
};

MeetingEdits meeting_edits(const MeetingInput& input);
// The `voice_prints` edit and the blob to store; none when nothing changed.
std::optional<std::pair<RowEdit, std::optional<std::string>>> voice_prints_edit(
    std::string_view id, std::span<const SyncRow> rows, const std::optional<std::string>& voices);
// Set once: none when the rows already name a recorder.
std::optional<RowEdit> recorded_by_edit(std::string_view id, const json::Value& meeting, std::span<const SyncRow> rows,
                                        std::string_view by);
std::optional<std::string> recorded_by_from_rows(std::span<const SyncRow> rows);

// A call's notes as a body with new item ids; none when any part does not
// convert.
std::optional<Body> notes_to_body(const json::Value& notes);
std::optional<Step> step_from_action(const json::Value& action);
std::optional<Bullet> bullet_from_text(const json::Value& text);
// The notes forms equal once every step's `done` is set aside.
bool same_notes_except_ticks(const Body& a, const Body& b);
// "precise" 3, "fast" 2, another non-empty text 1, none or empty 0.
std::uint32_t rank_of_model(const std::optional<std::string>& model);

}  // namespace yolt::sync
