// The welcome commands through the framework's bridge, as the welcome page
// sends them.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <chrono>
#include <functional>
#include <thread>

#include "command_support.hpp"
#include "yolt/core/prefs/prefs.hpp"
#include "yolt/platform/testing/fake_desktop.hpp"
#include "yolt/platform/testing/refused_threads.hpp"

namespace yolt::window {
namespace {

using testing::CommandWorld;

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The welcome window's world; its data home may be one that does not exist yet.
struct WelcomeWorld : CommandWorld {
  std::filesystem::path data;
  std::shared_ptr<platform::FakeDesktop> desktop = std::make_shared<platform::FakeDesktop>();

  explicit WelcomeWorld(std::filesystem::path data_home = {}) : CommandWorld(false) {
    data = data_home.empty() ? home.path() : data_home;
    Yolt yolt = state();
    yolt.home = data;
    app.handle().manage<Yolt>(std::make_shared<const Yolt>(std::move(yolt)));
    auto services = std::make_shared<ShellServices>(*shell.services());
    services->desktop = desktop;
    app.handle().manage<ShellServices>(services);
    open("welcome");
  }

  bool welcome_open() { return page().open_window("welcome").has_value(); }
  // Waits for what a thread of the command's does; a minute without it fails.
  void wait_until(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done()) {
      ASSERT_LT(std::chrono::steady_clock::now(), limit) << "gave up waiting";
      std::this_thread::yield();
    }
  }
};

TEST(WelcomeCommands, StatusAndNameThroughTheBridge) {
  WelcomeWorld world;
  std::ofstream(world.data / "settings.json") << R"({"yourName": "Grace"})";
  const auto status = world.run("welcome_status", json::Value::object(), "welcome");
  ASSERT_TRUE(status.ok) << status.json;
  EXPECT_THAT(status.json,
              ::testing::StartsWith(R"({"lang":"en","version":"0.2.5","os":"Windows","models_ready":false,)"));
  EXPECT_EQ(status.value()["your_name"], "Grace");
  EXPECT_EQ(status.value()["labels"]["footer"], "Yolt 0.2.5 · Windows · All on this PC");

  EXPECT_EQ(world.run("set_welcome_name", {{"name", "  Ada  "}}, "welcome").json, "null");
  EXPECT_EQ(load_prefs(world.data).your_name, "Ada");
  EXPECT_EQ(world.run("welcome_status", json::Value::object(), "welcome").value()["your_name"], "Ada");

  const auto missing = world.run("set_welcome_name", json::Value::object(), "welcome");
  EXPECT_FALSE(missing.ok);
  EXPECT_THAT(missing.value().get<std::string>(), ::testing::HasSubstr("name"));
  const auto mistyped = world.run("set_welcome_name", {{"name", 3}}, "welcome");
  EXPECT_FALSE(mistyped.ok);
  EXPECT_EQ(load_prefs(world.data).your_name, "Ada");
}

TEST(WelcomeCommands, FinishWelcomeCreatesAMissingDataHomeWithTheMarkerAndClosesTheWindow) {
  platform::TempFolder folder;
  WelcomeWorld world(folder.path() / "Local" / "Yolt");
  ASSERT_FALSE(std::filesystem::exists(world.data));
  const auto answer = world.run("finish_welcome", json::Value::object(), "welcome");
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.json, "null");
  EXPECT_EQ(read_file(world.data / ".welcome-seen"), "1\n");
  world.wait_until([&] { return !world.welcome_open(); });
  EXPECT_TRUE(world.page().open_window("main"));  // the settings window is left alone
}

TEST(WelcomeCommands, OpenSettingsEndsTheWelcomeAndBringsTheSettingsForward) {
  WelcomeWorld world;
  std::ofstream(world.data / ".welcome-seen") << "old";
  EXPECT_EQ(world.run("open_settings", json::Value::object(), "welcome").json, "null");
  EXPECT_EQ(read_file(world.data / ".welcome-seen"), "1\n");
  world.wait_until([&] { return !world.welcome_open(); });
  world.wait_until([&] {
    const auto requests = world.page().open_window("main")->requests;
    return std::count(requests.begin(), requests.end(), "focus") == 1;
  });
}

TEST(WelcomeCommands, OpenSettingsWithoutItsThreadStillEndsTheWelcome) {
  WelcomeWorld world;
  {
    const platform::RefusedThreads refused;
    EXPECT_EQ(world.run("open_settings", json::Value::object(), "welcome").json, "null");
  }
  EXPECT_EQ(read_file(world.data / ".welcome-seen"), "1\n");
  world.wait_until([&] { return !world.welcome_open(); });
  // The settings window was never brought forward.
  const auto requests = world.page().open_window("main")->requests;
  EXPECT_EQ(std::count(requests.begin(), requests.end(), "focus"), 0);
}

// With the framework's exit rule in force and the welcome the only window,
// as at a first start: the settings window opens and the program goes on
// once the welcome has closed. The order is a race between two threads, so
// it is tried many times.
TEST(WelcomeCommands, OpenSettingsFromTheOnlyWindowKeepsTheProgramRunning) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    SCOPED_TRACE(attempt);
    testing::FakeShell shell;
    platform::TempFolder home;
    auto env = std::make_shared<CommandEnv>();
    webview::AppConfig config = CommandWorld::config(env);
    config.exit_when_last_window_closes = true;
    webview::testing::HeadlessApp app(std::move(config));
    Yolt yolt;
    yolt.home = home.path();
    yolt.words = qev::words::load_strings("yolt", "en");
    yolt.clock = std::make_shared<FakeClock>(1'700'000'000.0, 5.0);
    app.handle().manage<Yolt>(std::make_shared<const Yolt>(std::move(yolt)));
    app.handle().manage<ShellServices>(shell.services());
    app.start();
    ASSERT_TRUE(app.handle().build_window(testing::hidden_window("welcome")));

    EXPECT_EQ(app.page().invoke("welcome", "open_settings").json, "null");
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    // The framework's own list, not the page's: the page marks a window
    // closed a moment before the framework forgets it.
    const auto welcome_listed = [&app] {
      const auto labels = app.handle().window_labels();
      return std::find(labels.begin(), labels.end(), "welcome") != labels.end();
    };
    while (welcome_listed()) {
      ASSERT_LT(std::chrono::steady_clock::now(), limit) << "the welcome window stayed open";
      std::this_thread::yield();
    }
    EXPECT_THAT(app.handle().window_labels(), ::testing::ElementsAre("main"));
    // The loop still takes work: the program did not end.
    EXPECT_TRUE(app.handle().call_on_ui_thread([] {}));
  }
}

TEST(WelcomeCommands, OpenMicSettingsAnswersWhatTheDesktopDid) {
  WelcomeWorld world;
  EXPECT_EQ(world.run("open_mic_settings", json::Value::object(), "welcome").json, "true");
  EXPECT_THAT(world.desktop->opened, ::testing::ElementsAre("ms-settings:privacy-microphone"));
  world.desktop->opens = false;
  EXPECT_EQ(world.run("open_mic_settings", json::Value::object(), "main").json, "false");

  CommandWorld bare(false);  // no services at all: still an answer, not an error
  EXPECT_EQ(bare.run("open_mic_settings").json, "false");
}

}  // namespace
}  // namespace yolt::window
