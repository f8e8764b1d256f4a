/*
 * Reads an iCalendar feed and returns its events sorted by start time. read_calendar_text fetches
 * the text from a file or through curl; parse_ics joins folded lines and passes each complete line
 * to EventReader, which collects properties between BEGIN:VEVENT and END:VEVENT and keeps an event
 * only if it is usable. Bad input is dropped at the smallest level that contains it: an attendee,
 * a line, an event or, when too large, the whole feed.
 */
#include "yolt/core/calendar/feed.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "yolt/foundation/date.hpp"
#include "yolt/foundation/text.hpp"
#include "yolt/foundation/unicode.hpp"
#include "yolt/foundation/json_write.hpp"
#include "yolt/platform/process.hpp"
#include "yolt/platform/utf8.hpp"

namespace yolt {
namespace {

// The calendar and the event are two levels; the JSON readers refuse the
// 128th.
constexpr std::size_t kMaxNestedInEvent = 125;
// Thirty minutes in seconds, used when an event has no end or one before its start.
constexpr std::int64_t kDefaultLength = 1800;

std::string_view trim(std::string_view text) { return trim_white_space_keeping_zwsp(text); }

// Folds only the first argument, so the second must already be in upper case.
bool ascii_upper_equals(std::string_view text, std::string_view upper) {
  if (text.size() != upper.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
    if (c != upper[i]) return false;
  }
  return true;
}

// ---- Times

std::optional<unsigned> digits(std::string_view text, std::size_t at, std::size_t count) {
  unsigned value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
  }
  return value;
}

// "%Y%m%d" at the start of the text.
std::optional<DateTime> read_date_digits(std::string_view text) {
  if (text.size() < 8) return std::nullopt;
  const auto y = digits(text, 0, 4), m = digits(text, 4, 2), d = digits(text, 6, 2);
  if (!y || !m || !d || *m < 1 || *m > 12 || *d < 1 || *d > days_in_month(*y, *m)) return std::nullopt;
  DateTime out;
  out.year = static_cast<std::int32_t>(*y);
  out.month = static_cast<std::uint8_t>(*m);
  out.day = static_cast<std::uint8_t>(*d);
  return out;
}

// "%Y%m%dT%H%M%S", the whole text.
std::optional<std::int64_t> read_basic_date_time(std::string_view text) {
  // The exact length is checked before anything else, which keeps every digits() call below within
  // the text.
  if (text.size() != 15 || text[8] != 'T') return std::nullopt;
  auto date = read_date_digits(text);
  const auto h = digits(text, 9, 2), mi = digits(text, 11, 2), s = digits(text, 13, 2);
  if (!date || !h || !mi || !s || *h > 23 || *mi > 59 || *s > 59) return std::nullopt;
  date->hour = static_cast<std::uint8_t>(*h);
  date->minute = static_cast<std::uint8_t>(*mi);
  date->second = static_cast<std::uint8_t>(*s);
  return datetime_to_unix_seconds(*date);
}

// RFC 3339 with "T", "t" or a space between date and time and an optional
// fraction, handed to the library's reader without the fraction.
std::optional<std::int64_t> read_rfc3339(std::string_view text) {
  // Nineteen characters for date and time plus at least one for the zone; this also makes the
  // reads at positions 10 and 19 valid.
  if (text.size() < 20 || (text[10] != 'T' && text[10] != 't' && text[10] != ' ')) return std::nullopt;
  std::string plain(text.substr(0, 19));
  plain[10] = 'T';
  std::size_t rest = 19;
  // The fraction is cut off, not rounded: a time ending in "09:30:00.75Z" is read as "09:30:00Z".
  // A point without digits after it is refused.
  if (text[rest] == '.') {
    std::size_t end = rest + 1;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    if (end == rest + 1) return std::nullopt;
    rest = end;
  }
  plain.append(text.substr(rest));
  const auto date = parse_date(plain);
  if (!date) return std::nullopt;
  return datetime_to_unix_seconds(*date);
}

// ---- Lines

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  for (std::size_t found; (found = text.find(from, at)) != std::string_view::npos; at = found + from.size()) {
    out.append(text.substr(at, found - at));
    out.append(to);
  }
  out.append(text.substr(at));
  return out;
}

// A content line: name, the parameters (after the name's ";"), the value. A
// ":" or ";" inside a quoted parameter value belongs to the value.
struct ContentLine {
  std::string_view name;
  std::string_view params;
  std::string_view value;
};

// The views point into the line and are valid only as long as it is. For X;P="a:b":v the colon
// inside the quotes is passed over, which gives name X, parameters P="a:b" and value v. A line
// without a colon or semicolon gives nothing.
std::optional<ContentLine> split_content_line(std::string_view line) {
  const std::size_t name_end = line.find_first_of(";:");
  if (name_end == std::string_view::npos) return std::nullopt;
  ContentLine out;
  out.name = line.substr(0, name_end);
  std::size_t i = name_end;
  if (line[i] == ';') {
    bool quoted = false;
    for (++i; i < line.size(); ++i) {
      if (line[i] == '"') {
        quoted = !quoted;
      } else if (line[i] == ':' && !quoted) {
        break;
      }
    }
    if (i == line.size()) return std::nullopt;  // no value, or a quote left open
    out.params = line.substr(name_end + 1, i - name_end - 1);
  }
  out.value = line.substr(i + 1);
  return out;
}

// The parameters split at the ";" outside quotes.
std::vector<std::string_view> split_params(std::string_view params) {
  std::vector<std::string_view> out;
  bool quoted = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (params[i] == '"') quoted = !quoted;
    if (params[i] == ';' && !quoted) {
      out.push_back(params.substr(start, i - start));
      start = i + 1;
    }
  }
  out.push_back(params.substr(start));
  return out;
}

// The address comes from a mailto: value and the name from the CN parameter; if CN occurs more
// than once, the last one that isn't empty wins. An attendee with neither is dropped.
std::optional<Attendee> read_attendee(const ContentLine& line) {
  std::optional<std::string> email;
  const std::string_view value = trim(line.value);
  if (value.starts_with("mailto:") || value.starts_with("MAILTO:")) {
    const std::string_view address = trim(value.substr(7));
    if (!address.empty()) email = std::string(address);
  }
  std::optional<std::string> name;
  for (std::string_view param : split_params(line.params)) {
    if (param.size() <= 2 || !(param.starts_with("CN=") || param.starts_with("cn="))) continue;
    std::string_view cn = trim(param.substr(3));
    while (cn.starts_with('"')) cn.remove_prefix(1);
    while (cn.ends_with('"')) cn.remove_suffix(1);
    // Removing the quotes can expose blanks that stood inside them, hence the second trim.
    cn = trim(cn);
    if (!cn.empty()) name = unescape_ics(cn);
  }
  // Falls back to the part before the "@". Without an "@" find returns npos and the whole address
  // becomes the name.
  if (!name && email) name = email->substr(0, email->find('@'));
  if (!name) return std::nullopt;
  return Attendee{std::move(*name), std::move(email)};
}

// The walk over the unfolded lines.
class EventReader {
 public:
  void line(std::string_view raw) {
    const std::string_view line = trim(raw);
    if (equal_ascii_case(line, "BEGIN:VEVENT")) {
      // Starting afresh discards whatever an unclosed earlier event had collected, so its fields
      // can't leak into this one.
      state_ = State{};
      in_event_ = true;
      return;
    }
    // Tested before the nesting count, so the event ends here even if an inner component was left
    // open.
    if (equal_ascii_case(line, "END:VEVENT")) {
      if (in_event_) finish();
      in_event_ = false;
      return;
    }
    if (!in_event_) return;
    const auto content = split_content_line(line);
    if (!content) return;
    if (ascii_upper_equals(content->name, "BEGIN")) {
      // Marks the event instead of stopping, so the count stays right up to its end; finish() then
      // drops it.
      if (++state_.nested > kMaxNestedInEvent) state_.too_deep = true;
      return;
    }
    if (state_.nested > 0) {
      // A nested component's own lines (an alarm's SUMMARY and ATTENDEE)
      // are not the event's.
      if (ascii_upper_equals(content->name, "END")) --state_.nested;
      return;
    }
    property(*content);
  }

  // Events with the same start keep their order in the feed. The list is moved out, which leaves
  // the reader empty, so call this once after the last line.
  std::vector<CalendarEvent> take() {
    std::stable_sort(events_.begin(), events_.end(),
                     [](const CalendarEvent& a, const CalendarEvent& b) { return a.start < b.start; });
    return std::move(events_);
  }

 private:
  struct State {
    std::string uid;
    std::string title;
    std::optional<std::string> location;
    std::optional<std::int64_t> start;
    std::optional<std::int64_t> end;
    std::vector<Attendee> attendees;
    std::size_t nested = 0;
    bool too_deep = false;
  };

  // Names match in any ASCII case and unknown ones are ignored. When a property repeats, the later
  // one replaces the earlier, even if its time can't be read; an empty LOCATION is the exception
  // and leaves the earlier value. Attendees add up until the limit.
  void property(const ContentLine& line) {
    const std::string_view name = line.name;
    if (ascii_upper_equals(name, "UID")) {
      state_.uid = std::string(trim(line.value));
    } else if (ascii_upper_equals(name, "SUMMARY")) {
      state_.title = unescape_ics(trim(line.value));
    } else if (ascii_upper_equals(name, "LOCATION")) {
      std::string location = unescape_ics(trim(line.value));
      if (!location.empty()) state_.location = std::move(location);
    } else if (ascii_upper_equals(name, "DTSTART")) {
      state_.start = parse_ics_time(line.value);
    } else if (ascii_upper_equals(name, "DTEND")) {
      state_.end = parse_ics_time(line.value);
    } else if (ascii_upper_equals(name, "ATTENDEE")) {
      if (state_.attendees.size() >= kMaxAttendees) return;
      if (auto attendee = read_attendee(line)) state_.attendees.push_back(std::move(*attendee));
    }
  }

  void finish() {
    // A start and a title are required. Once the list is full, later events in feed order are
    // dropped, even if they start earlier than those kept.
    if (!state_.start || state_.title.empty() || state_.too_deep || events_.size() >= kMaxCalendarEvents) return;
    CalendarEvent event;
    event.start = *state_.start;
    event.end = state_.end && *state_.end >= event.start ? *state_.end : event.start + kDefaultLength;
    // The fallback id is made of start and title, so it stays the same between reads of an
    // unchanged event. It must be built before the next line moves the title away.
    event.uid = state_.uid.empty() ? fmt::format("{}-{}", event.start, state_.title) : std::move(state_.uid);
    event.title = std::move(state_.title);
    event.attendees = std::move(state_.attendees);
    event.location = std::move(state_.location);
    events_.push_back(std::move(event));
  }

  bool in_event_ = false;
  State state_;
  std::vector<CalendarEvent> events_;
};

}  // namespace

// Tries the basic form with and without "Z", then a bare date, then RFC 3339. The same digits give
// the same result with or without the "Z".
std::optional<std::int64_t> parse_ics_time(std::string_view value) {
  value = trim(value);
  if (value.ends_with('Z')) {
    if (auto t = read_basic_date_time(value.substr(0, value.size() - 1))) return t;
  }
  if (auto t = read_basic_date_time(value)) return t;
  if (value.size() == 8) {
    // A date without a time counts from 09:00, as 32400 seconds are nine hours, rather than from
    // midnight.
    if (auto date = read_date_digits(value)) return datetime_to_unix_seconds(*date) + 32400;
  }
  return read_rfc3339(value);
}

// Turns a\,b into a,b and the sequences \n and \N into a line break. Sequences outside this list,
// such as \t, stay as they are.
std::string unescape_ics(std::string_view text) {
  std::string out = replace_all(text, "\\n", "\n");
  out = replace_all(out, "\\N", "\n");
  out = replace_all(out, "\\,", ",");
  out = replace_all(out, "\\;", ";");
  return replace_all(out, "\\\\", "\\");
}

// A feed over the size limit gives an empty list, the same as a feed without events. A line is
// complete only once the next one turns out not to continue it, so logical holds it back until
// then.
std::vector<CalendarEvent> parse_ics(std::string_view text) {
  if (text.size() > kMaxCalendarBytes) return {};
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  EventReader reader;
  std::string logical;  // the unfolded line so far
  bool have_line = false;
  bool overlong = false;
  const auto flush = [&] {
    if (have_line && !overlong) reader.line(logical);
  };
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    std::string_view physical = text.substr(at, end - at);
    if (physical.ends_with('\r')) physical.remove_suffix(1);
    at = next;
    // A leading blank or tab marks a continuation, and just that one character is removed:
    // "SUMMARY:Sta" followed by " ndup" gives "SUMMARY:Standup". Without an earlier line there is
    // nothing to continue.
    if (have_line && !physical.empty() && (physical.front() == ' ' || physical.front() == '\t')) {
      physical.remove_prefix(1);
      if (!overlong && logical.size() + physical.size() <= kMaxIcsLineBytes) {
        logical.append(physical);
      } else {
        // The flag stays set until the next fresh line, so the remaining pieces of an overlong
        // line are skipped with it instead of being taken for a line of their own.
        overlong = true;
        logical.clear();
      }
      continue;
    }
    flush();
    have_line = true;
    overlong = physical.size() > kMaxIcsLineBytes;
    logical.assign(overlong ? std::string_view() : physical);
  }
  // The last line is still waiting here, even if the text ends in a line break; without this call
  // a closing END:VEVENT would be lost along with its event.
  flush();
  return reader.take();
}

bool is_web_calendar(std::string_view source) {
  return source.starts_with("http://") || source.starts_with("https://");
}

std::optional<std::string> read_calendar_text(std::string_view source, const platform::Environment& env) {
  if (!is_web_calendar(source)) {
    // A larger file is refused by its length, before any of it is read.
    auto bytes = platform::read_whole_file(platform::Path(std::string(source)), kMaxCalendarBytes);
    // A file must be valid UTF-8 to be accepted, whereas text from the web has its faulty bytes
    // replaced.
    if (!bytes || !platform::is_valid_utf8(*bytes)) return std::nullopt;
    return std::move(*bytes);
  }
  platform::Command command;
  command.program = "curl";
  // --max-filesize stops a feed that says it is too large; --globoff keeps
  // brackets and braces of the address from naming several addresses.
  command.args = {"-fsSL",     "--max-time",       "5", "--max-filesize", std::to_string(kMaxCalendarBytes),
                  "--globoff", std::string(source)};
  command.env = {{"PATH", env.get("PATH")}};
  command.output = platform::Stdio::pipe;
  command.error = platform::Stdio::null;
  // curl's own limit ends the run; this only guards against a tool that hangs.
  auto run = platform::run_process(command, {}, std::chrono::seconds(10));
  // The size is measured again because a feed that doesn't announce its length may get past
  // --max-filesize.
  if (!run || run->timed_out || !run->status.success() || run->out.size() > kMaxCalendarBytes) return std::nullopt;
  return platform::lossy_utf8(run->out);
}

}  // namespace yolt
