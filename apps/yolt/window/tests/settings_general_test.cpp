#include "yolt/window/settings_general.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "command_support.hpp"
#include "yolt/core/json_write.hpp"
#include "yolt/core/telemetry/report.hpp"
#include "yolt/platform/files.hpp"

namespace yolt::window {
namespace {

using json::Value;
using testing::CommandWorld;

const std::string kEmptyHomePane =
    R"({"lang":"en","version":"v0.2.5","tagline":"Notes of your calls, on this PC",)"
    R"("sound":{"title":"Sound","on":true},"login":{"title":"Start with Windows","on":false},)"
    R"("updates":{"title":"Update automatically","on":true},"check_updates":"Check for Updates",)"
    R"("checking_updates":"Checking for Updates…","up_to_date":"Yolt 0.2.5 is up to date",)"
    R"("cant_check":"Can't check now, try later","update_to":"Update to Yolt %@","updating_to":"Updating to Yolt %@…",)"
    R"("diagnostics":{"title":"Share Diagnostics Automatically",)"
    R"("text":"Crash reports and counts, such as a recording's length: never audio, words or names.","on":false},)"
    R"("something_wrong":{"title":"Something wrong?","text":"The report holds none of the words from your calls."},)"
    R"("copy_report":"Copy diagnostic report","report_copied":"Report copied","how":"How Yolt works",)"
    R"("how_lines":[{"title":"No bot in the call","text":"Yolt hears your microphone and the PC's sound. )"
    R"(Nobody joins the call; tell the others you take notes."},{"title":"All on this PC","text":"Yolt hears the )"
    R"(words, tells the voices apart and writes the notes on this PC. No account. Your calls never go to a server."},)"
    R"({"title":"Diagnostics, if you turn them on","text":"Crash reports and counts, such as a recording's length: )"
    R"(never audio, words or names."},{"title":"Voices it knows","text":"Name a voice once; Yolt keeps a print of it )"
    R"(on this PC and knows it in the next call."}],"acknowledgements":"Acknowledgements…"})";

Value pane_of(const webview::PageAnswer& answer) {
  EXPECT_TRUE(answer.ok) << answer.json;
  return answer.value();
}

TEST(GeneralPane, EmptyHomeIsTheGolden) {
  CommandWorld world;
  const auto answer = world.run("general_pane");
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.json, kEmptyHomePane);
  EXPECT_FALSE(std::filesystem::exists(world.home.path() / "settings.json"));
}

TEST(GeneralPane, SwitchesSaveOnePreferenceEach) {
  CommandWorld world;
  auto pane = pane_of(world.run("set_sound", {{"on", false}}));
  EXPECT_FALSE(pane["sound"]["on"]);
  EXPECT_TRUE(load_prefs(world.home.path()).muted);
  EXPECT_TRUE(world.chimes.empty());

  pane = pane_of(world.run("set_sound", {{"on", true}}));
  EXPECT_TRUE(pane["sound"]["on"]);
  EXPECT_FALSE(load_prefs(world.home.path()).muted);
  ASSERT_EQ(world.chimes.size(), 1u);
  EXPECT_EQ(world.chimes[0].tag, chimes::ChimeTag::Switch);
  EXPECT_TRUE(world.chimes[0].on);

  pane = pane_of(world.run("set_updates", {{"on", false}}));
  EXPECT_FALSE(pane["updates"]["on"]);
  EXPECT_TRUE(load_prefs(world.home.path()).no_auto_update);
  EXPECT_FALSE(load_prefs(world.home.path()).muted);
}

TEST(GeneralPane, FailedSaveAnswersItsTextAndChangesNothing) {
  CommandWorld world;
  // settings.json can't be replaced: a folder holds its name.
  std::filesystem::create_directories(world.home.path() / "settings.json" / "x");
  const auto answer = world.run("set_sound", {{"on", true}});
  EXPECT_FALSE(answer.ok);
  EXPECT_NE(answer.json.find("os error"), std::string::npos) << answer.json;
  EXPECT_TRUE(world.chimes.empty());
}

TEST(GeneralPane, ArgumentErrorsRunNothing) {
  CommandWorld world;
  struct Case {
    const char* command;
    Value args;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"set_sound", Value::object(), R"("command `set_sound`: missing argument `on`")"},
      {"set_updates", {{"on", "yes"}},
       R"("command `set_updates`: invalid argument `on`: invalid type: string \"yes\", expected a boolean")"},
      {"set_diagnostics", {{"on", nullptr}},
       R"("command `set_diagnostics`: invalid argument `on`: invalid type: null, expected a boolean")"},
      {"fit", {{"height", "300"}},
       R"("command `fit`: invalid argument `height`: invalid type: string \"300\", expected f64")"},
      {"copy", {{"text", 5}}, R"("command `copy`: invalid argument `text`: invalid type: integer `5`, expected a string")"},
  };
  for (const Case& c : cases) {
    const auto answer = world.run(c.command, c.args);
    EXPECT_FALSE(answer.ok) << c.command;
    EXPECT_EQ(answer.json, c.error);
  }
  EXPECT_FALSE(std::filesystem::exists(world.home.path() / "settings.json"));
  EXPECT_TRUE(world.page().open_window("main")->requests.empty());
  EXPECT_TRUE(world.page().clipboard().empty());
}

TEST(LoginItem, StateFromRunValueAndItsMark) {
  using platform::Hive;
  struct Case {
    std::optional<platform::RegistryValue> run;
    std::optional<platform::RegistryValue> mark;
    bool on;
  };
  std::vector<std::uint8_t> enabled(12, 0);
  enabled[0] = 2;
  std::vector<std::uint8_t> thirteen(13, 0);
  thirteen[0] = 3;
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, false},
      {std::nullopt, enabled, false},
      {std::string("\"C:\\Yolt\\Yolt.exe\" --background"), std::nullopt, true},
      {std::string("x"), enabled, true},
      {std::string("x"), disabled_login_mark(1'700'000'000), false},
      {std::string("x"), thirteen, true},
      {std::string("x"), std::vector<std::uint8_t>{}, true},
      {std::string("x"), std::uint32_t{3}, true},
      {std::uint32_t{1}, std::nullopt, false},
      {std::string(300, 'a'), std::nullopt, false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    platform::MemoryRegistry registry;
    if (cases[i].run) {
      ASSERT_TRUE(registry.set_value(Hive::current_user, run_key, "Yolt", *cases[i].run));
    }
    if (cases[i].mark) {
      ASSERT_TRUE(registry.set_value(Hive::current_user, startup_approved_key, "Yolt", *cases[i].mark));
    }
    EXPECT_EQ(login_item_active(registry), cases[i].on) << i;
  }
}

TEST(LoginItem, SwitchingKeepsTheRunValueAndMarksIt) {
  using platform::Hive;
  CommandWorld world;
  world.env->program_path = platform::Path("/opt/yolt/yolt-window");
  // Off before any login item: only the mark, with the time as a file time.
  auto pane = pane_of(world.run("set_login", {{"on", false}}));
  EXPECT_FALSE(pane["login"]["on"]);
  EXPECT_FALSE(world.registry.query(Hive::current_user, run_key, "Yolt"));
  const auto mark = world.registry.query(Hive::current_user, startup_approved_key, "Yolt");
  // (1,700,000,000 + 11,644,473,600) * 10^7 = 0x01DA1747_C66D0000
  EXPECT_EQ(*mark, (platform::RegistryValue{std::vector<std::uint8_t>{3, 0, 0, 0, 0x00, 0x00, 0x6D, 0xC6, 0x47, 0x17,
                                                                      0xDA, 0x01}}));

  pane = pane_of(world.run("set_login", {{"on", true}}));
  EXPECT_TRUE(pane["login"]["on"]);
  EXPECT_EQ(*world.registry.query(Hive::current_user, run_key, "Yolt"),
            platform::RegistryValue{std::string("\"/opt/yolt/Yolt.exe\" --background")});
  std::vector<std::uint8_t> enabled(12, 0);
  enabled[0] = 2;
  EXPECT_EQ(*world.registry.query(Hive::current_user, startup_approved_key, "Yolt"), platform::RegistryValue{enabled});

  // A Run value pointing elsewhere is kept as it is.
  ASSERT_TRUE(world.registry.set_value(Hive::current_user, run_key, "Yolt", std::string("elsewhere.exe")));
  pane_of(world.run("set_login", {{"on", false}}));
  pane = pane_of(world.run("set_login", {{"on", true}}));
  EXPECT_TRUE(pane["login"]["on"]);
  EXPECT_EQ(*world.registry.query(Hive::current_user, run_key, "Yolt"),
            platform::RegistryValue{std::string("elsewhere.exe")});
}

TEST(LoginItem, OnLinuxItLandsInTheUsersRegistryFile) {
  CommandWorld world;
  platform::FileRegistry file(world.home.path() / "config" / "registry.json");
  world.env->registry = &file;
  EXPECT_TRUE(pane_of(world.run("set_login", {{"on", true}}))["login"]["on"]);
  const auto text = platform::read_whole_file(file.file());
  ASSERT_TRUE(text);
  const Value stored = Value::parse(*text);
  EXPECT_EQ(stored["HKEY_CURRENT_USER"][std::string(run_key)]["Yolt"],
            (Value{{"type", "REG_SZ"}, {"data", "\"Yolt.exe\" --background"}}));
  EXPECT_EQ(stored["HKEY_CURRENT_USER"][std::string(startup_approved_key)]["Yolt"]["data"], "020000000000000000000000");
  EXPECT_FALSE(pane_of(world.run("set_login", {{"on", false}}))["login"]["on"]);
}

TEST(LoginItem, MarkTimeIsClampedToTheUnsignedRange) {
  EXPECT_EQ(disabled_login_mark(-5), disabled_login_mark(0));
  const auto far = disabled_login_mark(1e300);
  EXPECT_EQ(std::vector<std::uint8_t>(far.begin() + 4, far.end()), std::vector<std::uint8_t>(8, 0xFF));
  // 11,644,473,600 * 10^7 = 0x019DB1DE_D53E8000: the file time of 1970.
  EXPECT_EQ(disabled_login_mark(0), (std::vector<std::uint8_t>{3, 0, 0, 0, 0x00, 0x80, 0x3E, 0xD5, 0xDE, 0xB1, 0x9D, 0x01}));
}

TEST(SettingsTabs, OpeningIsTheRememberedExactTab) {
  CommandWorld world;
  const char* all_calls =
      R"({"tabs":[{"key":"calls","title":"Calls"},{"key":"notes","title":"Notes"},{"key":"memory","title":"Memory"},)"
      R"({"key":"agents","title":"Agents"},{"key":"devices","title":"Devices"},{"key":"general","title":"General"}],)"
      R"("opening":"calls"})";
  EXPECT_EQ(world.run("tabs").json, all_calls);
  for (const char* refused : {"Calls", "", "privacy"}) {
    const auto answer = world.run("pick_tab", {{"key", refused}});
    EXPECT_EQ(answer.json, "null");
    EXPECT_FALSE(std::filesystem::exists(world.home.path() / "settings.json")) << refused;
  }
  EXPECT_EQ(world.run("pick_tab", {{"key", "devices"}}).json, "null");
  EXPECT_EQ(load_prefs(world.home.path()).settings_tab, "devices");
  EXPECT_EQ(pane_of(world.run("tabs"))["opening"], "devices");

  Prefs odd = load_prefs(world.home.path());
  odd.settings_tab = "Memory";
  ASSERT_TRUE(save_prefs(world.home.path(), odd, *world.clock));
  EXPECT_EQ(pane_of(world.run("tabs"))["opening"], "calls");
}

TEST(SettingsTabs, OpenSettingsTabStoresAKnownTabAndOpensTheWindow) {
  CommandWorld world;
  std::mutex mutex;
  std::condition_variable opened;
  int opens = 0;
  world.open("notes");
  world.env->open_settings_window = [&](const webview::AppHandle&, const Yolt& app) {
    EXPECT_EQ(app.home, world.home.path());
    std::lock_guard lock(mutex);
    ++opens;
    opened.notify_all();
  };
  auto wait_for = [&](int n) {
    std::unique_lock lock(mutex);
    opened.wait(lock, [&] { return opens >= n; });
  };
  EXPECT_EQ(world.run("open_settings_tab", {{"tab", "notes"}}, "notes").json, "null");
  wait_for(1);
  EXPECT_EQ(load_prefs(world.home.path()).settings_tab, "notes");
  EXPECT_EQ(world.run("open_settings_tab", {{"tab", "Notes"}}, "notes").json, "null");
  wait_for(2);
  EXPECT_EQ(load_prefs(world.home.path()).settings_tab, "notes");
}

TEST(Fit, SizesAtTheClampsAndShowsAHiddenWindow) {
  struct Case {
    double height;
    std::optional<webview::WindowSize> main, welcome;
  };
  const std::vector<Case> cases = {
      {100, webview::WindowSize{560, 220}, webview::WindowSize{500, 460}},
      {5000, webview::WindowSize{560, 820}, webview::WindowSize{500, 680}},
      {432.5, webview::WindowSize{560, 432.5}, webview::WindowSize{500, 460}},
      {500, webview::WindowSize{560, 500}, webview::WindowSize{500, 500}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fitted_size("main", c.height), c.main) << c.height;
    EXPECT_EQ(fitted_size("welcome", c.height), c.welcome) << c.height;
    EXPECT_EQ(fitted_size("notes", c.height), std::nullopt);
  }

  CommandWorld world;
  world.open("welcome");
  world.open("notes");
  EXPECT_EQ(world.run("fit", {{"height", 100}}, "main").json, "null");
  EXPECT_EQ(world.run("fit", {{"height", 5000}}, "welcome").json, "null");
  EXPECT_EQ(world.run("fit", {{"height", 300}}, "notes").json, "null");
  // Once visible, a window is only sized.
  EXPECT_EQ(world.run("fit", {{"height", 300}}, "main").json, "null");
  using Requests = std::vector<std::string>;
  EXPECT_EQ(world.page().open_window("main")->requests,
            (Requests{"resize 560x220", "show", "focus", "resize 560x300"}));
  EXPECT_EQ(world.page().open_window("welcome")->requests, (Requests{"resize 500x680", "show", "focus"}));
  EXPECT_EQ(world.page().open_window("notes")->requests, (Requests{"show", "focus"}));
}

TEST(Acknowledgements, ShippedNoticesInOrder) {
  CommandWorld world;
  const auto folder = world.home.path() / "bin";
  std::filesystem::create_directories(folder);
  world.env->program_path = folder / "yolt-window";
  std::ofstream(folder / "OFL.txt") << "Font licence";
  EXPECT_EQ(world.run("acknowledgements").json, R"({"title":"Acknowledgements","text":"Font licence","done":"Done"})");

  std::ofstream(folder / "Acknowledgements.txt") << "Ours\n";
  std::ofstream(folder / "NOTICES.txt") << "bad \xFF byte";
  const auto ack = pane_of(world.run("acknowledgements"));
  const std::string rule = "\n\n" + std::string(64, '=') + "\n\n";
  EXPECT_EQ(ack["text"], "Ours\n" + rule + "bad \xEF\xBF\xBD byte" + rule + "Font licence");

  world.env->program_path = world.home.path() / "empty" / "yolt-window";
  EXPECT_EQ(pane_of(world.run("acknowledgements"))["text"], "");
  EXPECT_EQ(program_folder(std::nullopt), platform::Path("."));
  EXPECT_EQ(program_folder(platform::Path("yolt-window")), platform::Path("."));
}

TEST(Copy, TextGoesToTheClipboard) {
  CommandWorld world;
  EXPECT_EQ(world.run("copy", {{"text", ""}, {"unknown", 1}}).json, "true");
  EXPECT_EQ(world.run("copy", {{"text", std::string("a\0b", 3)}}).json, "true");
  EXPECT_EQ(world.page().clipboard(), (std::vector<std::string>{"", std::string("a\0b", 3)}));
}

TEST(Updates, AnswersFromTheEngineOnATask) {
  CommandWorld world;
  platform::Runtime runtime;
  world.env->runtime = &runtime;
  std::vector<platform::Path> homes;
  world.env->check_update = [&](const platform::Path& home) -> Outcome<UpdateCheck> {
    homes.push_back(home);
    return UpdateCheck{"0.2.5", "0.3.0"};
  };
  EXPECT_EQ(world.run("check_for_updates").json, R"({"current":"0.2.5","available":"0.3.0"})");
  world.env->check_update = [](const platform::Path&) -> Outcome<UpdateCheck> { return UpdateCheck{"0.2.5", {}}; };
  EXPECT_EQ(world.run("check_for_updates").json, R"({"current":"0.2.5","available":null})");
  world.env->check_update = [](const platform::Path&) -> Outcome<UpdateCheck> {
    return std::unexpected(std::string("check failed"));
  };
  const auto failed = world.run("check_for_updates");
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.json, R"("check failed")");
  EXPECT_EQ(homes, std::vector<platform::Path>{world.home.path()});

  world.env->apply_update = [](const platform::Path&) { return true; };
  EXPECT_EQ(world.run("apply_app_update").json, "true");
  world.env->apply_update = [](const platform::Path&) { return false; };
  EXPECT_EQ(world.run("apply_app_update").json, "false");
}

TEST(ReportFacts, CountsAndTheMemoryState) {
  CommandWorld world;
  const double now = world.clock->now();
  EXPECT_EQ(report_facts(world.home.path(), now),
            (std::vector<std::pair<std::string, std::string>>{{"meetings", "0"}, {"known voices", "0"}, {"memory", "on"}}));
  std::ofstream(world.home.path() / "people.json")
      << R"([{"id":"A","name":"Ana","prints":[],"lastHeard":"2024-03-05T09:04:00Z"}])";
  struct Case {
    std::optional<bool> memory;
    std::optional<double> paused_until;
    const char* state;
  };
  const std::vector<Case> cases = {
      {std::nullopt, now + 60, "paused"}, {true, now - 60, "on"}, {false, now + 60, "off"}, {true, now, "on"}};
  for (const Case& c : cases) {
    Prefs prefs;
    prefs.memory = c.memory;
    prefs.memory_paused_until = c.paused_until;
    ASSERT_TRUE(save_prefs(world.home.path(), prefs, *world.clock));
    const auto facts = report_facts(world.home.path(), now);
    EXPECT_EQ(facts[1].second, "1");
    EXPECT_EQ(facts[2].second, c.state);
  }
}

}  // namespace
}  // namespace yolt::window

namespace yolt::window {
namespace {

TEST(CopyReport, CountsAndTheLogReachTheClipboardWithCrLf) {
  CommandWorld world;
  std::ofstream(world.home.path() / "yolt.log") << "2024-03-05T09:04:00Z memory indexed=2 ms=5\n";
  std::ofstream(world.home.path() / "people.json")
      << R"([{"id":"A","name":"Ana","prints":[],"lastHeard":"2024-03-05T09:04:00Z"}])";
  EXPECT_EQ(world.run("copy_report").json, "true");
  const auto copied = world.page().clipboard();
  ASSERT_EQ(copied.size(), 1u);
  const std::string windows_line = telemetry::windows_version_text(world.registry);
  EXPECT_EQ(copied[0], "Yolt 0.2.5\r\n" + windows_line +
                           "\r\nknown voices: 1\r\nmeetings: 0\r\nmemory: on\r\n\r\nLog:\r\n"
                           "2024-03-05T09:04:00Z memory indexed=2 ms=5");
}

}  // namespace
}  // namespace yolt::window
