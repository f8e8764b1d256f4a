/*
 * Applies settings changes to a real temporary data folder, then compares the returned record, the
 * record loaded back from disk and the number of saves the recorder saw. Home writes the starting
 * record, and that write is itself recorded, so a count begins at 1 and not at 0. Each change
 * loads, edits and saves in one call, which is why the tests can chain changes on one folder. The
 * pane tests skip the disk and compute what to show from a record in memory. The tab tests cover
 * both the parsing of a name and its place in the saved file.
 */
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "prefs_test_support.hpp"
#include "yolt/foundation/testing/fake_clock.hpp"
#include "yolt/core/library/library_files.hpp"
#include "yolt/core/prefs/settings_changes.hpp"
#include "yolt/platform/files.hpp"
#include "yolt/platform/testing/failing_files.hpp"
#include "yolt/platform/testing/temp_folder.hpp"
#include "library_support.hpp"

namespace yolt {
namespace {

using platform::TempFolder;

const FakeClock test_clock(1714555800.0);

// A data home with its own recorder, starting from `prefs`.
struct Home {
  // Declared before the recorder, whose initialiser calls folder.path(). Members are initialised
  // in the order of declaration, so swapping the two would read a folder that isn't built yet.
  TempFolder folder;
  std::shared_ptr<testing::ListRecorder> recorder = std::make_shared<testing::ListRecorder>(folder.path());

  explicit Home(const Prefs& prefs = Prefs{}) {
    // Registered before the first save so that this save is counted too. The totals further down,
    // such as 6 and 13, include it.
    register_change_recorder(recorder);
    EXPECT_TRUE(save_prefs(folder.path(), prefs, test_clock));
  }
  const Path& path() const { return folder.path(); }
  // A file that can't be read gives an empty text instead of an error.
  std::string text() const { return platform::read_whole_file(path() / "settings.json").value_or(""); }
};

// ---- Notes changes --------------------------------------------------------

struct NotesCase {
  const char* what;
  // May be left empty, which starts the case from a default record.
  std::function<void(Prefs&)> before;
  NotesChange change;
  // Called without a check, so a case that expects no change still needs a function with an empty
  // body.
  std::function<void(Prefs&)> after;  // applied to the record as it was before
  bool model_changed = false;
};

// Each case states the expected record as an edit of the starting one, and the whole records are
// compared. A change that also touched some other field would therefore fail. The trimming rules
// differ by field: names, words, keys and cloud model names lose their outer white space, while a
// word to remove and a notes model are matched as given.
TEST(NotesChanges, EachChangesItsField) {
  // An unknown notes model leaves the old one in place: " fast" on a record with precise keeps
  // precise. An unknown provider works the other way and clears the field, just as "local" and an
  // empty text do, so "other" on a record with mistral ends with no provider.
  const std::vector<NotesCase> cases = {
      {"name trimmed", {}, {NotesChange::YourName{"  Ada  "}}, [](Prefs& p) { p.your_name = "Ada"; }},
      {"name of white space clears it",
       [](Prefs& p) { p.your_name = "Ada"; },
       {NotesChange::YourName{" \t\xE3\x80\x80 "}},
       [](Prefs& p) { p.your_name = ""; }},
      {"model balanced",
       {},
       {NotesChange::Model{"balanced"}},
       [](Prefs& p) { p.notes_model = ModelChoice::balanced; },
       true},
      {"model in another case", {}, {NotesChange::Model{"Fast"}}, [](Prefs&) {}},
      {"model after a space",
       [](Prefs& p) { p.notes_model = ModelChoice::precise; },
       {NotesChange::Model{" fast"}},
       [](Prefs&) {}},
      {"model unchanged", {}, {NotesChange::Model{"fast"}}, [](Prefs&) {}},
      {"keep audio off", {}, {NotesChange::KeepAudio{false}}, [](Prefs& p) { p.keep_audio = false; }},
      {"names off", {}, {NotesChange::Names{false}}, [](Prefs& p) { p.no_call_context = true; }},
      {"names on",
       [](Prefs& p) { p.no_call_context = true; },
       {NotesChange::Names{true}},
       [](Prefs& p) { p.no_call_context = false; }},
      {"word trimmed of spaces and tabs",
       [](Prefs& p) { p.words = {"a"}; },
       {NotesChange::AddWord{"\tKubernetes "}},
       [](Prefs& p) {
         // The new word goes to the end, so the order in which words were added is kept.
         p.words = {"a", "Kubernetes"};
       }},
      {"word already there",
       [](Prefs& p) { p.words = {"Kubernetes"}; },
       {NotesChange::AddWord{"Kubernetes"}},
       [](Prefs&) {}},
      {"word in another case is another word",
       [](Prefs& p) { p.words = {"Kubernetes"}; },
       {NotesChange::AddWord{"kubernetes"}},
       [](Prefs& p) {
         // Words are compared byte for byte. "kubernetes" joins "Kubernetes", whereas a second
         // "Kubernetes" in the case before leaves the list alone.
         p.words = {"Kubernetes", "kubernetes"};
       }},
      {"no-break spaces stay",
       {},
       {NotesChange::AddWord{"\xC2\xA0x\xC2\xA0"}},
       [](Prefs& p) { p.words = {"\xC2\xA0x\xC2\xA0"}; }},
      {"empty word", {}, {NotesChange::AddWord{" \t "}}, [](Prefs&) {}},
      {"remove every copy",
       [](Prefs& p) {
         // Two copies on either side of another word show that removal doesn't stop at the first
         // match: K, a, K becomes a.
         p.words = {"K", "a", "K"};
       },
       {NotesChange::RemoveWord{"K"}},
       [](Prefs& p) { p.words = {"a"}; }},
      {"remove is not trimmed", [](Prefs& p) { p.words = {"K"}; }, {NotesChange::RemoveWord{" K"}}, [](Prefs&) {}},
      {"provider lower-cased and trimmed",
       {},
       {NotesChange::CloudProvider{" OpenAI "}},
       [](Prefs& p) { p.cloud_provider = "openai"; }},
      {"provider anthropic",
       {},
       {NotesChange::CloudProvider{"anthropic"}},
       [](Prefs& p) { p.cloud_provider = "anthropic"; }},
      {"provider local",
       [](Prefs& p) { p.cloud_provider = "mistral"; },
       {NotesChange::CloudProvider{"local"}},
       [](Prefs& p) { p.cloud_provider.reset(); }},
      {"provider unknown",
       [](Prefs& p) { p.cloud_provider = "mistral"; },
       {NotesChange::CloudProvider{"other"}},
       [](Prefs& p) { p.cloud_provider.reset(); }},
      {"provider empty",
       [](Prefs& p) { p.cloud_provider = "mistral"; },
       {NotesChange::CloudProvider{""}},
       [](Prefs& p) { p.cloud_provider.reset(); }},
      {"key trimmed", {}, {NotesChange::CloudApiKey{" sk-1\n"}}, [](Prefs& p) { p.cloud_api_key = "sk-1"; }},
      {"key of white space",
       [](Prefs& p) { p.cloud_api_key = "sk-1"; },
       {NotesChange::CloudApiKey{"  "}},
       [](Prefs& p) { p.cloud_api_key.reset(); }},
      {"model name trimmed", {}, {NotesChange::CloudModel{" m-1 "}}, [](Prefs& p) { p.cloud_model = "m-1"; }},
      {"model name of white space",
       [](Prefs& p) { p.cloud_model = "m"; },
       {NotesChange::CloudModel{"\t"}},
       [](Prefs& p) { p.cloud_model.reset(); }},
  };
  for (const auto& c : cases) {
    Prefs before;
    // Calling an empty std::function throws, so cases without a setup are skipped here.
    if (c.before) c.before(before);
    // A new folder for each case keeps one case's file from being the next one's starting point.
    Home home(before);
    // Taken after Home has saved, so the check at the end measures the change alone.
    const int hooks = static_cast<int>(home.recorder->paths().size());

    auto result = apply_notes_change(home.path(), c.change, test_clock);
    // Must stop the test on failure, because the lines below dereference the result.
    ASSERT_TRUE(result) << c.what;
    Prefs expected = before;
    c.after(expected);
    EXPECT_EQ(result->prefs, expected) << c.what;
    EXPECT_EQ(result->model_changed, c.model_changed) << c.what;
    // Read back from disk, since a right record in the result doesn't prove that the same record
    // was written.
    EXPECT_EQ(load_prefs(home.path()), expected) << c.what;
    // Saved, and the hook ran, also when nothing changed.
    EXPECT_EQ(static_cast<int>(home.recorder->paths().size()), hooks + 1) << c.what;
  }
}

// A field trimmed to nothing loses its key in the file and isn't written as an empty string. The
// three changes run one after the other on the same file, so each must also keep what the earlier
// ones removed.
TEST(NotesChanges, EmptiedFieldsLeaveTheFile) {
  Prefs before;
  before.your_name = "Ada";
  before.cloud_api_key = "sk-1";
  before.cloud_model = "m";
  Home home(before);
  ASSERT_TRUE(apply_notes_change(home.path(), {NotesChange::YourName{"   "}}, test_clock));
  ASSERT_TRUE(apply_notes_change(home.path(), {NotesChange::CloudApiKey{" "}}, test_clock));
  ASSERT_TRUE(apply_notes_change(home.path(), {NotesChange::CloudModel{" "}}, test_clock));
  EXPECT_EQ(home.text().find("yourName"), std::string::npos);
  EXPECT_EQ(home.text().find("cloudApiKey"), std::string::npos);
  EXPECT_EQ(home.text().find("cloudModel"), std::string::npos);
}

// Puts a folder where the settings file belongs, so the save fails on the real file system, and
// checks that all three ways to change settings report it.
TEST(NotesChanges, AFailedSaveReturnsTheError) {
  Home home;
  // Something in the way of the rename.
  const Path target = home.path() / "settings.json";
  // The name has to be free before a folder can be made there.
  ASSERT_TRUE(platform::remove_file(target));
  ASSERT_TRUE(platform::make_folder(target));
  ASSERT_TRUE(platform::write_whole_file(target / "x", "x"));

  EXPECT_FALSE(apply_notes_change(home.path(), {NotesChange::Model{"precise"}}, test_clock));
  EXPECT_FALSE(apply_calls_change(home.path(), {CallsChange::Start{StartWhen::always}}, test_clock));
  EXPECT_FALSE(set_settings_tab(home.path(), SettingsTab::notes, test_clock));
  // The hook runs for a completed save and not for an attempt, so three failed changes add nothing
  // to the count.
  EXPECT_EQ(static_cast<int>(home.recorder->paths().size()), 1);  // the first save only
}

// Here the failure is injected at the open step, before any new content could reach the settings
// file. The old file must survive whole.
TEST(NotesChanges, AfterAFailedSaveTheFileIsAsItWas) {
  Prefs before;
  before.your_name = "Ada";
  Home home(before);
  // No new file in the folder, as in a read-only one.
  platform::FailingFiles files;
  files.fail_at(1, EACCES, platform::FileStep::open);
  auto result = apply_notes_change(home.path(), {NotesChange::Model{"precise"}}, test_clock, files);
  ASSERT_FALSE(result);
  // The system's error code reaches the caller unchanged, so a caller can tell a refused write
  // from other failures.
  EXPECT_EQ(result.error().code, EACCES);
  // Loads without the failing files object, so this reads what is really in the folder.
  EXPECT_EQ(load_prefs(home.path()), before);
  EXPECT_EQ(static_cast<int>(home.recorder->paths().size()), 1);
}

// ---- Calls changes --------------------------------------------------------

TEST(CallsChanges, StartAlwaysShowsTheConsentNoteOnce) {
  // The starting record has told_consent false. Choosing always turns it true and asks the caller
  // to show the note in the same result, so the flag on disk is what stops a second showing.
  Home home;
  auto first = apply_calls_change(home.path(), {CallsChange::Start{StartWhen::always}}, test_clock);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->show_consent_note);
  EXPECT_EQ(first->prefs.start, StartWhen::always);
  EXPECT_TRUE(first->prefs.told_consent);
  // Checked on disk as well, because the next change starts from the saved file.
  EXPECT_TRUE(load_prefs(home.path()).told_consent);

  auto again = apply_calls_change(home.path(), {CallsChange::Start{StartWhen::always}}, test_clock);
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->show_consent_note);

  // Leaving always must not reset the flag, or the note would come back the next time always is
  // chosen.
  for (StartWhen start : {StartWhen::ask, StartWhen::calendar, StartWhen::never}) {
    auto other = apply_calls_change(home.path(), {CallsChange::Start{start}}, test_clock);
    ASSERT_TRUE(other);
    EXPECT_FALSE(other->show_consent_note);
    EXPECT_TRUE(other->prefs.told_consent);  // never set back
    EXPECT_EQ(other->prefs.start, start);
  }
  // One first save, two changes to always and three in the loop make 6. Choosing always again is
  // saved although the record stays the same.
  EXPECT_EQ(static_cast<int>(home.recorder->paths().size()), 6);
}

// The flag belongs to choosing always and not to any change of start, so a first choice of never
// leaves it false.
TEST(CallsChanges, OtherStartsNeverShowTheNote) {
  Home home;
  auto r = apply_calls_change(home.path(), {CallsChange::Start{StartWhen::never}}, test_clock);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->show_consent_note);
  EXPECT_FALSE(r->prefs.told_consent);
}

TEST(CallsChanges, PoliciesPillsAndMicrophone) {
  Home home;
  // Uses EXPECT because ASSERT returns without a value and can't be used in a lambda that returns
  // Prefs. After a failure it hands back a default record, so the remaining checks still run.
  auto apply = [&](CallsChange change) {
    auto r = apply_calls_change(home.path(), std::move(change), test_clock);
    EXPECT_TRUE(r);
    return r ? r->prefs : Prefs{};
  };
  EXPECT_EQ(apply({CallsChange::Policy{"zoom.exe", CallPolicy::take_notes}}).call_policies,
            (std::map<std::string, CallPolicy>{{"zoom.exe", CallPolicy::take_notes}}));
  // A second policy for the same app replaces the first.
  EXPECT_EQ(apply({CallsChange::Policy{"zoom.exe", CallPolicy::never}}).call_policies.at("zoom.exe"),
            CallPolicy::never);
  // The default policy is stored as no entry at all. Setting it removes an existing entry, and for
  // an app without one, such as teams.exe below, it adds none.
  EXPECT_TRUE(apply({CallsChange::Policy{"zoom.exe", CallPolicy::default_policy}}).call_policies.empty());
  EXPECT_EQ(home.text().find("zoom.exe"), std::string::npos);
  EXPECT_TRUE(apply({CallsChange::Policy{"teams.exe", CallPolicy::default_policy}}).call_policies.empty());

  // no_pill lists the apps whose pill is off, so showing false adds an id and true takes it out.
  // Each is done twice to show that repeating it changes nothing.
  apply({CallsChange::ShowPill{"zoom.exe", false}});
  EXPECT_EQ(apply({CallsChange::ShowPill{"zoom.exe", false}}).no_pill, std::set<std::string>{"zoom.exe"});
  EXPECT_TRUE(apply({CallsChange::ShowPill{"zoom.exe", true}}).no_pill.empty());
  EXPECT_TRUE(apply({CallsChange::ShowPill{"zoom.exe", true}}).no_pill.empty());

  // A microphone id is kept with its blanks, unlike a name or a word, since trimming could make it
  // a different id.
  EXPECT_EQ(apply({CallsChange::Microphone{" Mic 1 "}}).microphone, " Mic 1 ");
  // No value means the system default, and the key then leaves the file.
  EXPECT_FALSE(apply({CallsChange::Microphone{std::nullopt}}).microphone);
  EXPECT_EQ(home.text().find("microphone"), std::string::npos);

  EXPECT_EQ(apply({CallsChange::Pill{PillMode::never}}).recording_pill, PillMode::never);
  EXPECT_EQ(apply({CallsChange::OtherApps{OtherAppsPolicy::never}}).other_apps, OtherAppsPolicy::never);
  // 12 changes, each saved once, plus the first save.
  EXPECT_EQ(static_cast<int>(home.recorder->paths().size()), 13);
  // Apps are never added or removed by a change.
  EXPECT_TRUE(load_prefs(home.path()).call_apps.empty());
}

// ---- Calls pane core ------------------------------------------------------

using qev::audio::CaptureDevice;

// The list starts with the system default, labelled with the first device's name, followed by the
// devices in their given order. A saved id that matches none of them is added at the end as
// unplugged, so the user's choice stays visible.
TEST(CallsPane, Microphones) {
  struct Case {
    const char* what;
    std::vector<CaptureDevice> devices;
    std::optional<std::string> saved;
    std::vector<MicChoice> microphones;
    // An index into the list with the default at 0, so device i sits at i + 1. With devices a and
    // Mic-B, a saved "mic-b" matches the second device and gives 2. A missing id gives 2 with one
    // device and 1 with none.
    std::size_t chosen;
  };
  using D = MicChoice::Device;
  const std::vector<Case> cases = {
      {"no devices, none saved", {}, std::nullopt, {{MicChoice::SystemDefault{}}}, 0},
      {"devices, none saved",
       {{"a", "A"}, {"b", ""}},
       std::nullopt,
       {{MicChoice::SystemDefault{"A"}}, {D{"a", "A"}}, {D{"b", ""}}},
       0},
      {"saved differs in ASCII case",
       {{"a", "A"}, {"Mic-B", "B"}},
       "mic-b",
       {{MicChoice::SystemDefault{"A"}}, {D{"a", "A"}}, {D{"Mic-B", "B"}}},
       2},
      {"two devices equal without case: the first",
       {{"X", "1"}, {"x", "2"}},
       "x",
       {{MicChoice::SystemDefault{"1"}}, {D{"X", "1"}}, {D{"x", "2"}}},
       1},
      {"saved is gone",
       {{"a", "A"}},
       "gone",
       {{MicChoice::SystemDefault{"A"}}, {D{"a", "A"}}, {MicChoice::Unplugged{"gone"}}},
       2},
      {"saved is gone, no devices", {}, "gone", {{MicChoice::SystemDefault{}}, {MicChoice::Unplugged{"gone"}}}, 1},
      {"non-ASCII letters compare exactly",
       {{"\xC3\x89", "E"}},
       "\xC3\xA9",
       {{MicChoice::SystemDefault{"E"}}, {D{"\xC3\x89", "E"}}, {MicChoice::Unplugged{"\xC3\xA9"}}},
       2},
  };
  for (const auto& c : cases) {
    Prefs p;
    p.microphone = c.saved;
    const auto core = calls_pane_core(p, c.devices, true);
    EXPECT_EQ(core.microphones, c.microphones) << c.what;
    EXPECT_EQ(core.chosen_microphone, c.chosen) << c.what;
  }
}

TEST(CallsPane, AppsStartChoicesAndLinks) {
  Prefs p;
  // OBS64.EXE and Yolt.exe are dropped whatever their case. The two zoom.exe entries both stay, in
  // order, so rows are not merged by id.
  p.call_apps = {{"OBS64.EXE", "OBS"},
                 {"zoom.exe", "Zoom"},
                 {"Yolt.exe", "Yolt"},
                 {"teams.exe", "Teams"},
                 {"zoom.exe", "Zoom again"}};
  // Policies are looked up by exact id: the entry for ZOOM.EXE doesn't reach zoom.exe, whose rows
  // show the default policy.
  p.call_policies = {{"teams.exe", CallPolicy::never}, {"ZOOM.EXE", CallPolicy::ask}};
  p.no_pill = {"teams.exe"};
  p.start = StartWhen::calendar;
  p.other_apps = OtherAppsPolicy::never;
  p.recording_pill = PillMode::whole_call;

  const auto core = calls_pane_core(p, {}, true);
  EXPECT_EQ(core.apps, (std::vector<AppRow>{{"zoom.exe", "Zoom", false, CallPolicy::default_policy},
                                            {"teams.exe", "Teams", true, CallPolicy::never},
                                            {"zoom.exe", "Zoom again", false, CallPolicy::default_policy}}));
  // Calendar is not offered as a choice, so a record that holds it is shown as ask. Only the
  // display changes; the record keeps calendar until the user picks something.
  EXPECT_EQ(core.start_choices, (std::vector<StartWhen>{StartWhen::ask, StartWhen::always, StartWhen::never}));
  EXPECT_EQ(core.start_shown, StartWhen::ask);
  EXPECT_EQ(p.start, StartWhen::calendar);
  EXPECT_TRUE(core.settings_links.empty());
  EXPECT_EQ(core.other_apps, OtherAppsPolicy::never);
  EXPECT_EQ(core.recording_pill, PillMode::whole_call);

  p.start = StartWhen::always;
  // The last argument alone brings in the link to the microphone privacy page, as the device list
  // is empty in both calls.
  const auto refused = calls_pane_core(p, {}, false);
  EXPECT_EQ(refused.settings_links, std::vector<std::string>{"ms-settings:privacy-microphone"});
  EXPECT_EQ(refused.start_shown, StartWhen::always);
}

// Takes the ids from the same list the code uses, so an app added there is covered without
// touching this test.
TEST(CallsPane, EveryExcludedAppIsSkippedInAnyCase) {
  Prefs p;
  for (std::string_view id : excluded_call_apps) {
    std::string upper(id);
    // std::toupper is undefined for negative values other than EOF, hence the cast to unsigned
    // char.
    for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    p.call_apps.push_back({std::string(id), "x"});
    p.call_apps.push_back({upper, "x"});
  }
  // One trailing blank makes it another id. This row also shows that the filter compares whole ids
  // and doesn't simply empty the list.
  p.call_apps.push_back({"obs64.exe ", "not quite"});
  const auto core = calls_pane_core(p, {}, true);
  ASSERT_EQ(core.apps.size(), 1u);
  EXPECT_EQ(core.apps[0].id, "obs64.exe ");
}

// Calendar has a title too, although the pane doesn't offer it.
TEST(CallsPane, StartChoiceTitles) {
  EXPECT_EQ(start_choice_title(StartWhen::ask), "Ask me");
  EXPECT_EQ(start_choice_title(StartWhen::calendar), "Start for calendar meetings");
  EXPECT_EQ(start_choice_title(StartWhen::always), "Start for every call");
  EXPECT_EQ(start_choice_title(StartWhen::never), "Only when I ask");
}

// ---- Settings tab ---------------------------------------------------------

TEST(SettingsTab, ParsesExactNamesOnly) {
  EXPECT_EQ(parse_settings_tab("calls"), SettingsTab::calls);
  EXPECT_EQ(parse_settings_tab("devices"), SettingsTab::devices);
  EXPECT_EQ(parse_settings_tab("general"), SettingsTab::general);
  // Another case, a trailing blank, a shortened name and a number are all refused, so a name must
  // match to the byte.
  for (const char* other : {"Calls", "calls ", "", "device", "5"}) {
    EXPECT_FALSE(parse_settings_tab(other)) << other;
  }
}

TEST(SettingsTab, SetStoresTheNameInItsPlace) {
  Prefs before;
  before.share_diagnostics = true;
  before.settings_tab = "somewhere";  // read as it is, names no tab
  Home home(before);
  // Loading keeps a tab name it doesn't know, and the failure to match shows up only when the name
  // is parsed.
  EXPECT_EQ(load_prefs(home.path()).settings_tab, "somewhere");
  EXPECT_FALSE(parse_settings_tab(*load_prefs(home.path()).settings_tab));

  auto saved = set_settings_tab(home.path(), SettingsTab::agents, test_clock);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->settings_tab, "agents");
  // Pins the order of the keys by position. The three lines must begin at byte 45, the length of
  // the opening brace and two lines given below, so a key written earlier or between them would
  // break the check.
  EXPECT_EQ(home.text().find("  \"shareDiagnostics\": true,\n  \"settingsTab\": \"agents\",\n  \"start\""),
            std::string("{\n  \"muted\": false,\n  \"noAutoUpdate\": false,\n").size());
  EXPECT_EQ(static_cast<int>(home.recorder->paths().size()), 2);
}

}  // namespace
}  // namespace yolt
