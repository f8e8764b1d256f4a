/*
 * Builds and writes the memory pane, parses the changes the page sends and applies them to the
 * preferences, the index and the agents' memory flag. A change arrives as JSON, becomes a
 * MemoryChange in read_memory_change and is carried out by apply_memory_change, whose result tells
 * the caller whether to start a rebuild. The preferences file is the shared state: changes are
 * stored there and build_memory_pane loads it again. The date helpers in between find local day
 * boundaries across clock changes, which gives "until tomorrow" its end.
 */
#include "yolt/window/settings/memory_pane.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "yolt/core/library/activity_log.hpp"
#include "yolt/core/agents/grants.hpp"
#include "yolt/foundation/date.hpp"
#include "yolt/core/memory/forget.hpp"
#include "yolt/core/memory/index.hpp"
#include "yolt/core/memory/people.hpp"
#include "yolt/core/prefs/prefs.hpp"
#include "yolt/platform/local_time.hpp"

namespace yolt::window {

using qev::words::localize;

namespace {

// One second before 4001-01-01: any stored end from here on means "until
// resumed", also one written by a client that rounds differently.
constexpr double kResumedFrom = 64092211199.0;
// 3650 days, or 315,360,000 seconds; leap days are left out, as this is just a threshold for
// wording.
constexpr double kTenYears = 3650.0 * 86400.0;
constexpr double kDay = 86400.0;

// The order is tied to the switch in read_memory_change, which works on the index found here.
// Moving an entry without moving its case would run the wrong change, and a new entry without a
// case would land in the default, which forgets everything.
constexpr std::array<std::string_view, 5> kChangeTags = {"on", "pause", "resume", "rebuild", "forgetEverything"};
// The index found here is cast straight to PauseChoice, so the order must match that of the enum.
constexpr std::array<std::string_view, 3> kPauseChoices = {"hour", "tomorrow", "resume"};

// An object of text members, in the order given.
void write_texts(std::string& out, std::initializer_list<std::pair<std::string_view, std::string_view>> members) {
  Members m(out);
  for (const auto& [key, text] : members) m.text(key, text);
  m.close();
}

}  // namespace

void write_memory_pane(const MemoryPane& pane, std::string& out) {
  Members m(out);
  m.text("lang", pane.lang);
  m.value("remember", [&](std::string& o) { write_title_text(pane.remember, o); });
  m.boolean("on", pane.on);
  m.text("pause_title", pane.pause_title);
  // Unset while memory is off, as is `rebuild` below: build_memory_pane fills both in just when
  // memory is on.
  m.optional_value("pause", pane.pause, [](const PauseState& s, std::string& o) { write_pause_state(s, o); });
  m.text("memory", pane.memory);
  m.optional_text("rebuild", pane.rebuild);
  m.text("forget", pane.forget);
  m.value("confirm", [&](std::string& o) {
    write_texts(o, {{"title", pane.confirm.title},
                    {"message", pane.confirm.message},
                    {"button", pane.confirm.button},
                    {"cancel", pane.confirm.cancel}});
  });
  m.text("footer", pane.footer);
  m.value("voices", [&](std::string& o) {
    Members v(o);
    v.text("title", pane.voices.title);
    v.optional_text("text", pane.voices.text);
    v.text("show", pane.voices.show);
    v.boolean("people", pane.voices.people);
    v.close();
  });
  m.value("calendar_ics", [&](std::string& o) {
    write_texts(o, {{"title", pane.calendar_ics.title},
                    {"hint", pane.calendar_ics.hint},
                    {"brief_title", pane.calendar_ics.brief_title},
                    {"value", pane.calendar_ics.value}});
  });
  m.boolean("hour12", pane.hour12);
  m.close();
}

PauseState memory_pause_state(const qev::words::Words& words, std::optional<double> until, double now,
                              const DateText& date_text) {
  // An end equal to now is already over. The comparison is negated so that a NaN end also counts
  // as not paused. A pause that has run out thus needs no cleaning up: its stored end stays and
  // the menu is shown again.
  if (!until || !(*until > now)) {
    return PauseState{PauseState::Menu{
        localize(words, "Pause"),
        {Choice{"hour", localize(words, "For an Hour")}, Choice{"tomorrow", localize(words, "Until Tomorrow")},
         Choice{"resume", localize(words, "Until I Resume")}}}};
  }
  std::string text;
  // Two tests for an open end: a fixed far date, and a distance from now. With now at
  // 1,700,000,000, an end later than 2,015,360,000 is shown as "Until you resume" and not as a
  // date.
  if (*until >= kResumedFrom || *until > now + kTenYears) {
    text = localize(words, "Until you resume");
  } else {
    text = localize(words, "Until %@", {date_text(*until)});
  }
  return PauseState{PauseState::Paused{TextRun{TextRun::Plain{std::move(text)}}, localize(words, "Resume")}};
}

MemoryPane build_memory_pane(const Yolt& app) {
  const auto& w = app.words;
  const Prefs prefs = load_prefs(app.home);
  const bool has_people = !load_people(app.home).empty();
  // The same test as in the Rebuild branch of apply_memory_change, so the pane and the rebuild
  // agree on whether memory is on.
  const bool on = prefs.memory != false;

  MemoryPane pane;
  pane.lang = w.language;
  pane.remember = {localize(w, "Remember across calls"),
                   localize(w,
                            "Search your calls, who you met and what is still to do, and a brief before a "
                            "meeting with people Yolt knows. From your notes, on this Mac.")};
  pane.on = on;
  pane.pause_title = localize(w, "Pause");
  if (on) {
    pane.pause = memory_pause_state(w, prefs.memory_paused_until, app.clock->now(), date_time_text_closure(app));
  }
  pane.memory = localize(w, "Memory");
  if (on) pane.rebuild = localize(w, "Rebuild");
  pane.forget = localize(w, "Forget Everything…");
  pane.confirm = {localize(w, "Forget everything Yolt remembers?"),
                  localize(w, "The index of your calls goes, and memory turns off. The notes stay."),
                  localize(w, "Forget Everything"), localize(w, "Cancel")};
  pane.footer = localize(w,
                         "Calls taken while paused stay out of memory. Leave one call out from its notes; delete a "
                         "call to forget it. Copies in old backups stay until those backups go.");
  pane.voices.title = localize(w, "Voices Yolt knows");
  if (!has_people) pane.voices.text = localize(w, "Name a voice in your notes, and Yolt knows it next time.");
  pane.voices.show = localize(w, "Show People…");
  pane.voices.people = has_people;
  pane.calendar_ics = {localize(w, "Calendar"), localize(w, "Your calendar (if you like)"), localize(w, "Brief"),
                       prefs.calendar_ics_url.value_or("")};
  pane.hour12 = !app.clock24;
  return pane;
}

// Reads an object whose "change" member names the variant, with further members as that variant
// needs. {"change":"pause","pause":"hour"} finds index 1 in kChangeTags, so case 1 reads "pause",
// finds index 0 in kPauseChoices and returns a Pause. Members that the variant does not use are
// ignored.
json::Result<MemoryChange> read_memory_change(const json::Value& value) {
  if (!value.is_object()) {
    return std::unexpected(json::value_reader(value)->invalid_type("internally tagged enum MemoryChange"));
  }
  const auto tag = value.find("change");
  if (tag == value.end()) return std::unexpected(json::Error{"missing field `change`"});
  if (!tag->is_string()) return std::unexpected(json::value_reader(*tag)->invalid_type("variant identifier"));
  auto tag_reader = json::value_reader(*tag);
  const auto which = json::read_variant(*tag_reader, "MemoryChange", kChangeTags);
  if (!which) return std::unexpected(which.error());

  // Reports a missing member by its name and leaves the type check to the caller. Its result is
  // unwrapped twice there, once for the Result and once for the pointer.
  const auto field = [&](std::string_view key) -> json::Result<std::unique_ptr<json::Reader>> {
    const auto found = value.find(key);
    if (found == value.end()) return std::unexpected(json::Error{"missing field `" + std::string(key) + "`"});
    return json::value_reader(*found);
  };
  switch (*which) {
    case 0: {
      auto reader = field("on");
      if (!reader) return std::unexpected(reader.error());
      auto on = json::read_bool(**reader);
      if (!on) return std::unexpected(on.error());
      return MemoryChange{MemoryChange::On{*on}};
    }
    case 1: {
      auto reader = field("pause");
      if (!reader) return std::unexpected(reader.error());
      auto choice = json::read_variant(**reader, "PauseChoice", kPauseChoices);
      if (!choice) return std::unexpected(choice.error());
      return MemoryChange{MemoryChange::Pause{static_cast<PauseChoice>(*choice)}};
    }
    case 2: return MemoryChange{MemoryChange::Resume{}};
    case 3: return MemoryChange{MemoryChange::Rebuild{}};
    default: return MemoryChange{MemoryChange::ForgetEverything{}};
  }
}

namespace {

// The earliest instant whose local time is hour:00:00 of the given date, or
// none when the clocks skip it. Tries every offset the zone uses within a
// day and a half of the naive instant, so that a transition on that date is
// seen whichever way it goes.
std::optional<std::int64_t> earliest_local_instant(const platform::LocalTime& date, std::uint32_t hour) {
  // The wanted wall time counted as if it were UTC. The true instant is this value minus the
  // zone's offset, which is what the loop looks for.
  const std::int64_t naive = days_from_civil(date.year, date.month, date.day) * 86400 + hour * 3600;
  std::optional<std::int64_t> earliest;
  std::optional<std::int64_t> last_offset;
  for (int k = -36; k <= 36; ++k) {
    const std::int64_t probe = naive + k * 3600;
    const auto local = platform::local_time(probe);
    if (!local) continue;
    // The local reading of the probe, again counted as if it were UTC, so that its distance from
    // the probe is the offset in force at that moment.
    const std::int64_t wall = days_from_civil(local->year, local->month, local->day) * 86400 + local->hour * 3600 +
                              local->minute * 60 + local->second;
    const std::int64_t offset = wall - probe;
    // Neighbouring probes mostly share an offset; skipping repeats saves work and does not change
    // the result.
    if (offset == last_offset) continue;
    last_offset = offset;
    // With an offset of -5 hours, local midnight lies 18,000 seconds after the naive instant.
    const std::int64_t candidate = naive - offset;
    const auto there = platform::local_time(candidate);
    // Converting back proves that the wall time exists. If clocks jump from 00:00 to 01:00 as the
    // offset goes from -4 to -3 hours, the candidate for -4 reads 01:00 and the one for -3 reads
    // 23:00 on the day before, so midnight has no instant.
    if (!there || there->year != date.year || there->month != date.month || there->day != date.day ||
        there->hour != hour || there->minute != 0 || there->second != 0) {
      continue;
    }
    // A repeated wall time gives two valid candidates. If clocks fall back from 01:00 to 00:00 as
    // the offset goes from -4 to -5 hours, midnight occurs at naive + 14,400 and naive + 18,000,
    // and the first is kept.
    if (!earliest || candidate < *earliest) earliest = candidate;
  }
  return earliest;
}

// The first instant of a local date: the earliest midnight, else 01:00,
// 02:00 or 03:00 when the clocks skip it; none when all four are skipped.
std::optional<std::int64_t> start_of_local_date(const platform::LocalTime& date) {
  for (std::uint32_t hour = 0; hour < 4; ++hour) {
    if (const auto at = earliest_local_instant(date, hour)) return at;
  }
  return std::nullopt;
}

// The local date after `date`, by the calendar rather than by adding a day
// of seconds, which lands on the wrong date around a 23- or 25-hour day.
platform::LocalTime next_local_date(const platform::LocalTime& date) {
  const std::uint32_t month_days = days_in_month(date.year, date.month);
  // Just the year, month and day are filled in, the fields that earliest_local_instant reads from
  // a date.
  platform::LocalTime next;
  next.year = date.year;
  next.month = date.month;
  next.day = date.day + 1;
  if (next.day > month_days) {
    next.day = 1;
    // 12 % 12 + 1 is 1, so 31 December moves to January and the next line raises the year; 31
    // January gives 1 % 12 + 1 = 2.
    next.month = date.month % 12 + 1;
    if (next.month == 1) ++next.year;
  }
  return next;
}

// Guards the casts to a 64-bit integer below, which are undefined for NaN and for values out of
// range. Up to 1e15 a double also holds whole seconds exactly.
bool representable(double at) { return std::isfinite(at) && std::abs(at) <= 1e15; }

}  // namespace

// Where the calendar gives no answer, the result is 24 hours from now, so a pause until tomorrow
// still gets an end.
double tomorrow_start(double now) {
  const double fallback = now + kDay;
  if (!representable(now)) return fallback;
  // floor rounds down before 1970 too, where a plain cast would round towards zero: -0.5 belongs
  // to second -1.
  const auto today = platform::local_time(static_cast<std::int64_t>(std::floor(now)));
  if (!today) return fallback;
  if (const auto at = start_of_local_date(next_local_date(*today))) return static_cast<double>(*at);
  return fallback;
}

// Shares its steps with tomorrow_start but looks up the date of `at` itself. When no start can be
// found, `at` comes back unchanged.
double local_day_start(double at) {
  if (!representable(at)) return at;
  const auto today = platform::local_time(static_cast<std::int64_t>(std::floor(at)));
  if (!today) return at;
  if (const auto start = start_of_local_date(*today)) return static_cast<double>(*start);
  return at;
}

double pause_end(PauseChoice choice, double now) {
  switch (choice) {
    case PauseChoice::hour: return now + 3600.0;
    case PauseChoice::tomorrow: return tomorrow_start(now);
    case PauseChoice::resume: break;
  }
  // An open pause is stored as a far end and not as a missing one, because memory_pause_state
  // reads a missing end as not paused.
  return pause_until_resumed;
}

namespace {

Outcome<void> saved(const platform::Path& home, const Prefs& prefs, const Clock& clock) {
  if (auto done = save_prefs(home, prefs, clock); !done) return std::unexpected(done.error().display());
  return {};
}

Outcome<void> synced(const platform::Path& home, bool memory, const Clock& clock) {
  if (auto done = agents::sync_agents_memory_flag(home, memory, clock); !done) {
    return std::unexpected(done.error().display());
  }
  return {};
}

}  // namespace

// The returned flag means "start a rebuild", not "something changed": pausing and resuming succeed
// with false. Apply holds references to the arguments, which is fine because the visit ends within
// this call.
Outcome<bool> apply_memory_change(const platform::Path& home, const MemoryChange& change, const Clock& clock) {
  struct Apply {
    const platform::Path& home;
    const Clock& clock;

    Outcome<bool> operator()(const MemoryChange::On& c) const {
      Prefs prefs = load_prefs(home);
      prefs.memory = c.on;
      // The preference is stored before the agents' flag is set, so a failed save returns with
      // that flag untouched.
      if (auto s = saved(home, prefs, clock); !s) return std::unexpected(s.error());
      if (auto s = synced(home, c.on, clock); !s) return std::unexpected(s.error());
      return c.on;
    }
    Outcome<bool> operator()(const MemoryChange::Pause& c) const {
      // The end is fixed at this moment and stored as an instant; the index and the on/off
      // preference are left as they are.
      const double until = pause_end(c.pause, clock.now());
      Prefs prefs = load_prefs(home);
      prefs.memory_paused_until = until;
      if (auto s = saved(home, prefs, clock); !s) return std::unexpected(s.error());
      return false;
    }
    Outcome<bool> operator()(const MemoryChange::Resume&) const {
      Prefs prefs = load_prefs(home);
      prefs.memory_paused_until.reset();
      if (auto s = saved(home, prefs, clock); !s) return std::unexpected(s.error());
      return false;
    }
    Outcome<bool> operator()(const MemoryChange::Rebuild&) const {
      // The old index goes even when memory is off; the flag then stays false, so no new one is
      // built.
      delete_memory_index(home);
      return load_prefs(home).memory != false;
    }
    Outcome<bool> operator()(const MemoryChange::ForgetEverything&) const {
      (void)remove_memory_folder(home);
      Prefs prefs = load_prefs(home);
      // Forgetting also turns memory off, and the false returned below keeps the caller from
      // starting a new index out of the notes that remain.
      prefs.memory = false;
      if (auto s = saved(home, prefs, clock); !s) return std::unexpected(s.error());
      if (auto s = synced(home, false, clock); !s) return std::unexpected(s.error());
      write_log_event(clock, home, "memory", {LogField("forgot", "everything")});
      return false;
    }
  };
  return std::visit(Apply{home, clock}, change.change);
}

}  // namespace yolt::window
