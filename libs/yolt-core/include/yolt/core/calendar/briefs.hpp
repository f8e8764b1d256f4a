#pragma once

// The briefs of the meetings about to start, picked from the calendar's
// events: who is invited, whom of them the user has met, in how many of the
// recent calls, and their open actions.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "yolt/core/calendar/feed.hpp"
#include "yolt/core/record/meeting.hpp"
#include "yolt/core/memory/people.hpp"

namespace yolt {

struct KnownPerson {
  std::string id;
  std::string name;
  std::uint64_t recent_calls = 0;  // of the calls given
  std::optional<std::string> last_call_title;
  friend bool operator==(const KnownPerson&, const KnownPerson&) = default;
};

struct Brief {
  std::string title;
  std::int64_t starts_at = 0;
  std::int64_t ends_at = 0;
  std::int64_t minutes_until = 0;  // negative once begun
  std::optional<std::string> location;
  std::vector<Attendee> attendees;
  std::vector<KnownPerson> known_people;
  std::vector<std::string> open_actions;  // five at most
  friend bool operator==(const Brief&, const Brief&) = default;
};

// Briefs of the events that start from 600 seconds before `now` to
// `horizon` seconds after it (both ends in). An attendee is a known person
// when their lower-case names are equal or one contains the other; an
// attendee without a name matches nobody. `calls` newest first.
std::vector<Brief> build_upcoming_briefs(std::span<const CalendarEvent> events, std::span<const Stored> people,
                                         std::span<const Meeting> calls, double now, std::int64_t horizon);

}  // namespace yolt
