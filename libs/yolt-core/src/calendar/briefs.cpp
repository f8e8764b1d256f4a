/*
 * Picks the calendar events near the present and gathers what is known about their attendees:
 * matching people, how many calls they were in, and actions still open from those calls. Each
 * attendee name is matched to at most one stored person, whose calls are then scanned. Briefs come
 * out in the order of the events.
 */
#include "yolt/core/calendar/briefs.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "yolt/foundation/text.hpp"
#include "yolt/foundation/unicode.hpp"

namespace yolt {

namespace {

// Converting a double outside the int64 range is undefined in C++, so the limits are handled first
// and NaN becomes 0. Other values lose their fraction, towards zero.
std::int64_t whole_seconds(double now) {
  if (std::isnan(now)) return 0;
  if (now >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (now <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(now);
}

// Overflow needs both operands to have the same sign, so the sign of b tells which limit was
// passed. A huge horizon thus means "no end" instead of wrapping into the past.
std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t out;
  if (__builtin_add_overflow(a, b, &out)) {
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return out;
}

// A voice counts by its linked person id or, failing that, by an equal name with ASCII case
// ignored. A call without voices names nobody.
bool call_names(const Meeting& call, const Stored& person) {
  if (!call.voices) return false;
  return std::any_of(call.voices->begin(), call.voices->end(), [&](const Voice& voice) {
    return voice.person == person.id || (voice.name && equal_ascii_case(*voice.name, person.name));
  });
}

}  // namespace

std::vector<Brief> build_upcoming_briefs(std::span<const CalendarEvent> events, std::span<const Stored> people,
                                         std::span<const Meeting> calls, double now, std::int64_t horizon) {
  const std::int64_t now_s = whole_seconds(now);
  // Events that began up to 600 seconds, ten minutes, ago still count. Both ends of the window are
  // inclusive.
  const std::int64_t from = saturating_add(now_s, -600);
  const std::int64_t to = saturating_add(now_s, horizon);
  std::vector<std::string> lowered;
  std::vector<Brief> briefs;
  for (const CalendarEvent& event : events) {
    if (event.start < from || event.start > to) continue;
    // The lowered names are made once, at the first event inside the window, and share their
    // indexes with people.
    if (lowered.empty() && !people.empty()) {
      for (const Stored& person : people) lowered.push_back(unicode::lower_case(person.name));
    }
    Brief brief{event.title, event.start, event.end, 0, event.location, event.attendees, {}, {}};
    for (const Attendee& attendee : event.attendees) {
      const std::string name = unicode::lower_case(attendee.name);
      // An empty name is in every name; it says nothing about who this is.
      if (name.empty()) continue;
      // Takes the first person whose name equals, contains or is contained in the attendee's name,
      // so "ann" finds "Joanna" if she is listed first. The order of people decides between
      // several matches.
      std::size_t found = 0;
      while (found < people.size() && lowered[found] != name && lowered[found].find(name) == std::string::npos &&
             name.find(lowered[found]) == std::string::npos) {
        ++found;
      }
      if (found == people.size()) continue;
      const Stored& person = people[found];
      KnownPerson known{person.id, person.name, 0, std::nullopt};
      for (const Meeting& call : calls) {
        if (!call_names(call, person)) continue;
        ++known.recent_calls;
        // Comes from the first matching call that has notes or an event, so the order of calls
        // decides which title counts as the last.
        if (!known.last_call_title) {
          if (call.notes) {
            known.last_call_title = call.notes->title;
          } else if (call.event) {
            known.last_call_title = *call.event;
          }
        }
        if (!call.notes) continue;
        for (const Action& action : call.notes->actions) {
          // The limit of five covers the whole brief, not each person, so earlier attendees can
          // use it up.
          if (action.done == true || brief.open_actions.size() >= 5) continue;
          if (std::find(brief.open_actions.begin(), brief.open_actions.end(), action.task) !=
              brief.open_actions.end()) {
            continue;
          }
          brief.open_actions.push_back(action.task);
        }
      }
      // Two attendees may match the same person; the brief lists that person once.
      const bool listed = std::any_of(brief.known_people.begin(), brief.known_people.end(),
                                      [&](const KnownPerson& k) { return k.id == known.id; });
      if (!listed) brief.known_people.push_back(std::move(known));
    }
    // Rounds to the nearest minute, halves away from zero: 90 seconds give 2 and -90 give -2.
    // Negative values mean that the event has begun.
    brief.minutes_until = static_cast<std::int64_t>(std::round(static_cast<double>(event.start - now_s) / 60.0));
    briefs.push_back(std::move(brief));
  }
  return briefs;
}

}  // namespace yolt
