#pragma once
// An Xvfb server for the tests that need a real (virtual) screen.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "yolt/platform/files.hpp"
#include "yolt/platform/process.hpp"

namespace yolt::platform {

// Polls `ready` until it holds or `limit` has passed. Waiting, not timing:
// a slow machine only takes longer.
inline bool eventually(const std::function<bool()>& ready, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

// Whether a live server holds the display. A server that was killed leaves
// its lock file behind; Xvfb takes such a display over itself, so only a
// lock naming a running process counts.
// The process named by the display's lock file; empty when there is none.
inline std::string display_lock_holder(int display) {
  const auto lock = read_whole_file("/tmp/.X" + std::to_string(display) + "-lock");
  if (!lock) return {};
  const auto digits = lock->find_first_of("0123456789");
  if (digits == std::string::npos) return {};
  return lock->substr(digits, lock->find_first_not_of("0123456789", digits) - digits);
}

inline bool display_in_use(int display) {
  if (!path_exists("/tmp/.X" + std::to_string(display) + "-lock")) {
    return path_exists("/tmp/.X11-unix/X" + std::to_string(display));
  }
  const std::string pid = display_lock_holder(display);
  return pid.empty() || path_exists("/proc/" + pid);
}

// An Xvfb server on a display nobody uses, for the life of the object.
class VirtualScreen {
 public:
  // None when Xvfb cannot be started.
  static std::optional<VirtualScreen> start() {
    using namespace std::chrono_literals;
    for (int display = 90; display < 200; ++display) {
      const Path socket = "/tmp/.X11-unix/X" + std::to_string(display);
      if (display_in_use(display)) continue;
      Command command;
      command.program = "Xvfb";
      // Without -noreset the server resets when its last client leaves and
      // refuses connections meanwhile: a program started just then could
      // not open the display.
      command.args = {":" + std::to_string(display), "-noreset", "-screen", "0", "1280x960x24", "-nolisten", "tcp"};
      command.env = {{"PATH", "/usr/bin:/bin"}};
      command.output = command.error = Stdio::null;
      auto server = start_process(command);
      if (!server) return std::nullopt;  // not installed
      bool ended = false;
      const bool up = eventually(
          [&] {
            if (auto status = server->try_wait(); status && *status) ended = true;
            // Up once the socket is there and the lock is ours: a server
            // started beside ours for the same display makes one of them quit.
            return ended || (path_exists(socket) && display_lock_holder(display) == std::to_string(server->id()));
          },
          30s);
      if (up && !ended) return VirtualScreen(std::move(*server), display);
      // Another server took the display meanwhile: try the next one.
    }
    return std::nullopt;
  }

  std::string name() const { return ":" + std::to_string(display_); }

 private:
  VirtualScreen(Child server, int display) : server_(std::move(server)), display_(display) {}
  Child server_;
  int display_;
};

}  // namespace yolt::platform
