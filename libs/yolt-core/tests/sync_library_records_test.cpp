/*
 * Checks how the user's memory settings, dictionary and forgotten names turn into rows of the sync
 * store and back. Going out, the wanted state is compared with what the rows already say, and only
 * the differences become edits. Coming in, the rows are read into the same structures, and
 * settings are then written to settings.json. Both ways must agree, or a value just received would
 * be sent out again as a change.
 */
#include <gtest/gtest.h>

#include "sync_people_support.hpp"
#include "yolt/core/prefs/prefs.hpp"
#include "yolt/core/sync/library_records.hpp"
#include "yolt/foundation/testing/fake_clock.hpp"

namespace yolt::sync {
namespace {

using testing::edit;

class LibraryRecords : public testing::PeopleRows {
 protected:
  // Prints one line per edit as object, field, key in brackets if there is one, and value. The
  // order of the edits is part of the comparison.
  static std::string described(const std::vector<RowEdit>& edits) {
    std::string out;
    for (const auto& e : edits) {
      out += e.key.object + " " + e.key.field + (e.key.key.empty() ? "" : "[" + e.key.key + "]") + "=" +
             value_text(e.value) + "\n";
    }
    return out;
  }
  // A failed read marks the test as failed and goes on with default settings, so the caller needs
  // no check.
  MemorySettings from_rows() {
    auto settings = memory_settings_from_rows(store, directory());
    EXPECT_TRUE(settings);
    return settings.value_or(MemorySettings{});
  }
  // Records `settings` as the settings recorder does.
  std::string record(const MemorySettings& settings) {
    // "FRESH" is the id to use if the library has no person for the user yet. The time 10.0 shows
    // up in the dictionary orders as 10000.
    auto edits = memory_settings_edits(settings, from_rows(), directory(), "FRESH", 10.0);
    if (!edits.empty()) write(edits);
    return described(edits);
  }
};

// The first name also creates the person and points "me" at it; emptying the name later writes ""
// to that same person. Orders are the time in milliseconds plus the position in the list, so "a"
// to "e" get 10000 to 10004.
TEST_F(LibraryRecords, SettingsToRowsAndBack) {
  MemorySettings settings{std::nullopt, "Ann", {}, std::nullopt};
  EXPECT_EQ(record(settings), "library me=\"FRESH\"\nFRESH since=0\nFRESH name=\"Ann\"\n");
  settings.your_name = "";
  EXPECT_EQ(record(settings), "FRESH name=\"\"\n");
  settings = {1.5, "", {"a", "b", "c", "d", "e"}, false};
  EXPECT_EQ(record(settings),
            "library memory=false\nlibrary memoryPausedUntil=1.5\nlibrary dictionary[a]={\"order\":10000.0}\n"
            "library dictionary[b]={\"order\":10001.0}\nlibrary dictionary[c]={\"order\":10002.0}\n"
            "library dictionary[d]={\"order\":10003.0}\nlibrary dictionary[e]={\"order\":10004.0}\n");
  EXPECT_EQ(from_rows(), settings);
  // Words that stay cause no edits and keep their order. "f" is at position 4 and also gets 10004,
  // equal to "e"; the tie is settled by the word. Dropped values are written as null, and
  // recording the same settings again gives no edits.
  settings = {std::nullopt, "", {"b", "c", "d", "e", "f"}, std::nullopt};
  EXPECT_EQ(record(settings),
            "library memory=null\nlibrary memoryPausedUntil=null\n"
            "library dictionary[f]={\"order\":10004.0}\nlibrary dictionary[a]=null\n");
  EXPECT_EQ(record(settings), "");
}

// "w" has no order and comes first, "y" and "z" share order 2 and go by the word, and "x" with 5
// is last. A memory value that is not a boolean reads as not set, while the whole number 7 is
// accepted as a time.
TEST_F(LibraryRecords, DictionaryOrderAndOddValues) {
  write({library("dictionary", json::Value{{"order", 5.0}}, "x"),
         library("dictionary", json::Value{{"order", 2.0}}, "z"), library("dictionary", json::Value{{"order", 2}}, "y"),
         library("dictionary", "odd", "w"), library("memory", "yes"), library("memoryPausedUntil", 7)});
  auto settings = from_rows();
  EXPECT_EQ(settings.words, (std::vector<std::string>{"w", "y", "z", "x"}));
  EXPECT_FALSE(settings.memory);
  EXPECT_EQ(settings.memory_paused_until, 7.0);
}

// A bare hash belongs to the file's own salt, and one from another salt carries it as a prefix.
// Rows always name both, so the same two rows read as "h1", "T:h2" for salt S and as "S:h1", "h2"
// for salt T. Having no list at all is recorded as one reset with its time, and only if there were
// names to reset.
TEST_F(LibraryRecords, ForgottenNamesBothWays) {
  const Forgotten file{"S", {"h1", "T:h2"}};
  const auto first = forgotten_edits(file, directory(), 10.0);
  EXPECT_EQ(described(first),
            "library forgotten[S:h1]={\"hash\":\"h1\",\"order\":10000.0,\"salt\":\"S\"}\n"
            "library forgotten[T:h2]={\"hash\":\"h2\",\"order\":10001.0,\"salt\":\"T\"}\n");
  write(first);
  EXPECT_EQ(forgotten_from_rows(directory(), "S"), file);
  EXPECT_EQ(forgotten_from_rows(directory(), "T"), (Forgotten{"T", {"S:h1", "h2"}}));
  EXPECT_EQ(described(forgotten_edits(Forgotten{"S", {"T:h2"}}, directory(), 11.0)), "library forgotten[S:h1]=null\n");
  EXPECT_EQ(described(forgotten_edits(std::nullopt, directory(), 11.0)), "library memory_reset=11.0\n");
  EXPECT_TRUE(forgotten_edits(std::nullopt, PeopleDirectory{}, 11.0).empty());
}

// The result tells whether the file was written. Equal settings must leave it untouched, down to
// its modification time.
TEST_F(LibraryRecords, WritingSettingsBack) {
  FakeClock clock;
  const auto path = dir.path() / "settings.json";
  const MemorySettings synced{2.0, "Ann", {"w"}, true};
  EXPECT_EQ(write_memory_settings(dir.path(), synced, clock).value(), true);
  EXPECT_EQ(settings_for_sync(dir.path()), synced);
  const auto written = std::filesystem::last_write_time(path);
  EXPECT_EQ(write_memory_settings(dir.path(), synced, clock).value(), false);
  EXPECT_EQ(std::filesystem::last_write_time(path), written);

  // A settings.json that does not read keeps the user's other preferences.
  ASSERT_TRUE(platform::write_whole_file(path, "{\"cloudApiKey\": 5"));
  auto refused = write_memory_settings(dir.path(), synced, clock);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, MemorySettingsError::Kind::unreadable);
  EXPECT_EQ(platform::read_whole_file(path).value(), "{\"cloudApiKey\": 5");
}

}  // namespace
}  // namespace yolt::sync
