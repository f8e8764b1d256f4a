#include <string>
#include <vector>

#include "yolt/platform/system.hpp"
#include "yolt/webview/invoke.hpp"
#include "yolt/window/run_event.hpp"
#include "yolt/window/startup.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  yolt::window::StartupHooks hooks;
  // The page-command dispatcher goes here; until then the framework answers
  // every command with its not-found error.
  hooks.handler = [](yolt::webview::InvokeRequest) { return false; };
  hooks.on_run_event = yolt::window::on_run_event;
  return yolt::window::window_main(std::move(args), yolt::platform::process_environment(), std::move(hooks));
}
