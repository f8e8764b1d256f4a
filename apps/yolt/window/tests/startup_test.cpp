/*
 * Checks how the window program turns its command line and environment into a start: which window
 * to open, theme, clock style, language, data folder and diagnostics identity. The flag and folder
 * rules are tested first as plain functions on argument lists and a map of variables, so the real
 * environment plays no part. The later tests pass the same inputs through build_app_state and
 * check that the results land in the state. The last one also follows an opening event into the
 * telemetry queue on disk.
 */
#include <gtest/gtest.h>

#include "startup/diagnostics_step.hpp"
#include "yolt/core/telemetry/telemetry.hpp"
#include "yolt/platform/testing/temp_folder.hpp"
#include "yolt/window/startup/startup.hpp"

namespace yolt::window {
namespace {

using platform::MapEnvironment;

// Puts a program name in front, as a real argument list has, so the tests write only the flags.
std::vector<std::string> argv(std::initializer_list<const char*> rest) {
  std::vector<std::string> args{"yolt-window"};
  for (const char* arg : rest) args.emplace_back(arg);
  return args;
}

TEST(Flags, TheRequestThemeClockAndLanguageFromTheCommandLine) {
  struct Case {
    std::vector<std::string> args;
    WindowRequest request;
  };
  // Without --notes the answer is the settings window, even when --call is given. --welcome wins
  // over --notes. A --call with no value or an empty one opens the notes without a call, and of
  // two --call flags the first counts.
  const Case requests[] = {
      {argv({}), WindowRequest::settings()},
      {argv({"--notes", "--welcome"}), WindowRequest::welcome()},
      {argv({"--notes"}), WindowRequest::notes()},
      {argv({"--notes", "--call"}), WindowRequest::notes()},  // --call is last
      {argv({"--notes", "--call", ""}), WindowRequest::notes()},
      {argv({"--call", "1700000000000-0a1b2c3d", "--notes"}), WindowRequest::notes("1700000000000-0a1b2c3d")},
      {argv({"--notes", "--call", "a", "--call", "b"}), WindowRequest::notes("a")},
      {argv({"--call", "a"}), WindowRequest::settings()},
      {argv({"--notes=1"}), WindowRequest::settings()},  // whole arguments only
  };
  for (const auto& c : requests) EXPECT_EQ(request_from_args(c.args), c.request) << request_text(c.request);

  EXPECT_EQ(theme_from_args(argv({"--theme", "dark"})), Theme::dark);
  EXPECT_EQ(theme_from_args(argv({"--theme", "light"})), Theme::light);
  // Values are matched by exact case, so "Dark" is unknown and falls back to the system theme, as
  // a missing value does.
  EXPECT_EQ(theme_from_args(argv({"--theme", "Dark"})), Theme::system);
  EXPECT_EQ(theme_from_args(argv({"--theme"})), Theme::system);

  // Stands in for the question to the system, so each line can set the system's answer against the
  // flag and show which one wins.
  const auto system_says = [](bool answer) { return [answer] { return answer; }; };
  EXPECT_FALSE(clock24_from_args(argv({"--clock", "12"}), system_says(true)));
  EXPECT_TRUE(clock24_from_args(argv({"--clock", "24"}), system_says(false)));
  // The system also says no here, so this shows only that "24h" is not taken for "24".
  EXPECT_FALSE(clock24_from_args(argv({"--clock", "24h"}), system_says(false)));
  EXPECT_TRUE(clock24_from_args(argv({}), system_says(true)));

  EXPECT_EQ(flag_value(argv({"--language", "de", "--language", "fr"}), "--language"), "de");
  // An empty value is still a value, distinct from the nullopt of a flag that comes last with
  // nothing after it.
  EXPECT_EQ(flag_value(argv({"--language", ""}), "--language"), "");
  EXPECT_EQ(flag_value(argv({"--language"}), "--language"), std::nullopt);
  EXPECT_EQ(flag_value(argv({"--language=de"}), "--language"), std::nullopt);
  // The program name takes part in the search like any argument.
  EXPECT_EQ(flag_value(std::vector<std::string>{"--call", "x"}, "--call"), "x");
}

TEST(DataHome, TheWindowsRuleAndItsLinuxDefault) {
  struct Case {
    MapEnvironment env;
    std::string data;
  };
  // An empty LOCALAPPDATA counts as unset, and the path is then built below the user's home
  // folder. A HOME that is not valid Unicode is passed over for USERPROFILE. With nothing set, the
  // path is relative to the current folder.
  const Case windows_rule[] = {
      {{{"LOCALAPPDATA", "C:/Users/ada/AppData/Local"}, {"HOME", "/home/ada"}}, "C:/Users/ada/AppData/Local/Yolt"},
      {{{"LOCALAPPDATA", ""}, {"HOME", "/home/ada"}}, "/home/ada/AppData/Local/Yolt"},
      {{{"USERPROFILE", "/users/ada"}}, "/users/ada/AppData/Local/Yolt"},
      {{{"HOME", "\xff"}, {"USERPROFILE", "/users/ada"}}, "/users/ada/AppData/Local/Yolt"},  // not Unicode
      {{}, "./AppData/Local/Yolt"},
  };
  for (const auto& c : windows_rule) {
    const AppDirs dirs = default_data_home("Yolt", c.env);
    EXPECT_EQ(dirs.data, Path(c.data));
    EXPECT_EQ(dirs.logs, Path(c.data) / "Logs");
  }

  // YOLT_HOME is used exactly as given, with no "Yolt" added, while the other bases get that
  // folder appended. An empty YOLT_HOME counts as unset, and a relative XDG_DATA_HOME is ignored.
  const Case start_up[] = {
      {{{"YOLT_HOME", "/data/yolt"}, {"LOCALAPPDATA", "/local"}}, "/data/yolt"},
      {{{"YOLT_HOME", ""}, {"LOCALAPPDATA", "/local"}}, "/local/Yolt"},
      // Neither YOLT_HOME nor LOCALAPPDATA: the XDG data folder, else ~/.local/share.
      {{{"XDG_DATA_HOME", "/home/ada/data"}, {"HOME", "/home/ada"}}, "/home/ada/data/Yolt"},
      {{{"XDG_DATA_HOME", "relative"}, {"HOME", "/home/ada"}}, "/home/ada/.local/share/Yolt"},
      {{{"HOME", "/home/ada"}}, "/home/ada/.local/share/Yolt"},
      {{{"YOLT_HOME", ""}, {"XDG_DATA_HOME", ""}, {"HOME", "/home/ada"}}, "/home/ada/.local/share/Yolt"},
      {{}, "./AppData/Local/Yolt"},
  };
  for (const auto& c : start_up) EXPECT_EQ(data_home(c.env), Path(c.data)) << c.data;
}

TEST(AppState, BuiltFromTheFlags) {
  // LANG names another language than the flag, so "de" below proves that the flag wins.
  const MapEnvironment env{{"LANG", "fr_FR.UTF-8"}};
  const Yolt state = build_app_state("/data", argv({"--language", "de", "--theme", "dark", "--clock", "12"}), env,
                                     make_system_clock());
  EXPECT_EQ(state.home, Path("/data"));
  EXPECT_EQ(state.words.language, "de");
  EXPECT_EQ(state.theme, Theme::dark);
  EXPECT_FALSE(state.clock24);
  ASSERT_TRUE(state.clock);
  // Without the flag, the system's language (here from the environment).
  EXPECT_EQ(build_app_state("/data", argv({}), env, make_system_clock()).words.language, "fr");
}

TEST(AppState, DiagnosticsKnowADeveloperRunAndCountTheOpening) {
  platform::TempFolder home;
  const MapEnvironment plain;
  const MapEnvironment developer{{"YOLT_HOME", home.path().string()}};
  // Builds a state, checks what must hold for every kind of run, and returns the app id, the one
  // part that differs between them.
  const auto identity = [&](std::vector<std::string> args, const MapEnvironment& env) {
    const Yolt state = build_app_state(home.path(), args, env, make_system_clock());
    EXPECT_EQ(state.diagnostics->identity.home, home.path());
    EXPECT_EQ(state.diagnostics->identity.version, "0.2.5");
    EXPECT_FALSE(state.diagnostics->uploader);
    return state.diagnostics->identity.app_id;
  };
  EXPECT_EQ(identity(argv({}), plain), "app.yolt.desktop");
  // A single extra argument is enough to mark a run as a developer's, and so is YOLT_HOME in the
  // environment, even with no arguments.
  EXPECT_EQ(identity(argv({"--theme", "dark"}), plain), "app.yolt.desktop.test");
  EXPECT_EQ(identity(argv({}), developer), "app.yolt.desktop.test");

  // A release run the user allowed diagnostics in queues the opening (given
  // the Windows build its usage row needs).
  ASSERT_TRUE(platform::write_whole_file(home.path() / "settings.json", R"({"shareDiagnostics":true})"));
  // An in-memory registry supplies the build number, so the test does not depend on the machine it
  // runs on.
  platform::MemoryRegistry registry;
  ASSERT_TRUE(registry.set_value(platform::Hive::local_machine, telemetry::windows_version_key, "CurrentBuild",
                                 std::string("22631")));
  // The settings and the registry value must both be in place before this call. No arguments and
  // an empty environment keep it a release run.
  count_app_opened(make_diagnostics(home.path(), argv({}), plain, make_system_clock(), registry));
  const auto queue = platform::read_whole_file(home.path() / "telemetry.json");
  ASSERT_TRUE(queue);
  EXPECT_NE(queue->find("app_opened"), std::string::npos);
}

}  // namespace
}  // namespace yolt::window
