// The real program on a real (virtual) screen: it opens the settings window,
// shows the embedded settings page in the theme it was asked for and takes
// the height the page reports.

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "yolt/core/settings_changes.hpp"
#include "yolt/core/testing/fake_clock.hpp"
#include "yolt/platform/process.hpp"
#include "yolt/platform/testing/temp_folder.hpp"

namespace yolt::window {
namespace {

using namespace std::chrono_literals;
using platform::Path;
using platform::TempFolder;

const std::vector<std::pair<std::string, std::optional<std::string>>> system_path = {{"PATH", "/usr/bin:/bin"}};

// Polls `ready` until it holds or `limit` has passed. Waiting, not timing:
// a slow machine only takes longer.
bool eventually(const std::function<bool()>& ready, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

// Whether a live server holds the display. A server that was killed leaves
// its lock file behind; Xvfb takes such a display over itself, so only a
// lock naming a running process counts.
bool display_in_use(int display) {
  const auto lock = platform::read_whole_file("/tmp/.X" + std::to_string(display) + "-lock");
  if (!lock) return platform::path_exists("/tmp/.X11-unix/X" + std::to_string(display));
  const auto digits = lock->find_first_of("0123456789");
  if (digits == std::string::npos) return true;
  const std::string pid = lock->substr(digits, lock->find_first_not_of("0123456789", digits) - digits);
  return platform::path_exists("/proc/" + pid);
}

// An Xvfb server on a display nobody uses, for the life of the object.
class VirtualScreen {
 public:
  // None when Xvfb cannot be started.
  static std::optional<VirtualScreen> start() {
    for (int display = 90; display < 200; ++display) {
      const Path socket = "/tmp/.X11-unix/X" + std::to_string(display);
      if (display_in_use(display)) continue;
      platform::Command command;
      command.program = "Xvfb";
      command.args = {":" + std::to_string(display), "-screen", "0", "1280x960x24", "-nolisten", "tcp"};
      command.env = system_path;
      command.output = command.error = platform::Stdio::null;
      auto server = platform::start_process(command);
      if (!server) return std::nullopt;  // not installed
      bool ended = false;
      const bool up = eventually(
          [&] {
            if (auto status = server->try_wait(); status && *status) ended = true;
            return ended || platform::path_exists(socket);
          },
          30s);
      if (up && !ended) return VirtualScreen(std::move(*server), display);
      // Another server took the display meanwhile: try the next one.
    }
    return std::nullopt;
  }

  std::string name() const { return ":" + std::to_string(display_); }

 private:
  VirtualScreen(platform::Child server, int display) : server_(std::move(server)), display_(display) {}
  platform::Child server_;
  int display_;
};

// The colour of one pixel of a screenshot in hexadecimal: "7B8CFF" (the
// same form for a picture that happens to be grey).
std::string pixel(const Path& png, int x, int y) {
  platform::Command command;
  command.program = "convert";
  command.args = {png.string(), "-format", "%[hex:p{" + std::to_string(x) + "," + std::to_string(y) + "}]", "info:"};
  command.env = system_path;
  command.output = command.error = platform::Stdio::pipe;
  auto output = platform::run_process(command);
  return output && output->status.success() ? output->out : std::string();
}

bool screenshot(const std::string& display, const Path& png) {
  platform::Command command;
  command.program = "import";
  command.args = {"-display", display, "-window", "root", png.string()};
  command.env = system_path;
  command.output = command.error = platform::Stdio::null;
  auto output = platform::run_process(command);
  return output && output->status.success();
}

// The sizes ("560x820") of the screen's top-level windows titled "Yolt".
std::vector<std::string> window_sizes(const std::string& display) {
  platform::Command command;
  command.program = "xwininfo";
  command.args = {"-display", display, "-root", "-tree"};
  command.env = system_path;
  command.output = command.error = platform::Stdio::pipe;
  auto output = platform::run_process(command);
  std::vector<std::string> sizes;
  if (!output || !output->status.success()) return sizes;
  // A line reads: 0x200003 "Yolt": ("yolt-window" "Yolt-window")  560x820+0+0  +0+0
  std::istringstream lines(output->out);
  for (std::string line; std::getline(lines, line);) {
    const auto title = line.find("\"Yolt\": (");
    if (title == std::string::npos) continue;
    std::istringstream rest(line.substr(line.find(')', title) + 1));
    std::string geometry;
    rest >> geometry;
    sizes.push_back(geometry.substr(0, geometry.find('+')));
  }
  return sizes;
}

TEST(RealWindow, TheSettingsWindowShowsTheEmbeddedPage) {
  auto screen = VirtualScreen::start();
  if (!screen) GTEST_SKIP() << "Xvfb could not be started (scripts/setup installs it), so no real window is tested";

  TempFolder home, runtime;
  const Path trace = home.path() / "trace.log";
  // The general pane is taller than the tallest settings window.
  FakeClock clock;
  ASSERT_TRUE(set_settings_tab(home.path() / "data", SettingsTab::general, clock));
  platform::Command command;
  command.program = YOLT_WINDOW_EXE;
  command.args = {"--theme", "dark"};
  command.env = {{"DISPLAY", screen->name()},
                 {"YOLT_HOME", (home.path() / "data").string()},
                 {"XDG_RUNTIME_DIR", runtime.path().string()},
                 {"YOLT_WEBVIEW_TRACE", trace.string()},
                 {"WAYLAND_DISPLAY", std::nullopt},
                 // GTK and the web engine keep caches of their own to the end.
                 {"ASAN_OPTIONS", "detect_leaks=0"}};
  command.output = command.error = platform::Stdio::null;
  auto program = platform::start_process(command);
  ASSERT_TRUE(program) << program.error().display();

  const auto traced = [&](std::string_view line) {
    return [&trace, line] {
      auto text = platform::read_whole_file(trace);
      return text && text->find(line) != std::string::npos;
    };
  };
  ASSERT_TRUE(eventually(traced("webview: loaded main yolt://localhost/settings.html?theme=dark\n"), 120s));
  ASSERT_TRUE(eventually(traced("webview: shown main\n"), 120s));

  // The page's style sheet paints the dark background of the Windows look
  // (the web view's own is white) in the margins beside the pane, within
  // the 560 pixels of the window's width at the screen's corner.
  const Path shot = Path(YOLT_SCREENSHOT_DIR) / "settings-window.png";
  std::error_code ignored;
  std::filesystem::create_directories(shot.parent_path(), ignored);
  const std::string dark_background = "202020";
  EXPECT_TRUE(eventually([&] { return screenshot(screen->name(), shot) && pixel(shot, 10, 150) == dark_background; }, 120s))
      << "last pixel " << pixel(shot, 10, 150) << " in " << shot;
  EXPECT_EQ(pixel(shot, 545, 150), dark_background);
  EXPECT_NE(pixel(shot, 565, 150), dark_background);

  // The window follows the height the page reports once it has rendered,
  // held to the tallest settings window.
  std::vector<std::string> sizes;
  EXPECT_TRUE(eventually(
      [&] {
        sizes = window_sizes(screen->name());
        return sizes == std::vector<std::string>{"560x820"};
      },
      120s))
      << "windows titled Yolt: " << testing::PrintToString(sizes);

  auto still_running = program->try_wait();
  ASSERT_TRUE(still_running);
  EXPECT_FALSE(*still_running) << "the program ended";
}

}  // namespace
}  // namespace yolt::window
