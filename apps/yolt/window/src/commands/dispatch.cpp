/*
 * Takes a page command from its name to its wrapper: finds the row, refuses arguments beyond the
 * limits, then runs the wrapper on the command worker or on the calling thread. Both ways go
 * through run_wrapper, which logs what a wrapper throws. The rest fills the environment with the
 * system's services and builds closures that turn seconds into local date text.
 */
#include "yolt/window/commands/dispatch.hpp"

#include <cmath>
#include <exception>
#include <utility>

#include "qev/words/clock.hpp"
#include "chimes/player.hpp"
#include "yolt/core/library/activity_log.hpp"
#include "yolt/core/calendar/feed.hpp"
#include "yolt/platform/local_time.hpp"
#include "yolt/platform/machine.hpp"

#include "settings/notes_commands.hpp"
#include "yolt/window/settings/devices.hpp"
#include "yolt/window/settings/notes_models.hpp"
#include "yolt/window/startup/routing.hpp"
#include "yolt/window/commands/arguments.hpp"

namespace yolt::window {
namespace {

void log_thrown(const webview::AppHandle& app, std::string_view command, std::string_view what) {
  const auto state = app.state<Yolt>();
  if (!state || !(*state)->clock) return;
  write_log_event(*(*state)->clock, (*state)->home, "command failed", {{"command", command}, {"error", what}});
}

// Runs the command's wrapper. One that throws has answered all the same: the
// request went down with its frame and the resolver rejected as it went; the
// exception is logged, and nothing escapes to the event loop or the worker.
void run_wrapper(const CommandRow& row, webview::InvokeRequest request, const CommandEnv& env) {
  // Copied before the request is moved into the wrapper, since the log still needs the app state
  // after a throw.
  const webview::AppHandle app = request.app;
  try {
    row.handler(std::move(request), env);
  } catch (const std::exception& thrown) {
    log_thrown(app, row.name, thrown.what());
  } catch (...) {
    log_thrown(app, row.name, "unknown exception");
  }
}

}  // namespace

bool invoke_dispatch(webview::InvokeRequest request, const CommandEnv& env) {
  const auto index = find_command(request.command);
  if (!index) return false;
  const CommandRow& row = command_table[*index];
  // Done before posting, so a request beyond the limits is answered at once and never waits in the
  // queue.
  if (const auto broken = argument_limits_broken(request.args)) {
    request.resolver.reject(arguments_error(row.name, *broken));
    return true;
  }
  if (env.worker && runs_on_worker(*index)) {
    // The job refers to the row and the environment without owning them, so the environment must
    // still be there when the job's turn comes.
    env.worker->post(
        [&row, request = std::move(request), &env]() mutable { run_wrapper(row, std::move(request), env); });
    return true;
  }
  run_wrapper(row, std::move(request), env);
  return true;
}

webview::InvokeHandler invoke_handler(std::shared_ptr<const CommandEnv> env) {
  return [env = std::move(env)](webview::InvokeRequest request) { return invoke_dispatch(std::move(request), *env); };
}

// The closures keep a reference to `env`, so it must outlive the result and its copies.
CommandEnv system_command_env(const platform::Environment& env) {
  CommandEnv commands;
  commands.registry = std::make_shared<const platform::FileRegistry>(platform::FileRegistry::for_user(env));
  commands.play_chime = [&env](chimes::ChimeKind kind) { chimes::play_sound(env, false, kind); };
  commands.program_path = platform::current_exe_path();
  commands.start_memory_rebuild = start_memory_rebuild_thread;
  commands.worker = std::make_shared<CommandWorker>();
  commands.device_name = [&env] { return device_name(env); };
  commands.read_calendar = [&env](std::string_view source) { return read_calendar_text(source, env); };
  commands.memory_budget = [&env] { return depotrix::probe_memory_budget(depotrix::ProbeSetup{env}); };
  commands.model_store_home = [&env](const platform::Path& home) { return model_store_home(home, env); };
  return commands;
}

namespace {

std::optional<qev::words::ClockTime> clock_time_at(double seconds) {
  // Comes before the cast, because converting a double that doesn't fit in 64 bits is undefined.
  // The bound 9.2e18 lies just inside the integer's limit of about 9.223e18.
  if (!std::isfinite(seconds) || seconds < -9.2e18 || seconds > 9.2e18) return std::nullopt;
  // Floor rounds down before 1970 too: -0.5 becomes -1, where a bare cast would give 0.
  const auto local = platform::local_time(static_cast<std::int64_t>(std::floor(seconds)));
  if (!local) return std::nullopt;
  return qev::words::ClockTime{local->weekday, local->day, local->month, local->hour, local->minute};
}

}  // namespace

DateText date_time_text_closure(const Yolt& app) {
  // Language and clock setting are taken now, so a closure must be made again after either
  // changes.
  return [language = app.words.language, clock24 = app.clock24](double seconds) -> std::string {
    const auto time = clock_time_at(seconds);
    return time ? qev::words::format_date_time(language, *time, clock24) : std::string();
  };
}

DateText short_date_text_closure(const Yolt& app) {
  return [language = app.words.language](double seconds) -> std::string {
    const auto time = clock_time_at(seconds);
    if (!time) return {};
    const auto& locale = qev::words::clock_locale(language);
    std::string out;
    qev::words::format_clock_pattern(locale, locale.short_date, *time, out);
    return out;
  };
}

}  // namespace yolt::window
