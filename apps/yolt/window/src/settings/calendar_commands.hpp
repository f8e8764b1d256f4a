#pragma once
// The wrappers of the memory pane's calendar commands: storing the calendar
// source, and the briefs of the meetings about to start.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "yolt/foundation/clock.hpp"
#include "yolt/platform/files.hpp"
#include "yolt/window/commands/models_shapes.hpp"
#include "yolt/window/commands/dispatch.hpp"

namespace yolt::window {

void set_calendar_ics_command(webview::InvokeRequest request, const CommandEnv& env);
void upcoming_briefs_command(webview::InvokeRequest request, const CommandEnv& env);

// Stores the source trimmed as the calendar (a blank one clears it) and
// answers what is stored; the failure is the operating system's message.
Outcome<std::optional<std::string>> set_calendar_source(const platform::Path& home, std::string_view source,
                                                        const Clock& clock);

// The horizon asked for, in minutes bounded to 5..1440 (60 when none), as seconds.
std::int64_t briefs_horizon_seconds(std::optional<std::uint64_t> minutes);

// The briefs as their JSON array: `[]` for no calendar source, one that
// can't be read (`read_calendar` gives none) and no event in the window.
std::string upcoming_briefs_answer(const platform::Path& home, double now, std::optional<std::uint64_t> minutes,
                                   const CalendarReader& read_calendar);

}  // namespace yolt::window
