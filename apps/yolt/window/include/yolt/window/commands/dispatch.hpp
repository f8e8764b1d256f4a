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
#include "depotrix/hardware_probe.hpp"
#include "yolt/platform/files.hpp"
#include "yolt/platform/registry.hpp"
#include "yolt/platform/system.hpp"
#include "yolt/webview/app.hpp"
#include "yolt/webview/invoke.hpp"
#include "yolt/window/startup/app_state.hpp"
#include "yolt/window/commands/command_worker.hpp"
#include "yolt/window/settings/settings_general.hpp"
#include "yolt/window/commands/command_table.hpp"

namespace yolt::window {

// The text of a calendar source (a file path or a web address), or none.
using CalendarReader = std::function<std::optional<std::string>(std::string_view source)>;

// What a command reaches beyond its request. The request carries the app
// handle: the state store with the app state `Yolt` and the shell's
// services (`ShellServices`: the runtime, the engine, the tray host, the
// login item), the windows and the clipboard. Made once at start-up; tests
// give their own.
struct CommandEnv {
  // Where the Windows version facts of the diagnostic report are read.
  std::shared_ptr<const platform::Registry> registry;
  // Queues a chime for the chime thread; the voice flag is false.
  std::function<void(chimes::ChimeKind)> play_chime;
  // This program's executable: the notice files lie beside it.
  std::optional<platform::Path> program_path;
  // Starts the memory index's rebuild for the data home, holding the app
  // state's `index_build` while it runs, and does not wait for it; none
  // starts nothing.
  std::function<void(platform::Path home, std::shared_ptr<const Clock> clock, std::shared_ptr<std::mutex> build)>
      start_memory_rebuild;
  // This computer's name (`device_name`); none: the fallback name.
  std::function<std::string()> device_name;
  // The text of a calendar source, a file or a web address (fetched by
  // curl on the process's PATH); none when it can't be had or is not set.
  CalendarReader read_calendar;
  // The notes models: this computer's memory budget, measured once per
  // process (none: unknown), and the model store's home for a data home
  // (none: `Depotrix` in the data home, never the shared store).
  std::function<depotrix::MemoryBudget()> memory_budget;
  std::function<platform::Path(const platform::Path& home)> model_store_home;
  // Runs the worker commands (`CommandKind::worker`) off the user-interface
  // thread; none: they run where they arrive, like sync commands. Last, so
  // that it goes first: its jobs use the members above.
  std::shared_ptr<CommandWorker> worker;
};

// The process's own: the user's registry, the chime player over `env`, this
// executable, the computer's name from `env`. `env` must outlive it.
CommandEnv system_command_env(const platform::Environment& env);

// True when the name is a command: the request was handed to its wrapper
// (a sync command has answered by now; a worker command is queued). False:
// the request is dropped unanswered and the framework answers with its
// not-found error. An arguments object beyond the limits is answered with
// the argument error here; a wrapper that throws still answers, since its
// resolver rejects when it goes, and the exception is written to the data
// home's log ("command failed").
bool invoke_dispatch(webview::InvokeRequest request, const CommandEnv& env);

// The framework's hook over `invoke_dispatch`.
webview::InvokeHandler invoke_handler(std::shared_ptr<const CommandEnv> env);

// Date texts in the app state's language (rounded down to whole seconds, in
// local time; empty for a date that can't be shown), for the builders that
// write dates without knowing the app state.
using DateText = std::function<std::string(double seconds)>;
// The language's date prefix and its 12- or 24-hour time.
DateText date_time_text_closure(const Yolt& app);
// The language's short day and month ("Mar 5").
DateText short_date_text_closure(const Yolt& app);

}  // namespace yolt::window
