/*
 * Exercises the preferences from record to disk and back: prefs_text fixes the exact bytes,
 * save_prefs puts them in settings.json under a home folder, and load_prefs or read_prefs turns
 * them into a record to compare. The tests share a fixed clock, so a log line can be compared
 * whole, and filled(), a record whose members the cases change as needed. Tests that save work in
 * a temporary folder of their own and check the names left in it as well as the contents, which is
 * how stray temporary files and kept copies of unreadable settings are noticed.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "prefs_test_support.hpp"
#include "yolt/foundation/testing/fake_clock.hpp"
#include "yolt/core/library/library_files.hpp"
#include "prefs/prefs_internal.hpp"
#include "yolt/core/prefs/prefs.hpp"
#include "yolt/platform/files.hpp"
#include "yolt/platform/testing/failing_files.hpp"
#include "yolt/platform/testing/temp_folder.hpp"
#include "library_support.hpp"

namespace yolt {
namespace {

using platform::TempFolder;
using testing::ListRecorder;
using testing::names_in;

// A file that can't be read gives "<missing>", so a comparison fails with a readable value instead
// of an exception.
std::string read_text(const Path& path) { return platform::read_whole_file(path).value_or("<missing>"); }

// Gives the permission bits alone: the mask drops the file type that st_mode also carries, so a
// regular file of mode 0600 compares equal to 0600. A failed stat gives 0, which no test here
// expects.
unsigned mode_of(const Path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

// Seconds since the Unix epoch: 1714555800 is 2024-05-01T09:30:00Z, the time the log line further
// down must start with.
const FakeClock clock_at(1714555800.0);

// Unset optionals such as words or cloudApiKey have no key at all, while the empty callApps,
// callPolicies and noPill are still written. The text ends at the brace, without a newline.
constexpr std::string_view default_text =
    "{\n"
    "  \"muted\": false,\n"
    "  \"noAutoUpdate\": false,\n"
    "  \"start\": \"ask\",\n"
    "  \"callApps\": [],\n"
    "  \"callPolicies\": {},\n"
    "  \"otherApps\": \"default\",\n"
    "  \"recordingPill\": \"fewSeconds\",\n"
    "  \"noPill\": [],\n"
    "  \"toldConsent\": false,\n"
    "  \"notesModel\": \"fast\",\n"
    "  \"keepAudio\": true,\n"
    "  \"noCallContext\": false\n"
    "}";

TEST(SavePrefs, TheDefaultsAreTwelveMembersAndReadBackEqual) {
  TempFolder home;
  ASSERT_TRUE(save_prefs(home.path(), default_prefs(), clock_at));
  const std::string text = read_text(home.path() / "settings.json");
  EXPECT_EQ(text, default_text);
  // Parsed with read_prefs, so a refusal shows. load_prefs answers with the defaults for text it
  // can't read, which would equal the expected record and hide the failure.
  auto back = read_prefs(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, default_prefs());
}

// Each member differs from what default_text shows or is absent there, so a key that is dropped or
// swapped changes the text. Several values sit on an edge: the empty microphone is still written,
// and a single space is enough for your_name to be kept.
Prefs filled() {
  Prefs p;
  p.muted = true;
  p.no_auto_update = true;
  p.share_diagnostics = false;
  p.settings_tab = "agents";
  p.start = StartWhen::always;
  p.call_apps = {{"zoom.exe", "Zoom"}};
  // Given as b, a, but the text must list a before b.
  p.call_policies = {{"b", CallPolicy::never}, {"a", CallPolicy::take_notes}};
  p.other_apps = OtherAppsPolicy::never;
  p.recording_pill = PillMode::whole_call;
  p.no_pill = {"b", "B", "a"};
  p.microphone = "";
  p.told_consent = true;
  p.memory = true;
  p.memory_paused_until = 120;
  p.your_name = " ";
  p.notes_model = ModelChoice::balanced;
  p.keep_audio = false;
  p.no_call_context = true;
  p.words = {"a/b\"c\td", "\xC3\xA9t\xC3\xA9\x01", "a/b\"c\td"};
  p.cloud_provider = "mistral";
  p.cloud_api_key = "sk-test";
  p.cloud_model = "m";
  p.calendar_ics_url = "https://example.com/cal.ics";
  p.export_folder = "C:\\Notes";
  return p;
}

// Compares the whole text, so key order, indentation and escapes are all fixed. The noPill names
// come out in byte order, capitals first: b, B, a becomes B, a, b. A whole number of seconds still
// gets a fraction: 120 becomes 120.0.
TEST(PrefsText, EveryKeyInItsPlace) {
  EXPECT_EQ(prefs_text(filled()),
            "{\n"
            "  \"muted\": true,\n"
            "  \"noAutoUpdate\": true,\n"
            "  \"shareDiagnostics\": false,\n"
            "  \"settingsTab\": \"agents\",\n"
            "  \"start\": \"always\",\n"
            "  \"callApps\": [\n"
            "    {\n"
            "      \"id\": \"zoom.exe\",\n"
            "      \"name\": \"Zoom\"\n"
            "    }\n"
            "  ],\n"
            "  \"callPolicies\": {\n"
            "    \"a\": \"takeNotes\",\n"
            "    \"b\": \"never\"\n"
            "  },\n"
            "  \"otherApps\": \"never\",\n"
            "  \"recordingPill\": \"wholeCall\",\n"
            "  \"noPill\": [\n"
            "    \"B\",\n"
            "    \"a\",\n"
            "    \"b\"\n"
            "  ],\n"
            "  \"microphone\": \"\",\n"
            "  \"toldConsent\": true,\n"
            "  \"memory\": true,\n"
            "  \"memoryPausedUntil\": 120.0,\n"
            "  \"yourName\": \" \",\n"
            "  \"notesModel\": \"balanced\",\n"
            "  \"keepAudio\": false,\n"
            "  \"noCallContext\": true,\n"
            "  \"words\": [\n"
            "    \"a/b\\\"c\\td\",\n"
            "    \"\xC3\xA9t\xC3\xA9\\u0001\",\n"
            "    \"a/b\\\"c\\td\"\n"
            "  ],\n"
            "  \"cloudProvider\": \"mistral\",\n"
            "  \"cloudApiKey\": \"sk-test\",\n"
            "  \"cloudModel\": \"m\",\n"
            "  \"calendarIcsUrl\": \"https://example.com/cal.ics\",\n"
            "  \"exportFolder\": \"C:\\\\Notes\"\n"
            "}");
}

TEST(PrefsText, OptionalsAndNumbers) {
  struct Case {
    const char* what;
    std::function<void(Prefs&)> change;
    const char* present;  // a line that must be there, or null
    const char* absent;   // a key that must not be there, or null
  };
  // The present texts include indentation and line end, so they pin a whole line. The policy "c"
  // has no comma after it because it sorts behind a and b. An infinity becomes null, as JSON has
  // no number for it.
  const std::vector<Case> cases = {
      {"empty name left out", [](Prefs& p) { p.your_name = ""; }, nullptr, "\"yourName\""},
      {"none microphone left out", [](Prefs& p) { p.microphone.reset(); }, nullptr, "\"microphone\""},
      {"empty words left out", [](Prefs& p) { p.words.clear(); }, nullptr, "\"words\""},
      {"empty policies on one line", [](Prefs& p) { p.call_policies.clear(); }, "  \"callPolicies\": {},\n", nullptr},
      {"a fraction", [](Prefs& p) { p.memory_paused_until = 120.5; }, "  \"memoryPausedUntil\": 120.5,\n", nullptr},
      {"an infinity", [](Prefs& p) { p.memory_paused_until = std::numeric_limits<double>::infinity(); },
       "  \"memoryPausedUntil\": null,\n", nullptr},
      {"a default policy is written as held", [](Prefs& p) { p.call_policies["c"] = CallPolicy::default_policy; },
       "    \"c\": \"default\"\n", nullptr},
      {"no null for absent optionals", [](Prefs& p) { p = Prefs{}; }, nullptr, "null"},
  };
  for (const auto& c : cases) {
    // Starts from a full record in each round, so the case's own change is the only difference.
    Prefs p = filled();
    c.change(p);
    const std::string text = prefs_text(p);
    if (c.present) {
      EXPECT_NE(text.find(c.present), std::string::npos) << c.what << "\n" << text;
    }
    if (c.absent) {
      EXPECT_EQ(text.find(c.absent), std::string::npos) << c.what << "\n" << text;
    }
  }
}

TEST(SavePrefs, ReadsBackEqualExceptDefaultPoliciesAndInfinities) {
  TempFolder home;
  Prefs p = filled();
  ASSERT_TRUE(save_prefs(home.path(), p, clock_at));
  EXPECT_EQ(load_prefs(home.path()), p);

  p.call_policies["c"] = CallPolicy::default_policy;
  p.memory_paused_until = -std::numeric_limits<double>::infinity();
  ASSERT_TRUE(save_prefs(home.path(), p, clock_at));
  // Both values reach the file but don't come back: the policy "default" is dropped on reading, as
  // if "c" had no entry, and the null written for the infinity reads as no time at all.
  Prefs expected = p;
  expected.call_policies.erase("c");
  expected.memory_paused_until.reset();
  EXPECT_EQ(load_prefs(home.path()), expected);
}

// The last part is one count of nanoseconds: 5 s and 7 ns give 5 * 1000000000 + 7 = 5000000007. A
// time before the epoch gives 0 instead of a negative number.
TEST(SavePrefs, TemporaryName) {
  EXPECT_EQ(prefs_temp_name(42, {5, 7}), ".settings-42-5000000007.json");
  EXPECT_EQ(prefs_temp_name(42, {-1, 999}), ".settings-42-0.json");
  EXPECT_EQ(prefs_temp_name(1, {1714555800, 123456789}), ".settings-1-1714555800123456789.json");
}

TEST(SavePrefs, CreatesTheHomeLeavesNoTemporaryFileAndRunsTheHook) {
  TempFolder root;
  auto recorder = std::make_shared<ListRecorder>(root.path());
  register_change_recorder(recorder);

  const Path home = root.path() / "a" / "b";
  ASSERT_TRUE(save_prefs(home, default_prefs(), clock_at));
  EXPECT_EQ(names_in(home), std::vector<std::string>{"settings.json"});
  // One path, under the final name: the temporary file is not reported.
  EXPECT_EQ(recorder->paths(), std::vector<Path>{home / "settings.json"});
  // It holds the API key: the owner's alone.
  EXPECT_EQ(mode_of(home / "settings.json"), 0600u);

  // Saved again over an existing file: replaced, hook again.
  Prefs p = default_prefs();
  p.your_name = "Ada";
  ASSERT_TRUE(save_prefs(home, p, clock_at));
  EXPECT_EQ(load_prefs(home).your_name, "Ada");
  EXPECT_EQ(names_in(home), std::vector<std::string>{"settings.json"});
  EXPECT_EQ(recorder->paths().size(), 2u);
}

TEST(SavePrefs, AFailedRenameKeepsTheOldStateAndLeavesNoTemporaryFile) {
  TempFolder home;
  auto recorder = std::make_shared<ListRecorder>(home.path());
  register_change_recorder(recorder);
  // A folder in the way, with something in it: the rename can't replace it.
  ASSERT_TRUE(platform::make_folder(home.path() / "settings.json"));
  ASSERT_TRUE(platform::write_whole_file(home.path() / "settings.json" / "x", "x"));

  // The recorder must stay silent here because settings.json did not change, and the error must
  // carry a text to show.
  auto saved = save_prefs(home.path(), default_prefs(), clock_at);
  ASSERT_FALSE(saved);
  EXPECT_FALSE(saved.error().display().empty());
  EXPECT_EQ(names_in(home.path()), std::vector<std::string>{"settings.json"});
  EXPECT_TRUE(platform::is_folder(home.path() / "settings.json"));
  EXPECT_TRUE(recorder->paths().empty());
}

// The home can't be created where a file already has its name. The save reports that and leaves
// the file's contents alone.
TEST(SavePrefs, AHomeThatIsAFileIsAnError) {
  TempFolder root;
  ASSERT_TRUE(platform::write_whole_file(root.path() / "home", "x"));
  EXPECT_FALSE(save_prefs(root.path() / "home", default_prefs(), clock_at));
  EXPECT_EQ(read_text(root.path() / "home"), "x");
}

// The part after the prefix varies, so the copies are found by prefix: rfind with position 0 can
// match only at the start of the name.
std::vector<std::string> kept_files(const Path& home) {
  std::vector<std::string> kept;
  for (auto& name : names_in(home)) {
    if (name.rfind("settings.json.unreadable-", 0) == 0) kept.push_back(name);
  }
  return kept;
}

TEST(SavePrefs, AnUnreadableFileIsKeptBesideBeforeItIsReplaced) {
  TempFolder home;
  // One mistyped strict key: the whole file reads as the defaults.
  const std::string broken =
      "{\"muted\": \"yes\", \"words\": [\"Kubernetes\"], \"cloudApiKey\": \"sk-secret\", "
      "\"callPolicies\": {\"zoom.exe\": \"never\"}}";
  ASSERT_TRUE(platform::write_whole_file(home.path() / "settings.json", broken));
  // Shows what is at stake: the loaded record has lost the words, the key and the policy, so
  // saving it would wipe them out if the old text were not kept.
  ASSERT_EQ(load_prefs(home.path()), default_prefs());

  Prefs p = load_prefs(home.path());
  p.your_name = "Ada";
  ASSERT_TRUE(save_prefs(home.path(), p, clock_at));

  EXPECT_EQ(load_prefs(home.path()), p);
  const auto kept = kept_files(home.path());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(read_text(home.path() / kept[0]), broken);
  // The copy holds the API key as well, so it needs the same owner-only mode as settings.json.
  EXPECT_EQ(mode_of(home.path() / kept[0]), 0600u);

  // Logged by name only; the key is never in the log.
  const std::string log = read_text(home.path() / "yolt.log");
  // The log is compared whole, so a second line or extra detail fails too.
  EXPECT_EQ(log, "2024-05-01T09:30:00Z settings kept unreadable file=" + kept[0] + "\n");
  EXPECT_EQ(log.find("sk-secret"), std::string::npos);

  // The file now reads: the next save keeps nothing more.
  ASSERT_TRUE(save_prefs(home.path(), p, clock_at));
  EXPECT_EQ(kept_files(home.path()).size(), 1u);
}

TEST(SavePrefs, ReadableOrMissingFilesAreNotKept) {
  TempFolder home;
  // Neither case counts as unreadable: there is no file before the first save, and a wrong type
  // under a lenient key does not spoil the rest of the file. With nothing kept, no log is started
  // either.
  ASSERT_TRUE(save_prefs(home.path(), default_prefs(), clock_at));                               // missing before
  ASSERT_TRUE(platform::write_whole_file(home.path() / "settings.json", "{\"keepAudio\": 5}"));  // lenient
  ASSERT_TRUE(save_prefs(home.path(), default_prefs(), clock_at));
  EXPECT_TRUE(kept_files(home.path()).empty());
  EXPECT_FALSE(platform::path_exists(home.path() / "yolt.log"));
}

TEST(SavePrefs, AFileThatCannotBeOpenedIsMovedAside) {
  TempFolder home;
  const Path target = home.path() / "settings.json";
  ASSERT_TRUE(platform::write_whole_file(target, "{\"yourName\": \"Ada\"}"));
  platform::FailingFiles files;
  // The injected error makes the test independent of who runs it, since root can read a file of
  // mode 0.
  files.fail_at(1, EACCES, platform::FileStep::read);  // as for a file of mode 0

  ASSERT_TRUE(save_prefs(home.path(), default_prefs(), clock_at, files));
  // Copying would need the contents, which can't be read, whereas a rename doesn't open the file.
  // The single write counted is the new settings text.
  EXPECT_EQ(files.count(platform::FileStep::write), 1u);  // moved, not copied
  const auto kept = kept_files(home.path());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(read_text(home.path() / kept[0]), "{\"yourName\": \"Ada\"}");
  EXPECT_EQ(load_prefs(home.path()), default_prefs());
}

}  // namespace
}  // namespace yolt
