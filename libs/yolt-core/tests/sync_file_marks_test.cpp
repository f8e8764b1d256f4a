/*
 * Checks the marks by which the sync store remembers what a file looked like when it was last
 * handled. A mark is stored under a key made from the file's path in the library and holds the
 * time, the size and a part that depends on the bytes. read_if_changed compares time and size
 * first, then the content, and returns the text only if it differs. A caller handles that text and
 * then calls save_mark; until then the file goes on counting as changed.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "sync_support.hpp"
#include "yolt/core/sync/file_marks.hpp"

namespace yolt::sync {
namespace {

using testing::device_of;
using testing::open_or_die;

// The epoch of file_clock is up to the platform, so the time is converted from the system clock
// instead of being used as a raw count.
void set_mtime(const platform::Path& path, std::chrono::nanoseconds since_1970) {
  const std::chrono::sys_time<std::chrono::nanoseconds> at{since_1970};
  std::filesystem::last_write_time(path, std::chrono::file_clock::from_sys(at));
}

// Keys come from the cleaned path, so "." and doubled slashes do not create a second mark for the
// same file. "/data/Library" starts with the text "/data/Lib" but is a different folder; it keeps
// its full path behind a backslash, apart from the keys inside the library.
TEST(SyncFileMarks, KeysAreThePathInTheLibrary) {
  const platform::Path lib = "/data/Lib";
  const std::vector<std::pair<platform::Path, std::string>> cases = {
      {lib / "people.json", "mark:people.json"},
      {lib / "memory" / "forgotten.json", "mark:memory/forgotten.json"},
      {"/data/Lib/./Meetings//1-a/meeting.json", "mark:Meetings/1-a/meeting.json"},
      {"/data/Library/people.json", "mark:\\/data/Library/people.json"},
      {"../x/people.json", "mark:../x/people.json"},
  };
  for (const auto& [path, key] : cases) EXPECT_EQ(mark_key(lib, path), key) << path;
}

// No exponent and no trailing ".0": 2.0 is "2", and 1e21 is written out in full. Stamps are
// compared as text, so one time must have exactly one spelling.
TEST(SyncFileMarks, TimesAreShortestPlainDecimals) {
  const std::vector<std::pair<double, std::string>> cases = {
      {1.5, "1.5"},
      {2.0, "2"},
      {0.0, "0"},
      {-1.5, "-1.5"},
      {1e-7, "0.0000001"},
      {1e21, "1000000000000000000000"},
      {1700000000.25, "1700000000.25"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(mtime_text(seconds), text);
}

// A stamp is the time, a colon and the size in bytes, here 3 for "abc". Near 978307200
// neighbouring doubles are 2^-23 s apart, about 0.00000012, which is why the last case comes back
// slightly off while halves stay exact.
TEST(SyncFileMarks, StampsTakeTheTimeThroughTwoThousandOne) {
  platform::TempFolder dir;
  const auto file = dir.path() / "a.json";
  ASSERT_TRUE(platform::write_whole_file(file, "abc"));
  const struct {
    std::chrono::nanoseconds at;
    std::string stamp;
  } cases[] = {
      {std::chrono::seconds(1700000000) + std::chrono::milliseconds(500), "1700000000.5:3"},
      {std::chrono::seconds(2), "2:3"},
      {std::chrono::milliseconds(-1500), "-1.5:3"},
      // 0.123456789 added at -978307200 keeps fewer digits than at 0.
      {std::chrono::nanoseconds(123456789), "0.12345683574676514:3"},
  };
  for (const auto& c : cases) {
    set_mtime(file, c.at);
    EXPECT_EQ(file_stamp(file), c.stamp);
  }
  EXPECT_EQ(file_stamp(dir.path() / "missing.json"), std::nullopt);
}

TEST(SyncFileMarks, OnlyChangedBytesAreRead) {
  platform::TempFolder dir;
  SyncStore store = open_or_die(dir.path() / "sync" / "store.sqlite", device_of(1));
  const auto file = dir.path() / "people.json";
  ASSERT_TRUE(platform::write_whole_file(file, "[1]"));
  set_mtime(file, std::chrono::seconds(1000));

  EXPECT_EQ(read_if_changed(store, dir.path(), file).value(), "[1]");
  // An empty mark counts as no mark, so the file is read again.
  ASSERT_TRUE(meta_put(store, "mark:people.json", ""));
  EXPECT_EQ(read_if_changed(store, dir.path(), file).value(), "[1]");
  ASSERT_TRUE(save_mark(store, dir.path(), file));
  const std::string mark = meta_get(store, "mark:people.json").value().value();
  EXPECT_TRUE(mark.starts_with("1000:3:")) << mark;
  // "1000:3:" is 7 characters; the other 64 stand for the content.
  EXPECT_EQ(mark.size(), 7u + 64u);
  EXPECT_TRUE(has_mark(store, dir.path(), file).value());
  EXPECT_EQ(read_if_changed(store, dir.path(), file).value(), std::nullopt);

  // Touched only: the mark takes the new stamp, nothing is read as changed.
  set_mtime(file, std::chrono::seconds(2000));
  EXPECT_EQ(read_if_changed(store, dir.path(), file).value(), std::nullopt);
  // read_if_changed itself stored the new time, without a call to save_mark. The part after the
  // first 7 characters is unchanged, since the bytes are.
  EXPECT_EQ(meta_get(store, "mark:people.json").value().value(), "2000:3:" + mark.substr(7));

  // Same size and time, other bytes: the stamp alone decides.
  ASSERT_TRUE(platform::write_whole_file(file, "[2]"));
  set_mtime(file, std::chrono::seconds(2000));
  EXPECT_EQ(read_if_changed(store, dir.path(), file).value(), std::nullopt);
  set_mtime(file, std::chrono::seconds(3000));
  EXPECT_EQ(read_if_changed(store, dir.path(), file).value(), "[2]");

  ASSERT_TRUE(platform::remove_file(file));
  // A missing file is not an error: the call succeeds and reports nothing to read.
  EXPECT_EQ(read_if_changed(store, dir.path(), file).value(), std::nullopt);
  ASSERT_TRUE(save_mark(store, dir.path(), file));
  EXPECT_FALSE(has_mark(store, dir.path(), file).value());
  ASSERT_TRUE(clear_mark(store, dir.path(), file));
  // Clearing leaves an empty value in the store, not an absent one.
  EXPECT_EQ(meta_get(store, "mark:people.json").value(), "");
}

}  // namespace
}  // namespace yolt::sync
