#pragma once
// Start-up of the window process: the data home, the flags, single instance
// and the hand-over of a second start's request, the app state, and the
// framework's run on the main thread.

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "yolt/core/telemetry/identity.hpp"
#include "yolt/platform/files.hpp"
#include "yolt/platform/single_instance.hpp"
#include "yolt/platform/system.hpp"
#include "yolt/webview/app.hpp"
#include "yolt/window/startup/app_state.hpp"
#include "yolt/window/startup/window_request.hpp"

namespace yolt::window {

using platform::Path;

// The application identifier (a setting of the build, the diagnostics'
// desktop identifier); the single-instance names are made from it.
inline constexpr std::string_view application_identifier = telemetry::desktop_app_id;
// The file a second start leaves its request in, in the data home.
inline constexpr std::string_view request_file_name = "window-asked";
// The second start's request file is read up to this size; a larger one reads
// as empty (the settings window).
inline constexpr std::size_t request_file_limit = 4096;

// "Local\app.yolt.desktop" and "Local\app.yolt.desktop.open".
std::string instance_mutex_name();
std::string open_event_name();

// A variable's value when it is set, valid UTF-8 and not empty: the only
// kind of value the start-up rules take.
std::optional<std::string> usable_variable(const platform::Environment& env, std::string_view name);

struct AppDirs {
  Path data;  // the data folder
  Path logs;  // "Logs" inside it (not used)
};

// The Windows rule: LOCALAPPDATA, else HOME (else USERPROFILE, else ".")
// joined with AppData\Local; then the folder `name`. A variable counts only
// when it is set, valid UTF-8 and not empty.
AppDirs default_data_home(std::string_view name, const platform::Environment& env);

// YOLT_HOME when set and not empty; else the Windows rule when LOCALAPPDATA
// is set; else, on Linux, "Yolt" in $XDG_DATA_HOME (when absolute), else in
// ~/.local/share; with no home folder at all, the Windows rule.
Path data_home(const platform::Environment& env);

// The argument after the first one equal to `flag`; none when the flag is
// missing or last.
std::optional<std::string> flag_value(std::span<const std::string> args, std::string_view flag);
bool has_flag(std::span<const std::string> args, std::string_view flag);

// --welcome, else --notes (with the value of --call when not empty), else settings.
WindowRequest request_from_args(std::span<const std::string> args);
// --theme dark or light exactly; anything else follows the system.
Theme theme_from_args(std::span<const std::string> args);
// --clock 24 or 12 exactly; anything else asks `system_uses_24_hour`.
bool clock24_from_args(std::span<const std::string> args, const std::function<bool()>& system_uses_24_hour);

// The second start: with the first instance's `.open` event opened, writes
// the request text to `request_file` (a failure is ignored) and signals; with
// no event it writes nothing. Exit code 0 either way.
int hand_over_request(const platform::NamedObjects& objects, const Path& request_file, const WindowRequest& request);

// Empties the share folder "Yolt Share" of the user's temporary folder;
// every error, a missing folder among them, is ignored.
void remove_share_folder(const platform::Environment& env);
// That folder: "Yolt Share" in the user's temporary folder, or none.
std::optional<platform::Path> share_folder(const platform::Environment& env);

// The app state over a data home, from the flags: language (--language, else
// the system's), words, theme, clock and diagnostics. Counts nothing; the
// window process counts app_opened itself. The invoke tool builds its state
// the same way. `env` must outlive the state (the crash client keeps it).
Yolt build_app_state(const Path& home, std::span<const std::string> args, const platform::Environment& env,
                     std::shared_ptr<const Clock> clock);

// What the program plugs into the framework besides the app state.
struct StartupHooks {
  webview::InvokeHandler handler;  // the page commands
  std::function<void(const webview::AppHandle&, webview::RunEvent)> on_run_event;
};

// The entry of the window process: the exit code.
int window_main(std::vector<std::string> args, const platform::Environment& env, StartupHooks hooks);

}  // namespace yolt::window
