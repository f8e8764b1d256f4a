#include "settings/calendar_commands.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "yolt/core/calendar/answer.hpp"
#include "yolt/core/calendar/briefs.hpp"
#include "yolt/core/calendar/feed.hpp"
#include "yolt/core/record/meeting_store.hpp"
#include "yolt/core/memory/people.hpp"
#include "yolt/core/prefs/prefs.hpp"
#include "yolt/foundation/text.hpp"
#include "yolt/window/commands/arguments.hpp"

#include "commands/command_helpers.hpp"

namespace yolt::window {
namespace {

// The history a brief looks at: the newest calls.
constexpr std::size_t kBriefCalls = 40;
constexpr std::uint64_t kHorizonMinMinutes = 5;
constexpr std::uint64_t kHorizonMaxMinutes = 1440;
constexpr std::uint64_t kHorizonDefaultMinutes = 60;

}  // namespace

Outcome<std::optional<std::string>> set_calendar_source(const platform::Path& home, std::string_view source,
                                                        const Clock& clock) {
  const std::string_view trimmed = trim_white_space_keeping_zwsp(source);
  Prefs prefs = load_prefs(home);
  prefs.calendar_ics_url = trimmed.empty() ? std::nullopt : std::optional<std::string>(trimmed);
  if (auto saved = save_prefs(home, prefs, clock); !saved) return std::unexpected(saved.error().display());
  return prefs.calendar_ics_url;
}

std::int64_t briefs_horizon_seconds(std::optional<std::uint64_t> minutes) {
  const std::uint64_t bounded =
      minutes ? std::clamp(*minutes, kHorizonMinMinutes, kHorizonMaxMinutes) : kHorizonDefaultMinutes;
  return static_cast<std::int64_t>(bounded) * 60;
}

std::string upcoming_briefs_answer(const platform::Path& home, double now, std::optional<std::uint64_t> minutes,
                                   const CalendarReader& read_calendar) {
  const Prefs prefs = load_prefs(home);
  if (!prefs.calendar_ics_url) return "[]";
  const std::string_view source = trim_white_space_keeping_zwsp(*prefs.calendar_ics_url);
  // A NUL would cut the path or the address short: it names nothing.
  if (source.empty() || source.find('\0') != std::string_view::npos || !read_calendar) return "[]";
  const auto text = read_calendar(source);
  if (!text) return "[]";
  const auto events = parse_ics(*text);
  // Without events there is nothing to brief, so no call need be read.
  if (events.empty()) return "[]";
  const auto people = load_people(home);
  // Only the people and the notes of the calls count: their transcripts are
  // not built.
  auto calls = list_meetings_without_turns(home);
  // A call the user left out of memory is in no brief, nor in its history.
  std::erase_if(calls, [](const Meeting& call) { return call.left_out.value_or(false); });
  if (calls.size() > kBriefCalls) calls.resize(kBriefCalls);
  return briefs_json(build_upcoming_briefs(events, people, calls, now, briefs_horizon_seconds(minutes)));
}

void set_calendar_ics_command(webview::InvokeRequest request, const CommandEnv&) {
  const auto app = take_app(request);
  if (!app) return;
  auto source = Arguments(request).name_text("source");
  if (!take_argument(request, source)) return;
  reply_optional_text(request.resolver, set_calendar_source(app->home, *source, *app->clock));
}

void upcoming_briefs_command(webview::InvokeRequest request, const CommandEnv& env) {
  const auto app = take_app(request);
  if (!app) return;
  auto minutes = Arguments(request).optional_count("horizonMinutes");
  if (!take_argument(request, minutes)) return;
  request.resolver.resolve_json(upcoming_briefs_answer(app->home, app->clock->now(), *minutes, env.read_calendar));
}

}  // namespace yolt::window
