#pragma once
// The single entry of every page command: matches the name exactly against
// the command table and hands the request to that command's wrapper, which
// takes the app state, reads the named arguments, runs the handler and
// answers through the request's resolver exactly once.

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chimes/chimes.hpp"
#include "yolt/platform/clipboard.hpp"
#include "yolt/platform/files.hpp"
#include "yolt/platform/registry.hpp"
#include "yolt/platform/runtime.hpp"
#include "yolt/platform/system.hpp"
#include "yolt/platform/tray_host.hpp"
#include "yolt/webview/invoke.hpp"
#include "yolt/window/app_state.hpp"
#include "yolt/window/settings_general.hpp"
#include "yolt/window/windows_table.hpp"

namespace yolt::window {

// Everything a command reaches beyond its arguments. The process fills it
// with the real services once at start-up; tests give fakes. It outlives
// every request, async tasks included.
struct CommandEnv {
  // The app state from the framework's state store; null while it holds none.
  std::function<const Yolt*()> app_state;
  platform::Registry* registry = nullptr;
  platform::Clipboard* clipboard = nullptr;
  platform::MessageWindows* message_windows = nullptr;
  PageWindows* windows = nullptr;
  platform::Runtime* runtime = nullptr;
  // Queues a chime for the chime thread; the voice flag is false.
  std::function<void(chimes::ChimeKind)> play_chime;
  // The engine's update verbs, run with the data home.
  std::function<Outcome<UpdateCheck>(const platform::Path& home)> check_update;
  std::function<bool(const platform::Path& home)> apply_update;
  // Opens the settings window or brings it forward; run on a thread of its own.
  std::function<void()> open_settings_window;
  // This program's executable, when it can be found.
  std::optional<platform::Path> program_path;
};

// A command's wrapper. It owns the request and answers it exactly once.
using CommandHandler = void (*)(webview::InvokeRequest request, const CommandEnv& env);

// The wrapper of each row of `command_table`, null where none is registered.
const std::array<CommandHandler, command_count>& command_handlers();
// The names that have a wrapper, in table order.
std::vector<std::string_view> registered_commands();

// The text a command fails with when the state store holds no app state.
inline constexpr std::string_view missing_state_text = "the app state is not available";

// True when the name is a command with a wrapper: the request was moved to
// it (a sync command has answered by now). False leaves the request with
// the caller, unanswered and unmoved, for the framework's own not-found
// answer. An arguments object beyond the limits is answered with the
// argument error here; a wrapper that throws still answers, since its
// resolver rejects when it goes.
bool invoke_dispatch(webview::InvokeRequest&& request, const CommandEnv& env);

}  // namespace yolt::window
