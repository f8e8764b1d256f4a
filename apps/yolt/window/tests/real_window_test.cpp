// The real program on a real (virtual) screen: it opens the settings window,
// shows the embedded settings page in the theme it was asked for and takes
// the height the page reports.

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "yolt/core/prefs/settings_changes.hpp"
#include "yolt/foundation/testing/fake_clock.hpp"
#include "yolt/platform/process.hpp"
#include "yolt/platform/testing/temp_folder.hpp"
#include "yolt/platform/testing/virtual_screen.hpp"

namespace yolt::window {
namespace {

using namespace std::chrono_literals;
using platform::eventually;
using platform::Path;
using platform::TempFolder;
using platform::VirtualScreen;

const std::vector<std::pair<std::string, std::optional<std::string>>> system_path = {{"PATH", "/usr/bin:/bin"}};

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
  EXPECT_TRUE(
      eventually([&] { return screenshot(screen->name(), shot) && pixel(shot, 10, 150) == dark_background; }, 120s))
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
