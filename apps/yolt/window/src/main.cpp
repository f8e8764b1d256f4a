/*
 * Starts the program: builds the command handler from the process environment, sets it and the
 * run-event hook, and returns window_main's result as the exit code.
 */
#include <memory>
#include <string>
#include <vector>

#include "yolt/platform/system.hpp"
#include "yolt/platform/thread.hpp"
#include "yolt/window/startup/run_event.hpp"
#include "yolt/window/startup/startup.hpp"
#include "yolt/window/commands/dispatch.hpp"

int main(int argc, char** argv) {
  // The fatal-signal handler runs on it after the main thread's stack
  // overflows.
  yolt::platform::arm_signal_stack();
  // Stops before argv[argc], the null pointer that no string can be built from.
  std::vector<std::string> args(argv, argv + argc);
  const yolt::platform::Environment& env = yolt::platform::process_environment();
  yolt::window::StartupHooks hooks;
  hooks.handler = yolt::window::invoke_handler(
      std::make_shared<const yolt::window::CommandEnv>(yolt::window::system_command_env(env)));
  hooks.on_run_event = yolt::window::on_run_event;
  return yolt::window::window_main(std::move(args), env, std::move(hooks));
}
