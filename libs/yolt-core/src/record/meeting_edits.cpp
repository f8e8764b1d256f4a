/*
 * Changes one stored call at a time: each edit loads its record, alters it in memory and saves it
 * whole. The flag edits and the retry return the record as saved, or nullopt when the load, a
 * check or the save fails. The tick returns only its outcome, with unchanged for all of those
 * failures.
 */
#include "yolt/core/record/meeting_edits.hpp"

#include <utility>

namespace yolt {
namespace {

std::optional<Meeting> saved(const Path& home, Meeting&& meeting) {
  if (!save_meeting(home, meeting)) return std::nullopt;
  return std::move(meeting);
}

// These edits store true or leave the key out; never false.
std::optional<Meeting> set_flag(const Path& home, std::string_view id, std::optional<bool> Meeting::*flag, bool on) {
  auto meeting = load_meeting(home, id);
  if (!meeting) return std::nullopt;
  (*meeting).*flag = on ? std::optional<bool>(true) : std::nullopt;
  return saved(home, std::move(*meeting));
}

}  // namespace

std::optional<Meeting> set_call_agents_out(const Path& home, std::string_view id, bool keep_out) {
  return set_flag(home, id, &Meeting::agents_out, keep_out);
}

std::optional<Meeting> set_call_left_out(const Path& home, std::string_view id, bool left_out) {
  return set_flag(home, id, &Meeting::left_out, left_out);
}

TickResult toggle_action_done(const Path& home, std::string_view id, std::uint64_t index) {
  auto meeting = load_meeting(home, id);
  if (!meeting || !meeting->notes || index >= meeting->notes->actions.size()) return TickResult::unchanged;
  Action& action = meeting->notes->actions[index];
  // An action with no done value counts as not done, so its first toggle stores true; the next one
  // stores false rather than dropping the key.
  const bool done = !action.done.value_or(false);
  action.done = done;
  if (!save_meeting(home, *meeting)) return TickResult::unchanged;
  return done ? TickResult::done : TickResult::not_done;
}

std::optional<Meeting> retry_failed_meeting(const Path& home, std::string_view id) {
  auto meeting = load_meeting(home, id);
  if (!meeting || meeting->status != MeetingStatus::failed || !has_others_track(home, id)) return std::nullopt;
  meeting->status = MeetingStatus::processing;
  // The old failure goes together with the status, or the record would say processing and still
  // carry a failure.
  meeting->failure.reset();
  return saved(home, std::move(*meeting));
}

}  // namespace yolt
