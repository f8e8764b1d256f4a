/*
 * Checks that apply_rows_to_library makes the files of a library folder say what the synced rows
 * say. Each test has rows written in a peer's store and sent to the library's store, or puts files
 * into the folder by hand, then applies and looks at the returned call ids, the files and the
 * marks kept for them. The first apply goes through every call; later ones need a call noted as
 * touched, or a cleared people fingerprint, to look at it again. Files that already agree with the
 * rows are left untouched.
 */
#include <gtest/gtest.h>

#include "sync_library_support.hpp"
#include "yolt/core/record/meeting_store.hpp"
#include "yolt/core/memory/forget.hpp"
#include "yolt/core/memory/people.hpp"
#include "yolt/core/sync/apply_rows.hpp"
#include "yolt/core/sync/file_marks.hpp"
#include "yolt/core/sync/record_files.hpp"
#include "yolt/foundation/testing/fake_clock.hpp"

namespace yolt::sync {
namespace {

using testing::edit;
using testing::mark_of;

// The ids differ in the last digit only, so kA sorts before kB, the order the results are compared
// in.
constexpr const char* kA = "1718020800000-0000000a";
constexpr const char* kB = "1718020800000-0000000b";

// inside_recorder is shared beyond this object, so the destructor clears it again and the next
// test does not inherit it.
class ApplyRowsTest : public ::testing::Test {
 protected:
  ApplyRowsTest() : state(testing::library_state(dir.path())) { inside_recorder = true; }
  ~ApplyRowsTest() override { inside_recorder = false; }

  // A failed apply is reported here and then returned as "<failed>", which matches no expected id
  // list, so the test goes on without reading a missing value.
  std::vector<std::string> apply() {
    auto written = apply_rows_to_library(state, clock);
    EXPECT_TRUE(written) << written.error().display();
    return written.value_or(std::vector<std::string>{"<failed>"});
  }
  void rows_from_peer(const std::function<void(testing::Peer&)>& write) {
    write(peer);
    peer.send_to(state.store);
  }
  Path file(std::string_view id, std::string_view name) { return meeting_folder(dir.path(), id) / name; }
  std::string text(const Path& path) { return platform::read_whole_file(path).value_or("<none>"); }

  // Declared before state, which is built from its path. Members are destroyed in reverse order,
  // so state goes before the folder it works in.
  platform::TempFolder dir;
  FakeClock clock{1700000000.0};
  RecorderState state;
  testing::Peer peer;
};

TEST_F(ApplyRowsTest, EveryCallFirstThenOnlyTouchedOnes) {
  rows_from_peer([](testing::Peer& p) {
    p.write_call(kA);
    p.write_call(kB);
  });
  EXPECT_EQ(apply(), (std::vector<std::string>{kA, kB}));
  EXPECT_NE(mark_of(state.store, std::string("Meetings/") + kA + "/meeting.json"), "<absent>");
  const std::string written = text(file(kA, "meeting.json"));
  EXPECT_EQ(load_meeting(dir.path(), kA)->app, "Video Call");

  EXPECT_TRUE(apply().empty());
  // A touched call that already says what its rows say is not rewritten.
  note_touched_meeting(state, kA);
  // Being touched only makes the call a candidate; the result lists calls whose files really
  // changed.
  EXPECT_TRUE(apply().empty());
  EXPECT_EQ(text(file(kA, "meeting.json")), written);

  rows_from_peer([](testing::Peer& p) { p.write_call(kB, "Changed"); });
  note_touched_meeting(state, kB);
  EXPECT_EQ(apply(), std::vector<std::string>{kB});
  // Applying uses up the touched set; an id left in it would be looked at again on each later
  // apply.
  EXPECT_TRUE(state.touched.empty());
}

// The rows name a take that was not put into this library. The call gets no folder and is not
// listed.
TEST_F(ApplyRowsTest, ACallWhoseTakeIsMissingIsLeftAlone) {
  rows_from_peer([](testing::Peer& p) {
    p.write(
        {edit("meeting", kA, "startedAt", "2024-06-10T12:00:00Z"), edit("meeting", kA, "take", std::string(64, 'c'))});
  });
  EXPECT_TRUE(apply().empty());
  EXPECT_FALSE(platform::path_exists(meeting_folder(dir.path(), kA)));
}

TEST_F(ApplyRowsTest, DeletedCallsLoseTheirFolderOnce) {
  rows_from_peer([](testing::Peer& p) {
    p.write_call(kA);
    p.write_call(kB);
  });
  apply();
  // kB's folder is gone before its tombstone is applied, so there is nothing to remove and only kA
  // is reported.
  ASSERT_TRUE(platform::remove_folder_tree(meeting_folder(dir.path(), kB)));
  rows_from_peer([](testing::Peer& p) {
    p.write_tombstone(kA);
    p.write_tombstone(kB);
  });
  // Neither call is noted as touched; clearing the fingerprint is what lets this apply find the
  // tombstones.
  state.people_fingerprint.reset();
  EXPECT_EQ(apply(), std::vector<std::string>{kA});
  EXPECT_FALSE(platform::path_exists(meeting_folder(dir.path(), kA)));
  // An empty mark records that the file was removed, which is not the same as "<absent>", where
  // there is no mark.
  EXPECT_EQ(mark_of(state.store, std::string("Meetings/") + kA + "/meeting.json"), "");
}

// The files are put in place before the first apply, and the rows hold just the call, so both go.
// The call is listed once, however many of its files changed.
TEST_F(ApplyRowsTest, SideFilesTheRowsDoNotHoldGo) {
  rows_from_peer([](testing::Peer& p) { p.write_call(kA); });
  ASSERT_TRUE(create_folders(meeting_folder(dir.path(), kA)));
  ASSERT_TRUE(platform::write_whole_file(file(kA, "voices.json"), "{}"));
  ASSERT_TRUE(platform::write_whole_file(file(kA, "context.json"), "ctx"));
  EXPECT_EQ(apply(), std::vector<std::string>{kA});
  for (const char* name : {"voices.json", "context.json"}) {
    EXPECT_FALSE(platform::path_exists(file(kA, name))) << name;
    EXPECT_EQ(mark_of(state.store, std::string("Meetings/") + kA + "/" + name), "") << name;
  }
}

TEST_F(ApplyRowsTest, AMemoryResetWipesTheMemoryFolderOnce) {
  ASSERT_TRUE(create_folders(dir.path() / "memory"));
  ASSERT_TRUE(platform::write_whole_file(dir.path() / "memory" / "index.sqlite", "x"));
  apply();
  EXPECT_TRUE(platform::path_exists(dir.path() / "memory" / "index.sqlite"));

  rows_from_peer([](testing::Peer& p) { p.write({edit("library", "library", "memory_reset", 1.0)}); });
  apply();
  EXPECT_FALSE(platform::path_exists(dir.path() / "memory"));
  // The reset already carried out is remembered in the store. Without that, the row still present
  // would wipe the new index below on the next apply.
  EXPECT_FALSE(meta_get(state.store, "reset").value().value_or("").empty());

  ASSERT_TRUE(create_folders(dir.path() / "memory"));
  ASSERT_TRUE(platform::write_whole_file(dir.path() / "memory" / "index.sqlite", "y"));
  apply();
  EXPECT_TRUE(platform::path_exists(dir.path() / "memory" / "index.sqlite"));
}

TEST_F(ApplyRowsTest, FilesAreMadeOnlyForWhatTheRowsHold) {
  apply();
  EXPECT_FALSE(platform::path_exists(dir.path() / people_file_name));
  EXPECT_FALSE(platform::path_exists(dir.path() / "memory" / "forgotten.json"));

  // The file is given the library's own salt, so just its list differs from the rows. The rows
  // hold no forgotten entry, so the list is emptied and the salt stays.
  const std::string salt = library_salt(state).value();
  ASSERT_TRUE(save_forgotten(dir.path(), Forgotten{salt, {std::string(64, 'd')}}));
  apply();
  EXPECT_EQ(load_forgotten(dir.path()), (Forgotten{salt, {}}));
  EXPECT_NE(mark_of(state.store, "memory/forgotten.json"), "<absent>");
}

TEST_F(ApplyRowsTest, PeopleWhoseFileSaysWhatTheRowsSayAreNotRewritten) {
  Stored ann;
  ann.id = "P1";
  ann.name = "Ann";
  // One third has no short decimal form, so the last comparison also covers how such a number
  // survives the file and the rows.
  ann.prints = {{0.1f, 0.2f, 1.0f / 3.0f}};
  ann.last_heard = 1700000000.0;
  ASSERT_TRUE(save_people(dir.path(), {ann}));
  // Puts Ann into the rows first; otherwise the apply below would compare her file with rows that
  // do not know her.
  ASSERT_TRUE(record_library_file(state, PeopleFile{}, 1700000001.0).value());
  // Written again with other spacing: the same people, so left as it is.
  const std::string spaced = json::parse_value(text(dir.path() / people_file_name)).value().dump(2);
  ASSERT_TRUE(platform::write_whole_file(dir.path() / people_file_name, spaced));
  apply();
  EXPECT_EQ(text(dir.path() / people_file_name), spaced);

  // A missing file is built again from the rows, although the rows have not changed since the last
  // apply.
  ASSERT_TRUE(platform::remove_file(dir.path() / people_file_name));
  apply();
  EXPECT_EQ(load_people(dir.path()), std::vector<Stored>{ann});
}

}  // namespace
}  // namespace yolt::sync
