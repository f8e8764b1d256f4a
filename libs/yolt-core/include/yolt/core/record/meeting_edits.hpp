#pragma once

// Small changes of a stored call record, one per page command of the call
// page. Each is one load, one change in memory and one save, with no lock
// between them: of two overlapping changes the one saved last wins whole.
// None says why it changed nothing; the commands answer that their own way.

#include <cstdint>
#include <optional>
#include <string_view>

#include "yolt/core/record/meeting.hpp"
#include "yolt/core/record/meeting_store.hpp"

namespace yolt {

// Keeps the call from the agents (`agentsOut` true) or lets them read it
// again (the key goes, whatever it held). The record as saved, or none when
// it doesn't load or the save fails.
std::optional<Meeting> set_call_agents_out(const Path& home, std::string_view id, bool keep_out);

// The same on `leftOut`: keeps the call out of memory or takes it back in.
std::optional<Meeting> set_call_left_out(const Path& home, std::string_view id, bool left_out);

enum class TickResult : std::uint8_t { not_done = 0, done = 1, unchanged = 2 };

// Flips `done` of the action at `index` of the call's notes (absent counts
// as not done; afterwards the key is always there). `unchanged` when the
// call doesn't load, has no such action, or the save fails.
TickResult toggle_action_done(const Path& home, std::string_view id, std::uint64_t index);

// Sends a failed call that has its other-side track back for processing:
// status `processing`, no `failure`. Any other call is left as it is (none).
std::optional<Meeting> retry_failed_meeting(const Path& home, std::string_view id);

}  // namespace yolt
