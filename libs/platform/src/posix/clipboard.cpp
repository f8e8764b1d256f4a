#include "yolt/platform/clipboard.hpp"

#include <chrono>

#include "yolt/platform/process.hpp"

namespace yolt::platform {

bool ToolClipboard::set_text(std::string_view text) {
  Command command;
  const auto wayland = env_.get("WAYLAND_DISPLAY");
  const auto display = env_.get("DISPLAY");
  if (wayland && !wayland->empty()) {
    command.program = "wl-copy";
    command.env.emplace_back("WAYLAND_DISPLAY", *wayland);
  } else if (display && !display->empty()) {
    command.program = "xclip";
    command.args = {"-selection", "clipboard", "-in"};
    command.env.emplace_back("DISPLAY", *display);
  } else {
    return false;
  }
  command.env.emplace_back("PATH", env_.get("PATH"));
  command.input = Stdio::pipe;
  // The tool forks a server that keeps the clipboard; it must not hold our
  // pipes, or waiting for the tool would wait for the server.
  command.output = Stdio::null;
  command.error = Stdio::null;
  auto run = run_process(command, text, std::chrono::seconds(5));
  return run && !run->timed_out && run->status.success();
}

}  // namespace yolt::platform
