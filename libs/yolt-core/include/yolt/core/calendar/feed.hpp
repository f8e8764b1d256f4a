#pragma once

// The user's calendar feed: iCalendar text, from a file or a web address,
// read into its events (the briefs of calendar_briefs.hpp are built from
// them).
//
// What is not read, on purpose: repeat rules and cancellations, and time
// zones. A time without "Z" (floating, or with a TZID) is taken as UTC.
//
// The text comes from outside, so what it can cost is bounded: a calendar
// of more than kMaxCalendarBytes is not read at all; of one that is, a line
// (unfolded) longer than kMaxIcsLineBytes is skipped, an event keeps its
// first kMaxAttendees attendees, only the first kMaxCalendarEvents events
// are kept, and an event whose components nest to the JSON readers' limit
// of 128 levels (counting the calendar and the event) is dropped. Parsing is
// one pass over the text, holding one unfolded line at a time.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "yolt/core/record/meeting.hpp"
#include "yolt/core/memory/people.hpp"
#include "yolt/platform/system.hpp"

namespace yolt {

inline constexpr std::size_t kMaxCalendarBytes = 64u << 20;
inline constexpr std::size_t kMaxIcsLineBytes = 1u << 20;
inline constexpr std::size_t kMaxAttendees = 1000;
inline constexpr std::size_t kMaxCalendarEvents = 100'000;

struct Attendee {
  std::string name;
  std::optional<std::string> email;
  friend bool operator==(const Attendee&, const Attendee&) = default;
};

struct CalendarEvent {
  std::string uid;    // UID, else "<start>-<title>"
  std::string title;  // never empty
  std::vector<Attendee> attendees;
  std::optional<std::string> location;
  std::int64_t start = 0;  // seconds since 1970
  std::int64_t end = 0;    // DTEND when readable and not before start, else start + 1800
  friend bool operator==(const CalendarEvent&, const CalendarEvent&) = default;
};

// The events of a calendar text, earliest first (equal starts in file
// order). Never fails: what does not read is skipped. Only an event's own
// lines count; those of a component inside it (an alarm) are skipped.
// Parameters follow RFC 5545: a quoted value may hold ":" and ";".
std::vector<CalendarEvent> parse_ics(std::string_view text);
// A UTC time ("...Z"), a floating one taken as UTC, a date (09:00 UTC that
// day) or an RFC 3339 time with an offset; seconds since 1970.
std::optional<std::int64_t> parse_ics_time(std::string_view value);
// \n and \N to a line feed, then \, \; and \\, each over the whole text.
std::string unescape_ics(std::string_view text);

// A calendar source is a web address when it begins with "http://" or
// "https://" (exactly so), else a file path.
bool is_web_calendar(std::string_view source);
// The text of a calendar source, none when it can't be had. A web address
// is fetched by the `curl` found on `env`'s PATH, run by argument list
// (at most 5 seconds and kMaxCalendarBytes); its output has ill-formed
// UTF-8 replaced. A file must be a regular file (a named pipe or a device
// gives none at once) and well-formed UTF-8. Anything larger than
// kMaxCalendarBytes gives none.
std::optional<std::string> read_calendar_text(std::string_view source, const platform::Environment& env);

}  // namespace yolt
