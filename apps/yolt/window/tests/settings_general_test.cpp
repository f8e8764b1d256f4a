/*
 * Runs the settings window's commands against a test data home and checks both sides of each: the
 * JSON answered to the page, and what was left on disk, on the clipboard or among the window
 * requests. A test builds a CommandWorld, calls run with a command name and arguments, then parses
 * the answer through pane_of or compares its raw text. Preferences are read back with load_prefs,
 * so a value changed only in memory would not pass. Some tests also call the functions behind the
 * commands directly, with tables of cases. Commands within one test share a home, so their order
 * matters.
 */
#include "yolt/window/settings/settings_general.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <algorithm>
#include <thread>
#include <vector>

#include "command_support.hpp"
#include "yolt/foundation/json_write.hpp"
#include "yolt/core/telemetry/report.hpp"
#include "yolt/window/startup/login_item.hpp"
#include "yolt/platform/files.hpp"

namespace yolt::window {
namespace {

using json::Value;
using testing::CommandWorld;

// Compared as exact text, so member order, the typographic ellipsis and the unfilled %@ marks are
// all part of the check. The version stands in it twice, as v0.2.5 and inside the up_to_date text.
// With nothing stored, sound and updates are on while login and diagnostics are off.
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

// Uses EXPECT because gtest's ASSERT macros need a function returning void. A refused answer
// therefore marks the test failed, prints its JSON and still goes on to value().
Value pane_of(const webview::PageAnswer& answer) {
  EXPECT_TRUE(answer.ok) << answer.json;
  return answer.value();
}

TEST(GeneralPane, EmptyHomeIsTheGolden) {
  CommandWorld world;
  const auto answer = world.run("general_pane");
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.json, kEmptyHomePane);
  // Reading the pane must not write: the defaults are answered without creating settings.json.
  EXPECT_FALSE(std::filesystem::exists(world.home.path() / "settings.json"));
}

// Both preferences are stored the other way round from their switch: sound on means muted is
// false, and updates on means no_auto_update is false. Each answer is the pane after the change,
// so the page needs no second request.
TEST(GeneralPane, SwitchesSaveOnePreferenceEach) {
  CommandWorld world;
  auto pane = pane_of(world.run("set_sound", {{"on", false}}));
  EXPECT_FALSE(pane["sound"]["on"]);
  EXPECT_TRUE(load_prefs(world.home.path()).muted);
  // Only switching the sound on plays a chime; switching it off is silent.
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
  // Saving the updates switch must leave the sound preference as the call before left it.
  EXPECT_FALSE(load_prefs(world.home.path()).muted);
}

TEST(GeneralPane, FailedSaveAnswersItsTextAndChangesNothing) {
  CommandWorld world;
  // settings.json can't be replaced: a folder holds its name.
  std::filesystem::create_directories(world.home.path() / "settings.json" / "x");
  // On is the value that would play a chime, so the empty chime list below shows that a failed
  // save stops the command before the sound. On is also the default, which means the save is
  // attempted even when the switch does not change.
  const auto answer = world.run("set_sound", {{"on", true}});
  EXPECT_FALSE(answer.ok);
  EXPECT_NE(answer.json.find("os error"), std::string::npos) << answer.json;
  EXPECT_TRUE(world.chimes.empty());
}

// Every file step of the switch's save made to fail in turn: the page is
// answered with the error, no chime plays, and settings.json is the old one
// or the new one, whole. An old file that can't be read is kept aside
// instead, and the save goes on.
TEST(GeneralPane, EveryFailedStepOfTheSaveIsAnswered) {
  CommandWorld world;
  platform::FailingFiles& files = *world.shell.files;
  const platform::Path target = world.home.path() / "settings.json";
  // The muted file is written first so that the recorded save has an old file to read and replace.
  // Clearing the list afterwards leaves just the steps of the second save in it.
  ASSERT_TRUE(world.run("set_sound", {{"on", false}}).ok);
  const std::string muted = platform::read_whole_file(target).value();
  files.clear();
  ASSERT_TRUE(world.run("set_sound", {{"on", true}}).ok);
  // Copied before the test does more work, because the loop below runs further saves. The number
  // of rounds and the step names must come from this one undisturbed save.
  const std::vector<platform::FileStepTaken> steps = files.steps();
  const std::string sounding = platform::read_whole_file(target).value();
  // Guards the loop: with an empty list it would run no round and the test would pass without
  // checking a failure.
  ASSERT_GT(steps.size(), 2u);
  world.chimes.clear();

  for (std::size_t nth = 1; nth <= steps.size(); ++nth) {
    SCOPED_TRACE(::testing::Message() << "step " << nth << ": " << platform::file_step_name(steps[nth - 1].step));
    // Each round starts again from the muted file, with no failure armed, so a result left by the
    // round before can't be mistaken for this one's.
    ASSERT_TRUE(world.run("set_sound", {{"on", false}}).ok);
    ASSERT_EQ(platform::read_whole_file(target).value(), muted);
    // Steps are counted from one, matching steps[nth - 1], and fail_at(0) disarms the failure. It
    // is disarmed right after the command so that the next round's reset can save normally.
    files.fail_at(nth);
    const auto answer = world.run("set_sound", {{"on", true}});
    files.fail_at(0);
    // A missing file becomes a text that equals neither version, so losing settings.json fails the
    // check below instead of ending the test on an empty result.
    const std::string now = platform::read_whole_file(target).value_or("<none>");
    if (steps[nth - 1].step == platform::FileStep::read) {
      EXPECT_TRUE(answer.ok) << answer.json;
      // No other preference is set in this home, so a file started afresh has the same text as the
      // one from the undisturbed save.
      EXPECT_EQ(now, sounding);
    } else {
      EXPECT_FALSE(answer.ok);
      EXPECT_NE(answer.json.find("(os error 5)"), std::string::npos) << answer.json;
      // Both texts are allowed because the failing step may come before or after the new file
      // takes the old one's place. A partly written file matches neither.
      EXPECT_TRUE(now == muted || now == sounding) << now;
      EXPECT_TRUE(world.chimes.empty());
    }
    // The round with the failed read succeeds and may chime; without this its chime would fail the
    // empty check of a later round.
    world.chimes.clear();
  }
}

// Arguments are checked before a command does its work. The expected errors are JSON strings,
// quotes included, which is why a quoted value inside them appears with backslashes.
TEST(GeneralPane, ArgumentErrorsRunNothing) {
  CommandWorld world;
  struct Case {
    const char* command;
    Value args;
    const char* error;
  };
  // The rows keep apart a missing argument and one of the wrong type: null counts as present but
  // invalid. Nothing is converted either, so the string "300" is no height and the integer 5 is no
  // text.
  const std::vector<Case> cases = {
      {"set_sound", Value::object(), R"("command `set_sound`: missing argument `on`")"},
      {"set_updates",
       {{"on", "yes"}},
       R"("command `set_updates`: invalid argument `on`: invalid type: string \"yes\", expected a boolean")"},
      {"set_diagnostics",
       {{"on", nullptr}},
       R"("command `set_diagnostics`: invalid argument `on`: invalid type: null, expected a boolean")"},
      {"fit",
       {{"height", "300"}},
       R"("command `fit`: invalid argument `height`: invalid type: string \"300\", expected f64")"},
      {"copy",
       {{"text", 5}},
       R"("command `copy`: invalid argument `text`: invalid type: integer `5`, expected a string")"},
  };
  for (const Case& c : cases) {
    const auto answer = world.run(c.command, c.args);
    EXPECT_FALSE(answer.ok) << c.command;
    EXPECT_EQ(answer.json, c.error);
  }
  // One check after all the cases is enough, since they share the world: a single command that ran
  // would have left a settings file, a window request or a clipboard entry.
  EXPECT_FALSE(std::filesystem::exists(world.home.path() / "settings.json"));
  EXPECT_TRUE(world.page().open_window("main")->requests.empty());
  EXPECT_TRUE(world.page().clipboard().empty());
}

TEST(LoginItem, SwitchingKeepsTheEntryAndMarksIt) {
  CommandWorld world;
  // The login item is a file at this path. Its command line and its on or off mark are separate,
  // and the switch changes only the mark once the file exists.
  const platform::Path entry = *world.shell.services()->login_item;
  // Off before any login item: nothing is written, the switch shows off.
  EXPECT_FALSE(pane_of(world.run("set_login", {{"on", false}}))["login"]["on"]);
  EXPECT_FALSE(platform::path_exists(entry));

  EXPECT_TRUE(pane_of(world.run("set_login", {{"on", true}}))["login"]["on"]);
  // The command line is quoted around the program and followed by --background. The same text is
  // expected after switching off, when just the mark differs.
  EXPECT_EQ(read_login_item(entry), "\"Yolt\" --background");
  EXPECT_FALSE(pane_of(world.run("set_login", {{"on", false}}))["login"]["on"]);
  EXPECT_EQ(read_login_item(entry), "\"Yolt\" --background");  // marked off, never removed

  // An entry that points elsewhere is kept as it is.
  ASSERT_TRUE(platform::write_whole_file(entry, "[Desktop Entry]\nExec=elsewhere\n"));
  EXPECT_TRUE(pane_of(world.run("set_login", {{"on", true}}))["login"]["on"]);
  EXPECT_EQ(read_login_item(entry), "elsewhere");
  // The mark goes directly below the section header and the Exec line stays untouched, so
  // switching on does not take over an entry that starts another program.
  EXPECT_EQ(*platform::read_whole_file(entry), "[Desktop Entry]\nX-GNOME-Autostart-enabled=true\nExec=elsewhere\n");
}

// Reads the state from entry files written by hand. An existing entry without a mark is on, and
// only the exact value false switches it off, so "no" still reads as on. A mark under another
// section is ignored. The last row reads as off although it has no mark: its command is 300
// characters long.
TEST(LoginItem, OnUnlessItsApprovalIsWithdrawn) {
  platform::TempFolder folder;
  const platform::Path entry = folder.path() / "Yolt.desktop";
  struct Case {
    std::optional<std::string> text;
    bool on;
  };
  const std::vector<Case> cases = {
      {std::nullopt, false},
      {"[Desktop Entry]\nExec=x\n", true},
      {"[Desktop Entry]\nExec=x\nX-GNOME-Autostart-enabled=true\n", true},
      {"[Desktop Entry]\nExec=x\nX-GNOME-Autostart-enabled=false\n", false},
      {"[Desktop Entry]\nExec=x\nX-GNOME-Autostart-enabled=no\n", true},
      {"[Other]\nX-GNOME-Autostart-enabled=false\n[Desktop Entry]\nExec=x\n", true},
      {"[Desktop Entry]\nExec=" + std::string(300, 'a') + "\n", false},
  };
  for (const Case& c : cases) {
    (void)platform::remove_file(entry);
    // Without a text the entry stays removed, which is the row for a missing file.
    if (c.text) {
      ASSERT_TRUE(platform::write_whole_file(entry, *c.text));
    }
    EXPECT_EQ(login_on(entry), c.on) << c.text.value_or("(none)");
  }
  // Having no path for a login item at all also reads as off.
  EXPECT_FALSE(login_on(std::nullopt));
}

TEST(SettingsTabs, OpeningIsTheRememberedExactTab) {
  CommandWorld world;
  const char* all_calls =
      R"({"tabs":[{"key":"calls","title":"Calls"},{"key":"notes","title":"Notes"},{"key":"memory","title":"Memory"},)"
      R"({"key":"agents","title":"Agents"},{"key":"devices","title":"Devices"},{"key":"general","title":"General"}],)"
      R"("opening":"calls"})";
  EXPECT_EQ(world.run("tabs").json, all_calls);
  // A wrong capital, an empty key and an unknown key are all refused. The answer is null for these
  // as well as for a stored tab, so only the absence of settings.json shows the refusal.
  for (const char* refused : {"Calls", "", "privacy"}) {
    const auto answer = world.run("pick_tab", {{"key", refused}});
    EXPECT_EQ(answer.json, "null");
    EXPECT_FALSE(std::filesystem::exists(world.home.path() / "settings.json")) << refused;
  }
  EXPECT_EQ(world.run("pick_tab", {{"key", "devices"}}).json, "null");
  EXPECT_EQ(load_prefs(world.home.path()).settings_tab, "devices");
  EXPECT_EQ(pane_of(world.run("tabs"))["opening"], "devices");

  Prefs odd = load_prefs(world.home.path());
  // Written past pick_tab, which would have refused the capital M. The stored name is therefore
  // checked again when read, and "calls" opens in its place.
  odd.settings_tab = "Memory";
  ASSERT_TRUE(save_prefs(world.home.path(), odd, *world.clock));
  EXPECT_EQ(pane_of(world.run("tabs"))["opening"], "calls");
}

TEST(SettingsTabs, OpenSettingsTabStoresAKnownTabAndBringsTheWindowForward) {
  CommandWorld world;
  // The command is sent from the notes window, while the focus requests are counted on "main", the
  // settings window.
  world.open("notes");
  // The open settings window is brought forward by a thread of the command's.
  auto wait_for_focus = [&](long times) {
    // Takes a fresh copy of the requests each round until the total is reached. Requests add up
    // over the test, so the second command waits for 2, not for 1 again.
    for (;;) {
      const auto requests = world.page().open_window("main")->requests;
      if (std::count(requests.begin(), requests.end(), "focus") >= times) return;
      std::this_thread::yield();
    }
  };
  EXPECT_EQ(world.run("open_settings_tab", {{"tab", "notes"}}, "notes").json, "null");
  wait_for_focus(1);
  EXPECT_EQ(load_prefs(world.home.path()).settings_tab, "notes");
  // "Notes" with a capital is no known tab: the window still comes forward, but the stored tab
  // stays as it was.
  EXPECT_EQ(world.run("open_settings_tab", {{"tab", "Notes"}}, "notes").json, "null");
  wait_for_focus(2);
  EXPECT_EQ(load_prefs(world.home.path()).settings_tab, "notes");
  EXPECT_TRUE(world.page().open_window("notes"));
}

TEST(Fit, SizesAtTheClampsAndShowsAHiddenWindow) {
  struct Case {
    double height;
    std::optional<webview::WindowSize> main, welcome;
  };
  // Main is 560 wide and between 220 and 820 high; welcome is 500 wide and between 460 and 680
  // high. A height inside the range is kept without rounding: 432.5 stays 432.5 for main, but is
  // raised to 460 for welcome.
  const std::vector<Case> cases = {
      {100, webview::WindowSize{560, 220}, webview::WindowSize{500, 460}},
      {5000, webview::WindowSize{560, 820}, webview::WindowSize{500, 680}},
      {432.5, webview::WindowSize{560, 432.5}, webview::WindowSize{500, 460}},
      {500, webview::WindowSize{560, 500}, webview::WindowSize{500, 500}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fitted_size("main", c.height), c.main) << c.height;
    EXPECT_EQ(fitted_size("welcome", c.height), c.welcome) << c.height;
    // Other windows have no fitted size, which the command must treat as "do not resize".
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
  // The resize comes before show, so the window appears at its final size. Height 100 is raised to
  // 220 on the first call, and 300 passes through on the second.
  EXPECT_EQ(world.page().open_window("main")->requests,
            (Requests{"resize 560x220", "show", "focus", "resize 560x300"}));
  EXPECT_EQ(world.page().open_window("welcome")->requests, (Requests{"resize 500x680", "show", "focus"}));
  // Fit still shows and focuses a hidden window that it has no size for.
  EXPECT_EQ(world.page().open_window("notes")->requests, (Requests{"show", "focus"}));
}

TEST(Acknowledgements, ShippedNoticesInOrder) {
  CommandWorld world;
  const auto folder = world.home.path() / "bin";
  std::filesystem::create_directories(folder);
  // Notices are looked up beside the program, so moving this path moves the search.
  world.env->program_path = folder / "yolt-window";
  // The unnamed stream closes at the end of the statement, so the text is on disk before the
  // command reads it.
  std::ofstream(folder / "OFL.txt") << "Font licence";
  EXPECT_EQ(world.run("acknowledgements").json, R"({"title":"Acknowledgements","text":"Font licence","done":"Done"})");

  std::ofstream(folder / "Acknowledgements.txt") << "Ours\n";
  std::ofstream(folder / "NOTICES.txt") << "bad \xFF byte";
  const auto ack = pane_of(world.run("acknowledgements"));
  const std::string rule = "\n\n" + std::string(64, '=') + "\n\n";
  // The order is fixed as Acknowledgements, NOTICES, OFL, although OFL.txt was written first. The
  // byte FF is not valid UTF-8 and becomes the replacement character EF BF BD, so the answer stays
  // valid JSON text.
  EXPECT_EQ(ack["text"], "Ours\n" + rule + "bad \xEF\xBF\xBD byte" + rule + "Font licence");

  world.env->program_path = world.home.path() / "empty" / "yolt-window";
  // A folder without notices gives an empty text rather than an error.
  EXPECT_EQ(pane_of(world.run("acknowledgements"))["text"], "");
  EXPECT_EQ(program_folder(std::nullopt), platform::Path("."));
  // A bare program name has no folder part, so it falls back to the current folder just as an
  // unknown path does.
  EXPECT_EQ(program_folder(platform::Path("yolt-window")), platform::Path("."));
}

TEST(Copy, TextGoesToTheClipboard) {
  CommandWorld world;
  // Empty text is still copied, and an argument the command does not know is ignored.
  EXPECT_EQ(world.run("copy", {{"text", ""}, {"unknown", 1}}).json, "true");
  // The length 3 is given because a string built from the literal alone would stop at the zero
  // byte and hold just "a".
  EXPECT_EQ(world.run("copy", {{"text", std::string("a\0b", 3)}}).json, "true");
  EXPECT_EQ(world.page().clipboard(), (std::vector<std::string>{"", std::string("a\0b", 3)}));
}

TEST(Updates, TheEnginesAnswersOnATask) {
  using platform::FakeAnswer;
  CommandWorld world;
  auto& engine = world.shell.engine;
  // The answers are keyed by the engine's flag, and setting one again replaces it for the next
  // run. The JSON the engine prints reaches the page unchanged.
  engine.answer("--check-update", FakeAnswer().prints(R"({"current":"0.2.5","available":"0.3.0"})"));
  EXPECT_EQ(world.run("check_for_updates").json, R"({"current":"0.2.5","available":"0.3.0"})");
  engine.answer("--check-update", FakeAnswer().prints(R"({"current":"0.2.5","available":null})"));
  EXPECT_EQ(world.run("check_for_updates").json, R"({"current":"0.2.5","available":null})");
  engine.answer("--check-update", FakeAnswer().exits(1));
  const auto failed = world.run("check_for_updates");
  EXPECT_FALSE(failed.ok);
  // A check that exits with an error code is an error for the page, unlike a failed apply below,
  // which is answered with false.
  EXPECT_EQ(failed.json, R"("check failed")");

  engine.answer("--apply-update", FakeAnswer());
  EXPECT_EQ(world.run("apply_app_update").json, "true");
  engine.answer("--apply-update", FakeAnswer().exits(3));
  EXPECT_EQ(world.run("apply_app_update").json, "false");
  for (const auto& run : engine.runs()) EXPECT_EQ(run.yolt_home, world.home.path().string());
  // Three checks and two applies, one engine run for each command; the loop above checks that each
  // was given this data home.
  EXPECT_EQ(engine.runs().size(), 5u);
}

TEST(ReportFacts, CountsAndTheMemoryState) {
  CommandWorld world;
  const double now = world.clock->now();
  // The order is meetings, known voices, memory; the loop below relies on it when it reads facts
  // by index.
  EXPECT_EQ(report_facts(world.home.path(), now), (std::vector<std::pair<std::string, std::string>>{
                                                      {"meetings", "0"}, {"known voices", "0"}, {"memory", "on"}}));
  std::ofstream(world.home.path() / "people.json")
      << R"([{"id":"A","name":"Ana","prints":[],"lastHeard":"2024-03-05T09:04:00Z"}])";
  struct Case {
    std::optional<bool> memory;
    std::optional<double> paused_until;
    const char* state;
  };
  // Off wins over a pause, and an unset memory counts as on. A pause holds only while its end is
  // later than now: now + 60 is paused, while an end equal to now is already over.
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
  // Taken from the same registry the command reads, so the expected text does not depend on the
  // machine running the test.
  const std::string windows_line = telemetry::windows_version_text(*world.registry);
  // The facts appear here in alphabetical order, not in the order report_facts returns them. Lines
  // are joined with CR LF, and the log's own final newline is dropped.
  EXPECT_EQ(copied[0], "Yolt 0.2.5\r\n" + windows_line +
                           "\r\nknown voices: 1\r\nmeetings: 0\r\nmemory: on\r\n\r\nLog:\r\n"
                           "2024-03-05T09:04:00Z memory indexed=2 ms=5");
}

}  // namespace
}  // namespace yolt::window
