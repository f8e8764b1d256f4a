#pragma once
// The single entry of every page command: matches the name exactly against
// the command table and hands the request to that command's wrapper, which
// takes the app state, reads the named arguments, runs the handler and
// answers through the request's resolver exactly once.

#include <array>
#include <memory>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chimes/chimes.hpp"
#include "yolt/platform/files.hpp"
#include "yolt/platform/registry.hpp"
#include "yolt/platform/runtime.hpp"
#include "yolt/platform/system.hpp"
#include "yolt/platform/tray_host.hpp"
#include "yolt/webview/app.hpp"
#include "yolt/webview/invoke.hpp"
#include "yolt/window/app_state.hpp"
#include "yolt/window/settings_general.hpp"
#include "yolt/window/windows_table.hpp"

namespace yolt::window {

// What a command reaches beyond its request (which carries the app handle:
// the state store with the app state `Yolt`, the windows, the clipboard).
// Start-up fills it with the real services once; tests give fakes. It
// outlives every request, async tasks included.
struct CommandEnv {
  platform::Registry* registry = nullptr;
  // The engine's tray host is reached through these.
  platform::MessageWindows* message_windows = nullptr;
  platform::Runtime* runtime = nullptr;
  // Queues a chime for the chime thread; the voice flag is false.
  std::function<void(chimes::ChimeKind)> play_chime;
  // The engine's update verbs, run with the data home.
  std::function<Outcome<UpdateCheck>(const platform::Path& home)> check_update;
  std::function<bool(const platform::Path& home)> apply_update;
  // Opens the settings window or brings it forward; run on a thread of its own.
  std::function<void(const webview::AppHandle& app, const Yolt& state)> open_settings_window;
  // This program's executable, when it can be found.
  std::optional<platform::Path> program_path;
};

// A command's wrapper. It owns the request and answers it exactly once.
using CommandHandler = void (*)(webview::InvokeRequest request, const CommandEnv& env);

// The wrapper of each row of `command_table`, null where none is registered.
const std::array<CommandHandler, command_count>& command_handlers();
// The names that have a wrapper, in table order.
std::vector<std::string_view> registered_commands();

// True when the name is a command with a wrapper: the request was handed to
// it (a sync command has answered by now). False: the request is dropped
// unanswered and the framework answers with its not-found error. An
// arguments object beyond the limits is answered with the argument error
// here; a wrapper that throws still answers, since its resolver rejects
// when it goes.
bool invoke_dispatch(webview::InvokeRequest request, const CommandEnv& env);

// The framework's hook over `invoke_dispatch`.
webview::InvokeHandler invoke_handler(std::shared_ptr<const CommandEnv> env);

// The framework's run-event callback: at exit, the usage worker is stopped
// with its last batch, or, when there is none, the engine's tray host is
// told (WM_APP + 7) when it runs.
void on_run_event(const webview::AppHandle& app, webview::RunEvent event, platform::MessageWindows& windows);

// Date texts in the app state's language (rounded down to whole seconds, in
// local time; empty for a date that can't be shown), for the builders that
// write dates without knowing the app state.
using DateText = std::function<std::string(double seconds)>;
// The language's date prefix and its 12- or 24-hour time.
DateText date_time_text_closure(const Yolt& app);
// The language's short day and month ("Mar 5").
DateText short_date_text_closure(const Yolt& app);

}  // namespace yolt::window
