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

#include "yolt/foundation/clock.hpp"
#include "yolt/platform/tray_host.hpp"
#include "yolt/platform/user_folders.hpp"
#include "yolt/webview/app.hpp"
#include "yolt/webview/headless.hpp"
#include "yolt/platform/shell.hpp"
#include "yolt/window/startup/login_item.hpp"
#include "yolt/window/startup/services.hpp"
#include "yolt/window/startup/startup.hpp"
#include "yolt/window/commands/dispatch.hpp"

namespace {

using namespace yolt;

int usage(const char* why) {
  std::fprintf(stderr, "yolt-invoke: %s\n", why);
  std::fputs("usage: yolt-invoke [--window LABEL] [--language CODE] [--clock 12|24] COMMAND [ARGUMENTS]\n", stderr);
  return 2;
}

struct Options {
  std::string window = "main";
  std::string language = "en";  // not the system's: answers that do not change with the machine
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

}  // namespace

int main(int argc, char** argv) {
  std::string why;
  const auto options = parse(argc, argv, why);
  if (!options) return usage(why.c_str());
  const platform::Environment& env = platform::process_environment();
  const auto home = env.get("YOLT_HOME");
  if (!home || home->empty()) return usage("YOLT_HOME names no data home");

  // The app state and the shell's services as the window program makes them.
  std::vector<std::string> state_args = {"yolt-invoke", "--language", options->language};
  if (options->clock) {
    state_args.push_back("--clock");
    state_args.push_back(*options->clock);
  }
  auto state = std::make_shared<const window::Yolt>(
      window::build_app_state(platform::Path(*home), state_args, env, make_system_clock()));
  auto services = std::make_shared<window::ShellServices>();
  services->runtime = std::make_shared<platform::Runtime>();
  services->desktop = std::make_shared<platform::XdgDesktop>(env);
  auto session = platform::user_runtime_folder(env);
  services->tray = std::make_shared<platform::SessionMessageWindows>(session ? *session : platform::Path());
  services->login_item = window::login_item_path(env);
  // Where share_file writes; not emptied, since a running program may be
  // sharing from it.
  services->share_folder = window::share_folder(env);
  auto commands = std::make_shared<const window::CommandEnv>(window::system_command_env(env));

  webview::Context context{{}};
  webview::AppConfig config;
  config.handler = window::invoke_handler(commands);
  config.exit_when_last_window_closes = false;
  auto backend = std::make_unique<webview::HeadlessBackend>();
  webview::HeadlessBackend& page = *backend;
  webview::App app(std::move(backend), context, std::move(config));
  app.handle().manage<window::Yolt>(state);
  app.handle().manage<window::ShellServices>(services);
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
