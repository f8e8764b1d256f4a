/*
 * Checks the calls pane at three levels: the pane built from a data folder and written as JSON,
 * the reader that turns a request into a typed change, and the commands sent through the headless
 * bridge. The first level goes through Sources, whose registry and devices a test fills before it
 * asks for the pane. The command tests instead compare each answer with pane_json, which builds
 * the pane again from the same data folder. That expected text therefore has to be made when the
 * folder already holds what the command saved.
 */
#include "yolt/window/settings/calls_pane.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "command_support.hpp"
#include "qev/audio/windows.hpp"
#include "yolt/foundation/json_write.hpp"
#include "yolt/core/prefs/prefs.hpp"
#include "yolt/platform/files.hpp"

namespace yolt::window {
namespace {

namespace fs = std::filesystem;
using json::Value;
using platform::AudioEndpoint;
using testing::CommandWorld;

// A file of `bytes` apparent bytes; sparse, so the gigabytes cost nothing.
void sized_file(const fs::path& path, std::uint64_t bytes) {
  fs::create_directories(path.parent_path());
  // resize_file works only on an existing file, so an empty one is created first, in a folder that
  // must exist too because ofstream creates none.
  std::ofstream(path, std::ios::binary).close();
  fs::resize_file(path, bytes);
}

// Puts the whole first-run set in place at full size, which makes the pane's download part null.
// The contents are only zero bytes, so these files serve tests that go by size.
void all_model_files(const fs::path& home) {
  for (const ModelFileRow& file : first_run_model_files) {
    sized_file(home_model_folder(home, file.model) / file.name, file.bytes);
  }
}

// Returns void because ASSERT_TRUE needs it. A failed write ends only this helper, and the calling
// test runs on with the failure recorded.
void write_settings(const fs::path& home, const std::string& text) {
  ASSERT_TRUE(platform::write_whole_file(home / "settings.json", text));
}

std::string settings_of(const fs::path& home) {
  return platform::read_whole_file(home / "settings.json").value_or("<none>");
}

// The pane of a data home, built over the test's registry and devices.
struct Sources {
  platform::MemoryRegistry registry;
  platform::FakeAudioEndpoints endpoints;

  // Without this value the registry is empty and the pane's "blocked" is null, as the first golden
  // state expects.
  void deny_microphone() {
    ASSERT_TRUE(registry.set_value(platform::Hive::current_user, qev::audio::microphone_consent_key, "Value",
                                   std::string("Deny")));
  }
  // Makes a new app state on each call, so a test can change the settings file, the registry or
  // the devices and then ask again. The language picks only the words.
  CallsPane pane(const fs::path& home, std::string_view language = "en") const {
    Yolt app;
    app.home = home;
    app.words = qev::words::load_strings("yolt", language);
    const CallsPaneSources sources{registry, endpoints,
                                   [&](std::string_view model) { return home_model_folder(home, model); }};
    return build_calls_pane(app, sources);
  }
  std::string json(const fs::path& home, std::string_view language = "en") const {
    std::string out;
    write_calls_pane(pane(home, language), out);
    return out;
  }
};

// The golden pieces follow the order of the written pane and end in a comma, so they join with the
// parts that differ between states. "calendar" is missing from these choices although the change
// reader accepts it as a start.
const std::string kStarts =
    R"("when":"When a call starts","starts":[{"key":"ask","title":"Ask me"},)"
    R"({"key":"always","title":"Start for every call"},{"key":"never","title":"Only when I ask"}],)";
// Stops just before "pill_setting", the first value after it that depends on the saved settings.
const std::string kConsentAndPills =
    R"("consent":"Let the others know you take notes, and ask first where the law wants everyone's consent to a )"
    R"(recording.","pill":{"title":"Recording notice","text":"When Yolt starts on its own, with “Not this one”"},)"
    R"("pills":[{"key":"fewSeconds","title":"A few seconds"},{"key":"wholeCall","title":"The whole call"},)"
    R"({"key":"never","title":"Never"}],)";
const std::string kPolicies =
    R"("policies":[{"key":"default","title":"Default"},{"key":"takeNotes","title":"Take notes"},)"
    R"({"key":"ask","title":"Ask"},{"key":"never","title":"Never"}],"other_apps":"Other apps",)";
// Holds just the choices for other apps, which are two of the four policies. The footer text is in
// kFooter, since the varying "other" value is written between them.
const std::string kOthersAndFooter =
    R"("others":[{"key":"default","title":"Default"},{"key":"never","title":"Never"}],)";
// Contains the closing brace of the whole object, so it has to come last.
const std::string kFooter =
    R"("footer":"Default: as “When a call starts” says. Never: Yolt stays quiet there, but its icon in the )"
    R"(notification area still takes notes."})";

// Compares the complete text, so key order, spacing and escaping are part of what the page can
// rely on, not only the values.
TEST(CallsPane, GoldenStates) {
  {
    // Nothing saved, no device, nothing downloaded.
    platform::TempFolder home;
    // With no settings file the defaults show: start "ask", a notice of a few seconds and other
    // apps "default". The system row is then the only microphone, so mic_chosen is 0.
    EXPECT_EQ(Sources().json(home.path()),
              R"({"lang":"en","download":{"line":"Downloading the model, 0%","share":0.0,"hint":"It keeps )"
              R"(downloading in the background, and you'll get a notification when it's ready.",)"
              R"("try_again":"Try again"},"blocked":null,)" +
                  kStarts + R"("start":"ask",)" + kConsentAndPills +
                  R"("pill_setting":"fewSeconds","microphone":"Microphone",)"
                  R"("microphones":[{"key":null,"title":"System default"}],"mic_chosen":0,"call_apps":"Call apps",)"
                  R"("no_apps":"Yolt lists each call app here after its first call.","apps":[],)" +
                  kPolicies + R"("only_listed":null,)" + kOthersAndFooter + R"("other":"default",)" + kFooter);
  }
  {
    // Everything set: consent refused, models on disk, a saved calendar
    // start, a saved microphone matched without regard to case, apps with
    // and without a notice, one of them never a call app.
    platform::TempFolder home;
    all_model_files(home.path());
    // The saved "calendar" is not among the offered starts, so the pane answers "ask". OBS64.EXE
    // gets no row, zoom.exe has no policy entry and reads "default", and otherApps "never" is what
    // fills "only_listed".
    write_settings(home.path(), R"({"start":"calendar","recordingPill":"wholeCall","microphone":"USB-2",)"
                                R"("callApps":[{"id":"zoom.exe","name":"Zoom"},{"id":"OBS64.EXE","name":"OBS"},)"
                                R"({"id":"teams.exe","name":"Teams \"new\""}],"callPolicies":{"teams.exe":"never"},)"
                                R"("noPill":["zoom.exe"],"otherApps":"never"})");
    Sources sources;
    sources.deny_microphone();
    sources.endpoints.default_id = "usb-2";
    // The name with spaces is trimmed inside "System default (Headset)" but kept as it is in its
    // own row. usb-2 is both the default and the saved device, and its row comes before usb-1
    // although it is listed second here. The saved "USB-2" thus selects index 1, right after the
    // system row.
    sources.endpoints.endpoints = {AudioEndpoint{"usb-1", "Desk"}, AudioEndpoint{"usb-2", "  Headset \t"}};
    EXPECT_EQ(sources.json(home.path()),
              R"({"lang":"en","download":null,"blocked":{"title":"Microphone","text":"To hear you in calls. )"
              R"(Only while Yolt takes notes.","state":"Off","how":"In Settings, on the Microphone page, turn on )"
              R"(“Let desktop apps access your microphone”.","button":"Open Settings",)"
              R"("open":"ms-settings:privacy-microphone"},)" +
                  kStarts + R"("start":"ask",)" + kConsentAndPills +
                  R"("pill_setting":"wholeCall","microphone":"Microphone",)"
                  R"~("microphones":[{"key":null,"title":"System default (Headset)"},)~"
                  R"({"key":"usb-2","title":"  Headset \t"},{"key":"usb-1","title":"Desk"}],"mic_chosen":1,)"
                  R"("call_apps":"Call apps","no_apps":"Yolt lists each call app here after its first call.",)"
                  R"("apps":[{"id":"zoom.exe","name":"Zoom","policy":"default",)"
                  R"("no_pill":["No recording notice","Show again"]},)"
                  R"({"id":"teams.exe","name":"Teams \"new\"","policy":"never","no_pill":null}],)" +
                  kPolicies + R"("only_listed":"Only the apps set to Take notes or Ask.",)" + kOthersAndFooter +
                  R"("other":"never",)" + kFooter);
  }
}

TEST(CallsPane, DownloadShareAndPercentText) {
  platform::TempFolder home;
  // About 42 % of the set: the notes model's file half there as a partial download.
  const ModelFileRow& notes = first_run_model_files.back();
  // The bytes of a ".part" file count towards the share just as a finished file's do. The list's
  // last entry has to be a file large enough to hold this size as a partial download.
  sized_file(home_model_folder(home.path(), notes.model) / (std::string(notes.name) + ".part"), 2'703'000'000);
  const auto pane = Sources().pane(home.path(), "fr");
  ASSERT_TRUE(pane.download);
  // An exact comparison of doubles holds here because the share is already brought to whole
  // hundredths, in step with the percent in the text.
  EXPECT_EQ(pane.download->share, 0.42);
  // French puts a narrow no-break space before the percent sign, while the English line above has
  // "0%" with nothing between.
  EXPECT_THAT(pane.download->line, ::testing::EndsWith("42\u202F%"));
}

TEST(CallsPane, MicrophoneRows) {
  struct Case {
    const char* name;
    std::vector<AudioEndpoint> devices;
    // Empty means that no settings file is written at all, not that a null is saved.
    std::optional<std::string> saved;
    std::string language;
    std::vector<KeyedChoice> rows;
    // An index into the rows, where 0 is the system default, the row without a key.
    std::uint64_t chosen;
  };
  // No case sets a default id, yet the system row names the single device, unless its name is
  // blank. A match in another case keeps the device's own spelling, so saved "mic-a" selects the
  // row "Mic-A". A saved device that is gone gets a row at the end: with mic-b plugged in and
  // mic-a saved, the rows are system, mic-b, mic-a, and the choice is 2.
  const std::vector<Case> cases = {
      {"no device, nothing saved", {}, std::nullopt, "en", {{std::nullopt, "System default"}}, 0},
      {"no device, Japanese", {}, std::nullopt, "ja", {{std::nullopt, "システムのデフォルト"}}, 0},
      {"a name of spaces only",
       {{"a", "   "}},
       std::nullopt,
       "en",
       {{std::nullopt, "System default"}, {"a", "   "}},
       0},
      {"saved in another case",
       {{"Mic-A", "A"}},
       "mic-a",
       "en",
       {{std::nullopt, "System default (A)"}, {"Mic-A", "A"}},
       1},
      {"saved and unplugged",
       {{"mic-b", "B"}},
       "mic-a",
       "en",
       {{std::nullopt, "System default (B)"}, {"mic-b", "B"}, {"mic-a", "Unplugged microphone"}},
       2},
      {"saved, no device at all",
       {},
       "mic-a",
       "en",
       {{std::nullopt, "System default"}, {"mic-a", "Unplugged microphone"}},
       1},
  };
  for (const auto& c : cases) {
    platform::TempFolder home;
    // The id goes into the JSON text unescaped, so a new case must not use quotes or backslashes
    // in it.
    if (c.saved) write_settings(home.path(), R"({"microphone":")" + *c.saved + R"("})");
    Sources sources;
    sources.endpoints.endpoints = c.devices;
    const auto pane = sources.pane(home.path(), c.language);
    EXPECT_EQ(pane.microphones, c.rows) << c.name;
    EXPECT_EQ(pane.mic_chosen, c.chosen) << c.name;
  }
}

// A request may be an object with its keys in any order, or an array with the kind of change
// first. Unneeded keys are ignored, as the "start" in the pill request shows. Only the
// microphone's id may be left out, which reads the same as null; a missing id in a policy or
// showPill request is refused.
TEST(CallsChangeReader, ReadsTheSixChangesAndRefusesTheRest) {
  // Turns a change into one line of text, so a single table can list accepted requests and
  // refusals side by side.
  const auto shown = [](const CallsChange& change) -> std::string {
    // std::visit needs an overload for each alternative, so a new kind of change stops this test
    // from compiling until it is added here.
    struct Show {
      std::string operator()(const CallsChange::Start& c) const { return "start " + std::string(enum_text(c.start)); }
      std::string operator()(const CallsChange::Pill& c) const { return "pill " + std::string(enum_text(c.pill)); }
      std::string operator()(const CallsChange::Microphone& c) const { return "microphone " + c.id.value_or("-"); }
      std::string operator()(const CallsChange::Policy& c) const {
        return "policy " + c.id + " " + std::string(enum_text(c.policy));
      }
      std::string operator()(const CallsChange::OtherApps& c) const {
        return "otherApps " + std::string(enum_text(c.other_apps));
      }
      std::string operator()(const CallsChange::ShowPill& c) const {
        return "showPill " + c.id + (c.shows ? " true" : " false");
      }
    };
    return std::visit(Show{}, change.change);
  };
  // Lengths in the messages leave out the leading kind: ["policy","zoom.exe"] counts as 1 of 2
  // elements. When both fields of a policy are missing, "id" is reported because it is looked for
  // first. An enum value may also be a map with exactly one key, so {"never":null} reads as never
  // and two keys are refused.
  const struct {
    const char* request;
    const char* result;  // the change read, or the reader's message
  } cases[] = {
      {R"({"change":"start","start":"always"})", "start always"},
      {R"({"change":"start","start":"calendar"})", "start calendar"},
      {R"({"pill":"wholeCall","change":"pill","start":"never"})", "pill wholeCall"},
      {R"({"change":"microphone","id":"hw:CARD=U,DEV=0"})", "microphone hw:CARD=U,DEV=0"},
      {R"({"change":"microphone","id":null})", "microphone -"},
      {R"({"change":"microphone"})", "microphone -"},
      {R"({"change":"policy","id":"zoom.exe","policy":"takeNotes"})", "policy zoom.exe takeNotes"},
      {R"({"change":"otherApps","otherApps":"never"})", "otherApps never"},
      {R"({"change":"showPill","id":"zoom.exe","shows":true})", "showPill zoom.exe true"},
      {R"({"change":"start","start":{"never":null}})", "start never"},
      {R"(["policy","zoom.exe","ask"])", "policy zoom.exe ask"},
      {R"(["microphone",null])", "microphone -"},
      // Refused.
      {R"({"change":"Start","start":"ask"})",
       "unknown variant `Start`, expected one of `start`, `pill`, `microphone`, `policy`, `otherApps`, `showPill`"},
      {R"({"start":"ask"})", "missing field `change`"},
      {R"({"change":true})", "invalid type: boolean `true`, expected variant identifier"},
      {R"("start")", "invalid type: string \"start\", expected internally tagged enum Change"},
      {R"({"change":"start","start":"sometimes"})",
       "unknown variant `sometimes`, expected one of `ask`, `calendar`, `always`, `never`"},
      {R"({"change":"start","start":3})", "invalid type: integer `3`, expected string or map"},
      {R"({"change":"start","start":{"ask":null,"never":null}})", "invalid value: map, expected map with a single key"},
      {R"({"change":"otherApps","otherApps":"always"})", "unknown variant `always`, expected `default` or `never`"},
      {R"({"change":"pill"})", "missing field `pill`"},
      {R"({"change":"policy","id":"zoom.exe"})", "missing field `policy`"},
      {R"({"change":"policy","policy":"ask"})", "missing field `id`"},
      {R"({"change":"policy"})", "missing field `id`"},
      {R"({"change":"policy","id":5,"policy":"ask"})", "invalid type: integer `5`, expected a string"},
      {R"({"change":"microphone","id":false})", "invalid type: boolean `false`, expected a string"},
      {R"({"change":"showPill","id":"zoom.exe","shows":"yes"})", "invalid type: string \"yes\", expected a boolean"},
      {R"({"change":"showPill","shows":true})", "missing field `id`"},
      {R"(["policy","zoom.exe"])", "invalid length 1, expected struct variant Change::Policy with 2 elements"},
      {R"(["pill"])", "invalid length 0, expected struct variant Change::Pill with 1 element"},
      {R"([])", "invalid length 0, expected internally tagged enum Change"},
  };
  for (const auto& c : cases) {
    const auto read = read_calls_change(Value::parse(c.request));
    // A request refused by mistake puts its message in the comparison, so the failure output says
    // why.
    EXPECT_EQ(read ? shown(*read) : read.error().message, c.result) << c.request;
  }
}

// ---- The commands ------------------------------------------------------------

Value change(const char* request) { return Value{{"change", Value::parse(request)}}; }

// Gives the pane a command should answer, from the world's folder as it is at the time of the
// call. A test that changes settings must call it after the command, or it describes the old
// state.
std::string pane_json(const CommandWorld& world) {
  std::string out;
  // An empty registry equals the world's own as long as a test puts nothing in that one.
  const platform::MemoryRegistry none;
  // These are the machine's real devices, so the expected text makes no assumption about which
  // microphones exist.
  const CallsPaneSources sources{none, platform::system_audio_endpoints(),
                                 [&](std::string_view model) { return home_model_folder(world.home.path(), model); }};
  write_calls_pane(build_calls_pane(world.state(), sources), out);
  return out;
}

TEST(CallsCommands, PaneAndChangesAnswerThePaneFromDisk) {
  CommandWorld world;
  const auto pane = world.run("calls_pane");
  ASSERT_TRUE(pane.ok);
  EXPECT_EQ(pane.json, pane_json(world));

  // The consent note: true the first time "always" is chosen, and only then.
  const auto always = world.run("calls_change", change(R"({"change":"start","start":"always"})"));
  ASSERT_TRUE(always.ok) << always.json;
  // The answer is an array of the new pane and the flag for the consent note. The expected pane is
  // read after the save, so equality shows that the answer matches the disk.
  EXPECT_EQ(always.json, "[" + pane_json(world) + ",true]");
  EXPECT_TRUE(load_prefs(world.home.path()).told_consent);
  EXPECT_THAT(always.json, ::testing::HasSubstr(R"("start":"always")"));
  // Both sides are arguments of one comparison and may be evaluated in either order. That does no
  // harm here, because the repeated change leaves the settings the pane shows as they were.
  EXPECT_EQ(world.run("calls_change", change(R"({"change":"start","start":"always"})")).json,
            "[" + pane_json(world) + ",false]");

  // "ask" never shows the note and leaves toldConsent as it was.
  for (const bool told : {false, true}) {
    // Replaces the whole file, so each round starts without the "always" saved above and with a
    // known toldConsent.
    write_settings(world.home.path(), told ? R"({"toldConsent":true})" : "{}");
    const auto ask = world.run("calls_change", change(R"({"change":"start","start":"ask"})"));
    EXPECT_THAT(ask.json, ::testing::EndsWith(",false]"));
    EXPECT_EQ(load_prefs(world.home.path()).told_consent, told);
  }

  // A policy back to default drops the app's entry; a hidden notice shows
  // on the app's row until it is shown again.
  write_settings(world.home.path(),
                 R"({"callApps":[{"id":"zoom.exe","name":"Zoom"}],"callPolicies":{"zoom.exe":"ask"}})");
  EXPECT_THAT(world.run("calls_change", change(R"({"change":"policy","id":"zoom.exe","policy":"default"})")).json,
              ::testing::HasSubstr(R"("apps":[{"id":"zoom.exe","name":"Zoom","policy":"default","no_pill":null}])"));
  // "default" is stored as the absence of an entry, so choosing it erases the app from the map
  // instead of saving the word.
  EXPECT_TRUE(load_prefs(world.home.path()).call_policies.empty());
  EXPECT_THAT(world.run("calls_change", change(R"({"change":"showPill","id":"zoom.exe","shows":false})")).json,
              ::testing::HasSubstr(R"("no_pill":["No recording notice","Show again"])"));
  // The hidden notice is kept as the app's id in a set, apart from its policy. Showing it again
  // takes the id out, which leaves the set empty below.
  EXPECT_TRUE(load_prefs(world.home.path()).no_pill.contains("zoom.exe"));
  EXPECT_THAT(world.run("calls_change", change(R"({"change":"showPill","id":"zoom.exe","shows":true})")).json,
              ::testing::HasSubstr(R"("no_pill":null)"));
  EXPECT_TRUE(load_prefs(world.home.path()).no_pill.empty());
}

TEST(CallsCommands, RefusedOrFailedChangesLeaveSettingsAsTheyWere) {
  CommandWorld world;
  // The spaces around the key and the colon let the comparison below notice a file rewritten with
  // the same values but other spacing.
  const std::string saved = R"({ "start" : "never" })";
  write_settings(world.home.path(), saved);
  const struct {
    Value args;
    const char* error;
  } cases[] = {
      {Value::object(), "command `calls_change`: missing argument `change`"},
      {change(R"({"change":"otherApps","otherApps":"always"})"),
       "command `calls_change`: invalid argument `change`: unknown variant `always`, expected `default` or `never`"},
      {change(R"({"change":"showPill","id":"zoom.exe","shows":"no"})"),
       "command `calls_change`: invalid argument `change`: invalid type: string \"no\", expected a boolean"},
  };
  for (const auto& c : cases) {
    const auto refused = world.run("calls_change", c.args);
    EXPECT_FALSE(refused.ok);
    // A refusal is answered as a JSON string, so the quotes inside a message arrive escaped. The
    // expected text goes through the same writer to match.
    EXPECT_EQ(refused.json, json::to_compact(Value(c.error)));
    EXPECT_EQ(settings_of(world.home.path()), saved);
  }

  // A save that fails answers the error's text and leaves nothing changed.
  CommandWorld blocked;
  // A folder that has an entry stands where the file should go, so neither writing to that path
  // nor renaming a file over it can succeed.
  fs::create_directories(blocked.home.path() / "settings.json" / "x");
  const auto failed = blocked.run("calls_change", change(R"({"change":"pill","pill":"never"})"));
  EXPECT_FALSE(failed.ok);
  // The text comes from the system and differs between platforms, so only its presence is checked.
  EXPECT_THAT(failed.json, ::testing::Not(::testing::IsEmpty()));
  EXPECT_TRUE(fs::is_directory(blocked.home.path() / "settings.json" / "x"));
}

TEST(CallsCommands, RetryStartsTheModelManagerAndAnswersAtOnce) {
  CommandWorld world;
  const auto retried = world.run("retry_voice_models");
  ASSERT_TRUE(retried.ok);
  // This runs before the wait below, so the answer can't depend on the engine having finished.
  EXPECT_EQ(retried.json, pane_json(world));
  // The engine runs on its own after the answer, so the test polls every 10 ms for its first
  // record. The limit of 60 seconds is for slow machines, and a steady clock keeps it right if the
  // system time changes.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!world.shell.engine.recorded(1) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const auto runs = world.shell.engine.runs();
  // After a timeout the list is still empty, and this stops the test before it reads the first
  // run. A second start would fail here too.
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].args, std::vector<std::string>{"--models"});
  EXPECT_EQ(runs[0].yolt_home, world.home.path().string());

  // No engine at all: the pane all the same.
  fs::remove(world.shell.engine.path());
  // The engine is located by its bare name on a PATH that holds just the fake's folder, so
  // removing the fake leaves nothing to start. The command still succeeds in giving the pane.
  EXPECT_EQ(world.run("retry_voice_models").json, pane_json(world));
}

TEST(CallsCommands, WithoutTheAppStateEachFailsWithTheFrameworksText) {
  CommandWorld world(false);
  for (const char* command : {"calls_pane", "calls_change", "retry_voice_models"}) {
    // A microphone change without an id is a valid request, so calls_change can't fail over its
    // argument and the missing state is the reason left.
    const auto answer = world.run(command, change(R"({"change":"microphone"})"));
    EXPECT_FALSE(answer.ok) << command;
    EXPECT_THAT(answer.json, ::testing::HasSubstr("state")) << command;
  }
}

}  // namespace
}  // namespace yolt::window
