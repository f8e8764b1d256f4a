/*
 * Feeds small JSON texts to read_prefs and compares the whole record that comes back. Most tests
 * hand a table to check, where a row either expects a refusal or describes a change to the default
 * record, so a value landing in the wrong field shows up too. Together they separate three
 * outcomes: the whole text is refused, one key falls back to its default, or the value is taken.
 * The last test goes through load_prefs and a real settings.json, where a refusal turns into the
 * defaults instead of an error.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "prefs_test_support.hpp"
#include "yolt/core/prefs/prefs.hpp"
#include "yolt/platform/files.hpp"
#include "yolt/platform/testing/temp_folder.hpp"

namespace yolt {
namespace {

// `what` serves just to name the row in a failure message.
struct ReadCase {
  const char* what;
  std::string input;
  // Applied to the defaults to give the expected record; none: the file is refused.
  std::function<void(Prefs&)> expect;
};

// A null pointer makes an empty std::function, which check tests as false. It differs from a
// lambda that does nothing: that one expects the text to be read and to give the defaults.
constexpr auto refused = nullptr;

void check(const std::vector<ReadCase>& cases) {
  for (const auto& c : cases) {
    auto read = read_prefs(c.input);
    if (!c.expect) {
      EXPECT_FALSE(read) << c.what;
      continue;
    }
    // A fatal assertion, because the record is dereferenced below. It leaves check, so the rows
    // after a wrongly refused one are not tried.
    ASSERT_TRUE(read) << c.what << ": " << read.error().message;
    Prefs expected;
    c.expect(expected);
    EXPECT_EQ(*read, expected) << c.what;
  }
}

TEST(ReadPrefs, TheDefaults) {
  const Prefs d = default_prefs();
  // check builds its expected records from Prefs{}, so the defaults have to be the same as a
  // plainly constructed record.
  EXPECT_EQ(d, Prefs{});
  EXPECT_FALSE(d.muted);
  EXPECT_FALSE(d.no_auto_update);
  EXPECT_FALSE(d.share_diagnostics);
  // The provider starts unset, whereas your_name further down is a plain text that starts empty.
  EXPECT_FALSE(d.cloud_provider);
  EXPECT_EQ(d.notes_model, ModelChoice::fast);
  EXPECT_EQ(d.start, StartWhen::ask);
  EXPECT_EQ(d.recording_pill, PillMode::few_seconds);
  EXPECT_TRUE(d.keep_audio);
  EXPECT_TRUE(d.your_name.empty());
}

TEST(ReadPrefs, WholeFileFailures) {
  // A syntax error refuses the text wherever it stands, even inside an unknown key or a value
  // whose wrong type would be forgiven. A repeated top-level key does the same, also with equal
  // values. In the UTF-8 row, C3 opens a two-byte character but 28 is no continuation byte. 1e999
  // is beyond the range of a double (about 1.8e308) and is refused, although a text under the same
  // key just falls back.
  check({
      {"empty", "", refused},
      {"only spaces", "  \n", refused},
      {"byte-order mark", "\xEF\xBB\xBF{}", refused},
      {"a number", "5", refused},
      {"a text", "\"x\"", refused},
      {"null", "null", refused},
      {"trailing comma", "{\"yourName\": \"Ada\",}", refused},
      {"text after the object", "{\"yourName\": \"Ada\"} x", refused},
      {"a second object", "{}{}", refused},
      {"a comment", "{/* x */}", refused},
      {"invalid UTF-8 in a text", "{\"yourName\": \"\xC3\x28\"}", refused},
      {"raw control character", "{\"yourName\": \"a\tb\"}", refused},
      {"syntax error inside an unknown key", "{\"other\": [1,], \"yourName\": \"Ada\"}", refused},
      {"syntax error inside a tolerated value", "{\"keepAudio\": [tru], \"yourName\": \"Ada\"}", refused},
      {"a key twice, equal values", "{\"muted\": true, \"muted\": true}", refused},
      {"a lenient key twice", "{\"yourName\": \"a\", \"yourName\": \"b\"}", refused},
      {"a number out of range", "{\"memoryPausedUntil\": 1e999}", refused},
  });
}

TEST(ReadPrefs, StrictKeysLoseTheWholeFile) {
  std::vector<ReadCase> cases;
  // For these two keys even null and 1 are refused, and the valid yourName beside them is lost as
  // well. Two keys with five values each give ten rows.
  for (const char* key : {"muted", "noAutoUpdate"}) {
    for (const char* value : {"\"true\"", "1", "null", "[]", "{}"}) {
      cases.push_back({key, std::string("{\"yourName\": \"Ada\", \"") + key + "\": " + value + "}", refused});
    }
  }
  // settingsTab takes a text or null. The last value has the one-member object form that the
  // enumerations accept; here it is refused.
  for (const char* value : {"1", "true", "[\"calls\"]", "{\"calls\": null}"}) {
    cases.push_back({"settingsTab", std::string("{\"yourName\": \"Ada\", \"settingsTab\": ") + value + "}", refused});
  }
  cases.push_back(
      {"settingsTab null", "{\"settingsTab\": null, \"yourName\": \"Ada\"}", [](Prefs& p) { p.your_name = "Ada"; }});
  // The text is not checked against a list of tabs: an unknown one is kept as it is.
  cases.push_back(
      {"settingsTab any text", "{\"settingsTab\": \"Somewhere\"}", [](Prefs& p) { p.settings_tab = "Somewhere"; }});
  cases.push_back({"muted and noAutoUpdate", "{\"muted\": true, \"noAutoUpdate\": true}", [](Prefs& p) {
                     p.muted = true;
                     p.no_auto_update = true;
                   }});
  check(cases);
}

TEST(ReadPrefs, LenientKeysFallBackAlone) {
  // A mistyped value costs just its own key: with keepAudio as "no" the record keeps the default
  // true and still reads yourName. memoryPausedUntil takes integers, negative numbers and
  // exponents alike, so 1.5e3 gives 1500. The last row nests 300 arrays under an unknown key, more
  // than a known key may hold (see NestingLimit).
  check({
      {"nothing", "{}", [](Prefs&) {}},
      {"spaces around", " \r\n\t{}\n ", [](Prefs&) {}},
      {"keepAudio null", "{\"keepAudio\": null, \"yourName\": \"Ada\"}", [](Prefs& p) { p.your_name = "Ada"; }},
      {"keepAudio text", "{\"keepAudio\": \"no\", \"yourName\": \"Ada\"}", [](Prefs& p) { p.your_name = "Ada"; }},
      {"keepAudio false", "{\"keepAudio\": false}", [](Prefs& p) { p.keep_audio = false; }},
      {"toldConsent number", "{\"toldConsent\": 1}", [](Prefs&) {}},
      {"noCallContext true", "{\"noCallContext\": true}", [](Prefs& p) { p.no_call_context = true; }},
      {"shareDiagnostics false", "{\"shareDiagnostics\": false}", [](Prefs& p) { p.share_diagnostics = false; }},
      {"shareDiagnostics text", "{\"shareDiagnostics\": \"yes\"}", [](Prefs&) {}},
      {"memory false", "{\"memory\": false}", [](Prefs& p) { p.memory = false; }},
      {"memoryPausedUntil integer", "{\"memoryPausedUntil\": 1700000000}",
       [](Prefs& p) { p.memory_paused_until = 1700000000.0; }},
      {"memoryPausedUntil negative", "{\"memoryPausedUntil\": -5}", [](Prefs& p) { p.memory_paused_until = -5.0; }},
      {"memoryPausedUntil float", "{\"memoryPausedUntil\": 1.5e3}", [](Prefs& p) { p.memory_paused_until = 1500.0; }},
      {"memoryPausedUntil text", "{\"memoryPausedUntil\": \"soon\"}", [](Prefs&) {}},
      {"microphone empty text", "{\"microphone\": \"\"}", [](Prefs& p) { p.microphone = ""; }},
      {"microphone number", "{\"microphone\": 3}", [](Prefs&) {}},
      {"escapes decoded", "{\"yourName\": \"A\\u00efda\\n\\/\"}",
       [](Prefs& p) {
         p.your_name =
             "A\xC3\xAF"
             "da\n/";
       }},
      {"yourName null", "{\"yourName\": null}", [](Prefs&) {}},
      {"cloud texts",
       "{\"cloudProvider\": \"openai\", \"cloudApiKey\": \"k\", \"cloudModel\": \"\", \"calendarIcsUrl\": "
       "\"https://x/y.ics\", \"exportFolder\": \"C:\\\\Notes\"}",
       [](Prefs& p) {
         p.cloud_provider = "openai";
         p.cloud_api_key = "k";
         p.cloud_model = "";
         p.calendar_ics_url = "https://x/y.ics";
         // Two layers of escaping: four backslashes in the C++ source are two in the JSON text and
         // one in the value read.
         p.export_folder = "C:\\Notes";
       }},
      {"cloudApiKey number", "{\"cloudApiKey\": 12}", [](Prefs&) {}},
      {"unknown keys are dropped at any depth", "{\"future\": " + std::string(300, '[') + std::string(300, ']') + "}",
       [](Prefs&) {}},
  });
}

TEST(ReadPrefs, Enumerations) {
  // Names match in their exact case; anything else falls back to the default, which for start is
  // ask. An object with a single member whose value is null counts as that member's name, so
  // {"always": null} reads as always. A value other than null, two members or none fall back.
  check({
      {"start always", "{\"start\": \"always\"}", [](Prefs& p) { p.start = StartWhen::always; }},
      {"start in another case", "{\"start\": \"Always\"}", [](Prefs&) {}},
      {"start unknown", "{\"start\": \"sometimes\"}", [](Prefs&) {}},
      {"start number", "{\"start\": 2}", [](Prefs&) {}},
      {"start array", "{\"start\": [\"always\"]}", [](Prefs&) {}},
      {"start one-member object", "{\"start\": {\"always\": null}}", [](Prefs& p) { p.start = StartWhen::always; }},
      {"start object with a value", "{\"start\": {\"always\": 1}}", [](Prefs&) {}},
      {"start object of two members", "{\"start\": {\"always\": null, \"never\": null}}", [](Prefs&) {}},
      {"start empty object", "{\"start\": {}}", [](Prefs&) {}},
      {"otherApps never", "{\"otherApps\": \"never\"}", [](Prefs& p) { p.other_apps = OtherAppsPolicy::never; }},
      {"recordingPill wholeCall", "{\"recordingPill\": \"wholeCall\"}",
       [](Prefs& p) { p.recording_pill = PillMode::whole_call; }},
      {"notesModel precise", "{\"notesModel\": \"precise\"}", [](Prefs& p) { p.notes_model = ModelChoice::precise; }},
      {"notesModel null", "{\"notesModel\": null}", [](Prefs&) {}},
  });
}

TEST(ReadPrefs, ListsSetsAndMaps) {
  // One wrong item loses the whole list: ["a", 1] gives the default, not ["a"]. The same goes for
  // callApps, where an item is either an object with id and name or an array of exactly those two
  // texts. callPolicies differs: it drops bad entries one by one.
  check({
      {"words in order with duplicates", "{\"words\": [\"a\", \"b\", \"a\"]}",
       [](Prefs& p) {
         p.words = {"a", "b", "a"};
       }},
      {"words a single text", "{\"words\": \"a\"}", [](Prefs&) {}},
      {"words one number", "{\"words\": [\"a\", 1]}", [](Prefs&) {}},
      {"noPill merges duplicates", "{\"noPill\": [\"b\", \"a\", \"b\"]}",
       [](Prefs& p) {
         // Unlike words, this list is read as a set: b, a, b becomes a and b.
         p.no_pill = {"a", "b"};
       }},
      {"noPill one number", "{\"noPill\": [\"a\", 1]}", [](Prefs&) {}},
      {"callApps two shapes",
       "{\"callApps\": [{\"id\": \"zoom.exe\", \"name\": \"Zoom\", \"icon\": 5}, [\"teams.exe\", \"Teams\"]]}",
       [](Prefs& p) {
         p.call_apps = {{"zoom.exe", "Zoom"}, {"teams.exe", "Teams"}};
       }},
      {"callApps a repeated member takes its last value",
       "{\"callApps\": [{\"id\": 1, \"id\": \"a\", \"name\": \"A\"}]}",
       [](Prefs& p) {
         // Inside an item the last of two equal members wins, so the 1 before "a" does no harm,
         // while a repeated key at the top level refuses the whole text.
         p.call_apps = {{"a", "A"}};
       }},
      {"callApps the last value must be a text", "{\"callApps\": [{\"id\": \"a\", \"id\": 1, \"name\": \"A\"}]}",
       [](Prefs&) {}},
      {"callApps without a name", "{\"callApps\": [{\"id\": \"a\"}, [\"b\", \"B\"]]}", [](Prefs&) {}},
      {"callApps short array", "{\"callApps\": [[\"a\"]]}", [](Prefs&) {}},
      {"callApps long array", "{\"callApps\": [[\"a\", \"A\", \"x\"]]}", [](Prefs&) {}},
      {"callApps an object", "{\"callApps\": {\"id\": \"a\", \"name\": \"A\"}}", [](Prefs&) {}},
      {"callPolicies keep what is not default",
       "{\"callPolicies\": {\"a\": \"never\", \"b\": \"default\", \"c\": \"nope\", \"d\": 4}}",
       [](Prefs& p) {
         // Just a is left: b is "default", which is the same as having no entry, c is an unknown
         // name and d is a number.
         p.call_policies = {{"a", CallPolicy::never}};
       }},
      {"callPolicies object form and a repeated member",
       "{\"callPolicies\": {\"z\": {\"takeNotes\": null}, \"y\": \"ask\", \"y\": \"never\"}}",
       [](Prefs& p) {
         p.call_policies = {{"y", CallPolicy::never}, {"z", CallPolicy::take_notes}};
       }},
      {"callPolicies an array", "{\"callPolicies\": [\"never\"]}", [](Prefs&) {}},
  });
}

TEST(ReadPrefs, PositionalForm) {
  // An array stands for the object, each value taking the key at its position; positions left out
  // at the end keep their defaults. The first, second and fourth (muted, noAutoUpdate,
  // settingsTab) stay strict, so [null] is refused while the 3 in third place falls back. There
  // are 24 positions, and a 25th value refuses the text.
  check({
      {"only true", "[true]", [](Prefs& p) { p.muted = true; }},
      {"empty", "[]", [](Prefs&) {}},
      {"positions in key order", "[false, true, null, \"notes\", \"never\", [], {\"a\": \"ask\"}]",
       [](Prefs& p) {
         // muted is given its default, and the null in third place and the empty list in sixth
         // change nothing, so four fields differ.
         p.no_auto_update = true;
         p.settings_tab = "notes";
         p.start = StartWhen::never;
         p.call_policies = {{"a", CallPolicy::ask}};
       }},
      {"lenient positions fall back", "[false, false, 3, null, 4]", [](Prefs&) {}},
      {"strict position mistyped", "[null]", refused},
      {"24 values",
       "[false,false,null,null,\"ask\",[],{},\"default\",\"fewSeconds\",[],null,false,null,null,\"\",\"fast\","
       "true,false,[],null,null,null,null,\"x\"]",
       [](Prefs& p) { p.export_folder = "x"; }},
      {"25 values",
       "[false,false,null,null,\"ask\",[],{},\"default\",\"fewSeconds\",[],null,false,null,null,\"\",\"fast\","
       "true,false,[],null,null,null,null,\"x\",1]",
       refused},
  });
}

TEST(ReadPrefs, NestingLimit) {
  // The top level is the first level; 127 levels pass, the 128th fails.
  auto nested = [](std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  // The outer object or array counts as one level, so nested(126) makes 127 and nested(127) makes
  // 128. The rows that pass still expect the defaults, because an array inside the list is no text
  // and the key falls back.
  check({
      {"127 levels under a known key", "{\"words\": " + nested(126) + "}", [](Prefs&) {}},
      {"128 levels under a known key", "{\"words\": " + nested(127) + "}", refused},
      {"127 levels positional", "[false, false, null, null, null, " + nested(126) + "]", [](Prefs&) {}},
      {"128 levels positional", "[false, false, null, null, null, " + nested(127) + "]", refused},
  });
}

TEST(LoadPrefs, MissingUnreadableOrBrokenGivesTheDefaults) {
  platform::TempFolder home;
  EXPECT_EQ(load_prefs(home.path()), default_prefs());
  EXPECT_FALSE(platform::path_exists(home.path() / "settings.json"));  // reading creates nothing

  // The 1 under the strict key muted refuses the file, so the name Ada is lost with it and the
  // record equals the defaults.
  ASSERT_TRUE(platform::write_whole_file(home.path() / "settings.json", "{\"yourName\": \"Ada\", \"muted\": 1}"));
  EXPECT_EQ(load_prefs(home.path()), default_prefs());

  // The same name loads once muted is gone, which shows that the file was found and that the
  // strict key caused the result above.
  ASSERT_TRUE(platform::write_whole_file(home.path() / "settings.json", "{\"yourName\": \"Ada\"}"));
  EXPECT_EQ(load_prefs(home.path()).your_name, "Ada");

  platform::TempFolder other;
  // A folder in the place of the file exists but cannot be read as one; this needs a second home,
  // as the first already has a file there.
  ASSERT_TRUE(platform::make_folder(other.path() / "settings.json"));
  EXPECT_EQ(load_prefs(other.path()), default_prefs());
}

}  // namespace
}  // namespace yolt
