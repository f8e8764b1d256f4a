// yolt-invoke [--window LABEL] [--language CODE] [--clock 12|24] COMMAND [ARGUMENTS]
//
// Builds the app state over YOLT_HOME, sends COMMAND with ARGUMENTS (a JSON
// object, {} when left out) from the page of window LABEL ("main" when left
// out) through the headless framework, and prints the answer: on success
// the JSON text on standard output; on failure the error text on standard
// error and exit code 1. Exit code 2: the tool was used wrongly.

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "chimes/player.hpp"
#include "qev/words/clock.hpp"
#include "yolt/core/clock.hpp"
#include "yolt/core/telemetry/client.hpp"
#include "yolt/core/telemetry/telemetry.hpp"
#include "yolt/platform/registry.hpp"
#include "yolt/platform/runtime.hpp"
#include "yolt/platform/tray_host.hpp"
#include "yolt/platform/user_folders.hpp"
#include "yolt/webview/app.hpp"
#include "yolt/webview/headless.hpp"
#include "yolt/window/windows_dispatch.hpp"

namespace {

using namespace yolt;

int usage(const char* why) {
  std::fprintf(stderr, "yolt-invoke: %s\n", why);
  std::fputs("usage: yolt-invoke [--window LABEL] [--language CODE] [--clock 12|24] COMMAND [ARGUMENTS]\n", stderr);
  return 2;
}

struct Options {
  std::string window = "main";
  std::string language = "en";
  std::optional<std::string> clock;
  std::string command;
  json::Value args = json::Value::object();
};

std::optional<Options> parse(int argc, char** argv, std::string& why) {
  Options options;
  std::vector<std::string> rest;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= argc) return false;
      into = argv[++i];
      return true;
    };
    if (arg == "--window" || arg == "--language") {
      if (!value(arg == "--window" ? options.window : options.language)) {
        why = arg + " needs a value";
        return std::nullopt;
      }
    } else if (arg == "--clock") {
      std::string clock;
      if (!value(clock)) {
        why = "--clock needs a value";
        return std::nullopt;
      }
      options.clock = clock;
    } else {
      rest.push_back(arg);
    }
  }
  if (rest.empty() || rest.size() > 2) {
    why = "give a command and at most one arguments object";
    return std::nullopt;
  }
  options.command = rest[0];
  if (rest.size() == 2) {
    auto args = json::parse_value(rest[1]);
    if (!args) {
      why = "the arguments are no JSON: " + args.error().message;
      return std::nullopt;
    }
    options.args = std::move(*args);
  }
  return options;
}

// The app state as the window program builds it over a developer's data home.
std::shared_ptr<const window::Yolt> app_state(const platform::Path& home, const Options& options,
                                              const platform::Environment& env, const platform::Registry& registry) {
  window::Yolt state;
  state.home = home;
  state.words = qev::words::load_strings("yolt", options.language);
  state.clock = make_system_clock();
  state.clock24 = options.clock ? *options.clock != "12" : qev::words::uses_24_hour_clock();
  auto telemetry = std::make_shared<telemetry::Telemetry>();
  telemetry->identity = telemetry::new_diagnostics_identity(home, std::string(window::program_version), true, registry);
  telemetry->client = telemetry::new_diagnostics_client(telemetry->identity, std::nullopt, env, state.clock);
  telemetry->clock = state.clock;
  state.diagnostics = std::move(telemetry);
  return std::make_shared<const window::Yolt>(std::move(state));
}

}  // namespace

int main(int argc, char** argv) {
  std::string why;
  const auto options = parse(argc, argv, why);
  if (!options) return usage(why.c_str());
  const platform::Environment& env = platform::process_environment();
  const auto home = env.get("YOLT_HOME");
  if (!home || home->empty()) return usage("YOLT_HOME names no data home");

  platform::FileRegistry registry = platform::FileRegistry::for_user(env);
  std::optional<platform::SessionMessageWindows> tray;
  if (auto session = platform::user_runtime_folder(env)) tray.emplace(*session);
  platform::Runtime runtime;
  auto commands = std::make_shared<window::CommandEnv>();
  commands->registry = &registry;
  commands->message_windows = tray ? &*tray : nullptr;
  commands->runtime = &runtime;
  commands->play_chime = [&env](chimes::ChimeKind kind) { chimes::play_sound(env, false, kind); };

  webview::Context context{{}};
  webview::AppConfig config;
  config.handler = window::invoke_handler(commands);
  config.exit_when_last_window_closes = false;
  auto backend = std::make_unique<webview::HeadlessBackend>();
  webview::HeadlessBackend& page = *backend;
  webview::App app(std::move(backend), context, std::move(config));
  app.handle().manage<window::Yolt>(app_state(platform::Path(*home), *options, env, registry));
  std::thread loop([&app] { app.run(); });
  page.wait_running();

  int code = 0;
  webview::WindowOptions window;
  window.label = options->window;
  window.page = "settings.html";
  if (auto built = app.handle().build_window(window); !built) {
    std::fprintf(stderr, "%s\n", built.error().message.c_str());
    code = 1;
  } else {
    const auto answer = page.invoke(options->window, options->command, options->args);
    if (answer.ok) {
      std::printf("%s\n", answer.json.c_str());
    } else {
      const json::Value error = answer.value();
      const std::string text = error.is_string() ? error.get<std::string>() : answer.json;
      std::fprintf(stderr, "%s\n", text.c_str());
      code = 1;
    }
  }
  app.handle().exit(0);
  loop.join();
  return code;
}
