/*
 * Takes the process from its command line to a running event loop. window_main settles the data
 * folder, ends a smoke run early, and otherwise lets a named mutex decide whether this is the
 * first instance. A later instance writes its window request to a file in the data folder, signals
 * the first one's event and returns 0. The first instance builds one shared state from arguments
 * and environment, creates the webview context on a thread with a larger stack, then gives state,
 * services and setup to the app and runs it.
 */
#include "yolt/window/startup/startup.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>

#include "startup/diagnostics_step.hpp"
#include "qev/words/clock.hpp"
#include "qev/words/locale.hpp"
#include "qev/words/words.hpp"
#include "yolt/platform/registry.hpp"
#include "yolt/platform/thread.hpp"
#include "yolt/platform/user_folders.hpp"
#include "yolt/platform/utf8.hpp"
#include "yolt/webview/gtk.hpp"
#include "yolt/window/startup/login_item.hpp"
#include "yolt/window/startup/page_files.hpp"
#include "yolt/window/startup/routing.hpp"
#include "yolt/window/startup/self_test.hpp"
#include "yolt/window/startup/services.hpp"

namespace yolt::window {
namespace {

// The process-wide async runtime. It is never destroyed before the process
// ends, so that no worker can be left holding the last reference to it.
platform::Runtime& process_runtime() {
  static platform::Runtime runtime;
  return runtime;
}

}  // namespace

// An unset, an empty and an invalid UTF-8 variable all count as absent, so callers can chain
// fallbacks without checking the text again.
std::optional<std::string> usable_variable(const platform::Environment& env, std::string_view name) {
  auto value = env.get(name);
  if (!value || value->empty() || !platform::is_valid_utf8(*value)) return std::nullopt;
  return value;
}

std::string instance_mutex_name() { return fmt::format("Local\\{}", application_identifier); }
std::string open_event_name() { return fmt::format("{}.open", instance_mutex_name()); }

// Home falls back from HOME to USERPROFILE to the current directory. With HOME=/home/u and no
// LOCALAPPDATA, the name "Yolt" gives /home/u/AppData/Local/Yolt, with the logs in its Logs
// subfolder.
AppDirs default_data_home(std::string_view name, const platform::Environment& env) {
  const Path home = usable_variable(env, "HOME").value_or(usable_variable(env, "USERPROFILE").value_or("."));
  const auto local_app_data = usable_variable(env, "LOCALAPPDATA");
  const Path local = local_app_data ? Path(*local_app_data) : home / "AppData" / "Local";
  const Path data = local / std::string(name);
  return {data, data / "Logs"};
}

Path data_home(const platform::Environment& env) {
  // YOLT_HOME is taken as the system gives it: a path, no Unicode check.
  if (auto home = env.get("YOLT_HOME"); home && !home->empty()) return Path(*home);
#ifndef _WIN32
  // A usable LOCALAPPDATA skips this block even off Windows and leads to the AppData layout below.
  // Otherwise an absolute XDG_DATA_HOME comes before HOME; a relative one is ignored, as the XDG
  // base directory rules ask.
  if (!usable_variable(env, "LOCALAPPDATA")) {
    const auto xdg = usable_variable(env, "XDG_DATA_HOME");
    if (xdg && Path(*xdg).is_absolute()) return Path(*xdg) / "Yolt";
    if (auto home = usable_variable(env, "HOME")) return Path(*home) / ".local" / "share" / "Yolt";
  }
#endif
  return default_data_home("Yolt", env).data;
}

// Gives whatever follows the first occurrence of the flag, even another flag: "--theme --welcome"
// yields "--welcome" as the theme. A flag in last place has no value.
std::optional<std::string> flag_value(std::span<const std::string> args, std::string_view flag) {
  auto it = std::find(args.begin(), args.end(), flag);
  if (it == args.end() || std::next(it) == args.end()) return std::nullopt;
  return *std::next(it);
}

bool has_flag(std::span<const std::string> args, std::string_view flag) {
  return std::find(args.begin(), args.end(), flag) != args.end();
}

// --welcome wins over --notes, and --call counts only together with --notes. An empty --call value
// opens the notes without a call.
WindowRequest request_from_args(std::span<const std::string> args) {
  if (has_flag(args, "--welcome")) return WindowRequest::welcome();
  if (has_flag(args, "--notes")) {
    auto call = flag_value(args, "--call");
    if (call && !call->empty()) return WindowRequest::notes(std::move(*call));
    return WindowRequest::notes();
  }
  return WindowRequest::settings();
}

// An empty optional compares unequal to any text, so a missing flag and an unknown value both end
// at the system theme.
Theme theme_from_args(std::span<const std::string> args) {
  const auto theme = flag_value(args, "--theme");
  if (theme == "dark") return Theme::dark;
  if (theme == "light") return Theme::light;
  return Theme::system;
}

// The callback runs only when --clock is missing or is neither 12 nor 24, so an explicit choice
// does not depend on the system.
bool clock24_from_args(std::span<const std::string> args, const std::function<bool()>& system_uses_24_hour) {
  const auto clock = flag_value(args, "--clock");
  if (clock == "12") return false;
  if (clock == "24") return true;
  return system_uses_24_hour();
}

// Runs in a later instance. The file is written before the event is set, so that the process woken
// by the event can find the request. If the event cannot be opened nothing is written, and the
// exit code is 0 in either case.
int hand_over_request(const platform::NamedObjects& objects, const Path& request_file, const WindowRequest& request) {
  if (auto event = objects.open_event(open_event_name())) {
    (void)platform::write_whole_file(request_file, request_text(request));
    // Windows lets any process take the foreground here; X has no such grant.
    (void)event->set();
  }
  return 0;
}

std::optional<platform::Path> share_folder(const platform::Environment& env) {
  auto temp = platform::user_temp_folder(env);
  if (!temp) return std::nullopt;
  return *temp / "Yolt Share";
}

void remove_share_folder(const platform::Environment& env) {
  if (auto folder = share_folder(env)) (void)platform::remove_folder_tree(*folder);
}

Yolt build_app_state(const Path& home, std::span<const std::string> args, const platform::Environment& env,
                     std::shared_ptr<const Clock> clock) {
  const std::string language = flag_value(args, "--language").value_or(std::string(qev::words::detect_language(env)));
  Yolt state;
  state.home = home;
  state.words = qev::words::load_strings("yolt", language);
  state.theme = theme_from_args(args);
  state.clock24 = clock24_from_args(args, [] { return qev::words::uses_24_hour_clock(); });
  // The clock is copied here and moved on the next line; the other order would pass an empty
  // pointer to the diagnostics.
  state.diagnostics = make_diagnostics(home, args, env, clock, platform::FileRegistry::for_user(env));
  state.clock = std::move(clock);
  state.index_build = std::make_shared<std::mutex>();
  return state;
}

int window_main(std::vector<std::string> args, const platform::Environment& env, StartupHooks hooks) {
  const Path home = data_home(env);
  // Decided before the mutex is made, so a smoke run reaches neither the hand-over nor the app
  // loop below.
  if (has_flag(args, "--smoke")) return finish_self_test(self_test_report(home, args, env), stdout, stderr);

  const WindowRequest request = request_from_args(args);
  const Path request_file = home / std::string(request_file_name);

  // The mutex only marks the first instance; it is held, never waited on,
  // until the process ends. A mutex that cannot be made at all leaves this
  // process the first instance.
  auto objects = platform::NamedObjects::for_session(env);
  // Lives at function scope so that it is held until app.run() has returned; dropped earlier, it
  // would let a second start take itself for the first.
  std::optional<platform::NamedMutex> instance;
  if (objects) {
    if (auto mutex = objects->create_mutex(instance_mutex_name())) {
      if (mutex->already_exists()) return hand_over_request(*objects, request_file, request);
      instance.emplace(std::move(*mutex));
    }
  }
  // Shared because the setup callback keeps a copy. It stays null when the event cannot be made,
  // and startup goes on without it.
  std::shared_ptr<platform::NamedEvent> event;
  if (objects) {
    if (auto made = objects->create_event(open_event_name())) {
      event = std::make_shared<platform::NamedEvent>(std::move(*made));
    }
  }
  // A start that handed its request over has already returned, so it does not remove the folder
  // under the running instance.
  remove_share_folder(env);

  auto state = std::make_shared<const Yolt>(build_app_state(home, args, env, make_system_clock()));
  count_app_opened(state->diagnostics);

  // The thread fills this through a reference, and it is read only after join(), so no lock is
  // needed. It stays empty if the thread ran without producing a context.
  std::optional<webview::Context> context;
  auto context_thread =
      platform::Thread::start("yolt-context", platform::eight_mib_stack, [&context] { context.emplace(page_files()); });
  if (!context_thread) {
    std::fputs("unable to create thread with 8MiB stack\n", stderr);
    return 101;
  }
  context_thread->join();
  if (!context) {
    std::fputs("the generated context failed during creation\n", stderr);
    return 101;
  }

  webview::GtkOptions gtk;
  if (auto trace = usable_variable(env, "YOLT_WEBVIEW_TRACE")) gtk.trace_file = Path(*trace);
  auto backend = webview::make_gtk_backend(gtk);
  if (!backend) {
    std::fprintf(stderr, "the settings window runs: %s\n", backend.error().message.c_str());
    return 101;
  }

  auto services = std::make_shared<ShellServices>();
  // The aliasing constructor with an empty owner gives a pointer that counts no references and
  // deletes nothing, which the static runtime needs.
  services->runtime = std::shared_ptr<platform::Runtime>(std::shared_ptr<void>(), &process_runtime());
  services->desktop = std::make_shared<platform::XdgDesktop>(env);
  auto session = platform::user_runtime_folder(env);
  services->tray = std::make_shared<platform::SessionMessageWindows>(session ? *session : Path());
  services->login_item = login_item_path(env);
  services->measurement = platform::locale_measurement_system(env);
  services->share_folder = share_folder(env);

  webview::AppConfig config;
  config.handler = std::move(hooks.handler);
  config.on_run_event = std::move(hooks.on_run_event);
  // The inputs are captured by value, since the callback is moved into the app's configuration.
  config.setup = [inputs = SetupInputs{request_file, event, request}](const webview::AppHandle& app) {
    // Without its threads no window would ever open: end as when the
    // context's thread is refused.
    if (auto set_up = setup_app(app, inputs); !set_up) {
      std::fprintf(stderr, "unable to create thread: %s\n", set_up.error().display().c_str());
      // Queued, so that it runs inside the loop, which ending needs.
      (void)app.run_on_ui_thread([app] { app.exit(101); });
    }
  };
  webview::App app(std::move(*backend), *context, std::move(config));
  (void)app.handle().manage(state);
  (void)app.handle().manage(std::shared_ptr<const ShellServices>(std::move(services)));
  return app.run();
}

}  // namespace yolt::window
