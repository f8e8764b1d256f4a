#pragma once
// A call's files rebuilt from its `meeting` rows, its take and its voice
// prints: the way back from the call's records.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "yolt/foundation/json.hpp"
#include "yolt/core/sync/meeting/files.hpp"
#include "yolt/core/sync/people_directory.hpp"
#include "yolt/core/sync/row.hpp"
#include "yolt/core/record/take.hpp"

namespace yolt::sync {

// None for a deleted call (a tombstone row) or one with no `startedAt` row.
// Registers, the take's turns and voices, the shown notes and its model, then
// removed people and forgotten names taken out.
std::optional<MeetingFiles> meeting_value_from_rows(std::string_view call_id, std::span<const SyncRow> rows,
                                                    const std::optional<Take>& take,
                                                    std::optional<std::string> voice_prints,
                                                    const PeopleDirectory& directory);
// meeting.json: with `write_typed`, through the call record when the value
// reads and writes as one (unknown keys dropped); else the value itself in
// the pretty form.
std::string meeting_file_bytes(const json::Value& meeting, bool write_typed);
// The text of the first `take` row, when it is a text.
std::optional<std::string> take_hash_of_rows(std::span<const SyncRow> rows);

}  // namespace yolt::sync
