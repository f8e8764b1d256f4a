/*
 * Checks both directions of library sync: local writes become rows, and rows from another device
 * become files. A write through the library's own functions reaches the recorder that the fixture
 * registers, while some tests put a file in place themselves and report it with
 * record_changed_path. What was recorded is then read from the recorder's store as row counts, the
 * sequence number and file marks, and failures are read from the activity log. In the other
 * direction a peer's rows enter the store first and refresh_after_rows then brings the folders
 * into line. Writes made while inside_recorder is set leave no rows.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "sync_library_support.hpp"
#include "yolt/core/library/activity_log.hpp"
#include "yolt/core/library/library_files.hpp"
#include "yolt/core/record/meeting_store.hpp"
#include "yolt/core/memory/people.hpp"
#include "yolt/core/sync/file_marks.hpp"
#include "yolt/core/sync/recorder.hpp"
#include "yolt/foundation/testing/fake_clock.hpp"

namespace yolt::sync {
namespace {

using testing::count_rows;
using testing::exec;
using testing::mark_of;

constexpr const char* kCall = "1718020800000-0badf00d";

// A library in a temporary folder with a registered recorder over it.
class RecorderTest : public ::testing::Test {
 protected:
  // The initializer reads dir and clock, so both must stay declared above recorder: members are
  // built in declaration order, whatever order is written here.
  explicit RecorderTest(bool sync_settings = false)
      : recorder(std::make_shared<Recorder>(clock, testing::library_state(dir.path(), sync_settings))) {
    register_change_recorder(recorder);
  }

  template <class F>
  decltype(auto) store(F&& use) {
    // All store access goes through with_state. The decltype(auto) on the lambda passes on exactly
    // what the callback returns, where plain auto would turn a reference into a copy.
    return recorder->with_state([&](RecorderState& state) -> decltype(auto) { return use(state.store); });
  }
  std::int64_t rows(const std::string& where) {
    return store([&](SyncStore& s) { return count_rows(s, where); });
  }
  std::uint64_t seq() {
    return store([](SyncStore& s) { return s.seq; });
  }
  // Three answers matter to the tests: "<absent>" for a file that never got a mark, an empty text
  // for a recorded file that is now gone, and otherwise a text that for people.json starts with
  // modification time and size.
  std::string mark(const std::string& relative) {
    return store([&](SyncStore& s) { return mark_of(s, relative); });
  }
  std::vector<std::string> log_lines() {
    std::vector<std::string> lines;
    const std::string text = platform::read_whole_file(dir.path() / log_file_name).value_or("");
    // For a last line without a newline, find gives npos; substr then cuts at the end of the text
    // and the loop stops. A closing newline adds no empty entry: "a\n" gives just "a".
    for (std::size_t at = 0; at < text.size();) {
      const auto end = text.find('\n', at);
      lines.push_back(text.substr(at, end - at));
      at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
  }
  // The rows must be in the store before the refresh, which works from them. An empty list of
  // calls names none in particular; the test of hostile ids relies on the refresh still reaching
  // calls that have rows.
  void merge_from(testing::Peer& peer, std::vector<std::string> calls) {
    store([&](SyncStore& s) { peer.send_to(s); });
    recorder->refresh_after_rows(calls);
  }
  Path call_folder(std::string_view id) { return meeting_folder(dir.path(), id); }

  platform::TempFolder dir;
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(1700000000.0);
  std::shared_ptr<Recorder> recorder;
};

Stored person(std::string id, std::string name) {
  Stored p;
  p.id = std::move(id);
  p.name = std::move(name);
  p.prints = {{0.25f, -0.5f, 0.1f, 0.3f}};
  p.last_heard = 1700000000.0;
  return p;
}

TEST_F(RecorderTest, PeopleWrittenThroughTheLibraryBecomeRowsOnce) {
  const Path file = dir.path() / people_file_name;
  const std::string bytes = people_bytes({person("P1", "Ann"), person("P2", "Bo")});
  ASSERT_TRUE(write_file_atomic(file, bytes));
  // Two people give two name rows and two prints rows, since each person holds a single print.
  EXPECT_EQ(rows("kind = 'person' AND field = 'name'"), 2);
  EXPECT_EQ(rows("kind = 'person' AND field = 'prints'"), 2);
  EXPECT_TRUE(
      mark("people.json").starts_with(mtime_text(file_mtime_seconds(file)) + ":" + std::to_string(bytes.size()) + ":"));
  // The rewrite from rows found the file saying what the rows say.
  EXPECT_EQ(platform::read_whole_file(file).value(), bytes);

  const auto after_first = seq();
  // Time moves on but the bytes stay the same. The unchanged sequence number shows that a new
  // write time alone makes no row.
  clock->advance(5);
  ASSERT_TRUE(write_file_atomic(file, bytes));
  EXPECT_EQ(seq(), after_first);

  {
    // The scope sets the thread's mark, so this write changes the file but brings no row for P3.
    // Leaving the block must clear the mark again, which is checked before the counts.
    InsideRecorderScope marked;
    ASSERT_TRUE(write_file_atomic(file, people_bytes({person("P1", "Ann"), person("P3", "Cy")})));
  }
  EXPECT_FALSE(inside_recorder);
  EXPECT_EQ(seq(), after_first);
  EXPECT_EQ(rows("object = 'P3'"), 0);
}

// Deletes two calls, one recorded and one created under the mark. Only the recorded one may leave
// a tombstone: a call without rows has nothing to retract, so its mark stays "<absent>" instead of
// becoming empty.
TEST_F(RecorderTest, DeletingARecordedCallLeavesOneTombstoneAndAnEmptyMark) {
  const std::string never = "1718020900000-00000001";
  ASSERT_TRUE(create_meeting(dir.path(), yolt::testing::call_record(kCall)));
  {
    InsideRecorderScope marked;
    ASSERT_TRUE(create_meeting(dir.path(), yolt::testing::call_record(never)));
  }
  // Without a filled mark here, the empty one expected after the deletion would prove nothing.
  ASSERT_NE(mark(std::string("Meetings/") + kCall + "/meeting.json"), "");

  ASSERT_TRUE(delete_meeting_folder(dir.path(), kCall));
  ASSERT_TRUE(delete_meeting_folder(dir.path(), never));
  EXPECT_EQ(rows(std::string("object = '") + kCall + "' AND field = 'deleted'"), 1);
  EXPECT_EQ(mark(std::string("Meetings/") + kCall + "/meeting.json"), "");
  EXPECT_EQ(rows("object = '" + never + "'"), 0);
  EXPECT_EQ(mark("Meetings/" + never + "/meeting.json"), "<absent>");
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(RecorderTest, AnotherDevicesCallComesAndGoesWithItsRows) {
  testing::Peer peer;
  peer.write_call(kCall, "Peer Call");
  merge_from(peer, {kCall});
  ASSERT_TRUE(load_meeting(dir.path(), kCall));
  EXPECT_EQ(load_meeting(dir.path(), kCall)->app, "Peer Call");
  EXPECT_NE(mark(std::string("Meetings/") + kCall + "/meeting.json"), "");

  // The tombstone takes the folder away and empties the mark, as a local deletion does. The id
  // also stays in the rewritten set of the recorder's state.
  peer.write_tombstone(kCall);
  merge_from(peer, {kCall});
  EXPECT_FALSE(platform::path_exists(call_folder(kCall)));
  EXPECT_EQ(mark(std::string("Meetings/") + kCall + "/meeting.json"), "");
  EXPECT_TRUE(recorder->with_state([](RecorderState& s) { return s.rewritten.contains(kCall); }));
}

// Ids arrive from other devices and end up in paths, so a tombstone must not reach outside its own
// call folder. Joined to Meetings, ".." would name the library folder, "." would name Meetings
// itself and "../victim" the folder holding keep.txt.
TEST_F(RecorderTest, APeersTombstoneRemovesNothingButACallFolder) {
  ASSERT_TRUE(create_folders(dir.path() / "victim"));
  ASSERT_TRUE(platform::write_whole_file(dir.path() / "victim" / "keep.txt", "k"));
  ASSERT_TRUE(platform::write_whole_file(dir.path() / "keep.txt", "k"));
  ASSERT_TRUE(create_folders(dir.path() / "Meetings"));
  testing::Peer peer;
  for (const char* hostile : {"..", ".", "../victim", "..\\victim", "a/../..", "-x"}) peer.write_tombstone(hostile);
  // One well-formed call among the odd ids: it must still be written, so skipping an id may not
  // end the pass.
  peer.write_call(kCall);
  // No fingerprint yet: the rewrite goes through every call with rows,
  // the hostile ones first in id order.
  merge_from(peer, {});
  EXPECT_TRUE(platform::path_exists(dir.path() / "victim" / "keep.txt"));
  EXPECT_TRUE(platform::path_exists(dir.path() / "keep.txt"));
  EXPECT_TRUE(platform::path_exists(dir.path() / "Meetings"));
  EXPECT_TRUE(load_meeting(dir.path(), kCall));
  EXPECT_TRUE(log_lines().empty());
}

// Follows a deletion whose row could not be stored. The folder is gone and the failure costs one
// log line, and the tombstone is made up for when the same path is reported again.
TEST_F(RecorderTest, ARemovalWhoseCommitFailedIsRecordedByTheNextRun) {
  ASSERT_TRUE(create_meeting(dir.path(), yolt::testing::call_record(kCall)));
  // The store's own connection refuses new rows: the tombstone's batch fails.
  store([](SyncStore& s) {
    // A TEMP trigger exists only for the connection that created it, so it has to be made through
    // the recorder's own store. RAISE(ABORT) makes the insert fail with an SQLite error, which the
    // log names as kind=sqlite.
    exec(s, "CREATE TEMP TRIGGER refuse_rows BEFORE INSERT ON rows BEGIN SELECT RAISE(ABORT, 'refused'); END");
  });
  ASSERT_TRUE(delete_meeting_folder(dir.path(), kCall));
  EXPECT_EQ(rows("field = 'deleted'"), 0);
  ASSERT_EQ(log_lines().size(), 1u);
  EXPECT_TRUE(log_lines()[0].ends_with(" sync record failed kind=sqlite")) << log_lines()[0];

  store([](SyncStore& s) { exec(s, "DROP TRIGGER refuse_rows"); });
  // The file no longer exists at this point. Reporting its path is enough for the recorder to see
  // the removal and write the one missing tombstone.
  recorder->record_changed_path(call_folder(kCall) / "meeting.json");
  EXPECT_EQ(rows(std::string("object = '") + kCall + "' AND field = 'deleted'"), 1);

  // A change of the people makes the next rewrite go through every call.
  ASSERT_TRUE(save_people(dir.path(), {person("P1", "Ann")}));
  EXPECT_EQ(rows("object = 'P1' AND field = 'name'"), 1);
  EXPECT_FALSE(platform::path_exists(call_folder(kCall)));
  EXPECT_EQ(log_lines().size(), 1u);
}

TEST_F(RecorderTest, ADamagedRowLeavesOneLogLineAndTheWriteStands) {
  store([](SyncStore& s) {
    // Type 99 is no known value type, so reading this row fails as damaged. The people file is
    // still written in full, but gets no mark.
    exec(s, "INSERT INTO rows VALUES ('person', 'bad', 'name', '', 99, '\"x\"', 1, 0, zeroblob(32), 1, NULL)");
  });
  const std::string bytes = people_bytes({person("P1", "Ann")});
  ASSERT_TRUE(write_file_atomic(dir.path() / people_file_name, bytes));
  EXPECT_EQ(platform::read_whole_file(dir.path() / people_file_name).value(), bytes);
  const auto lines = log_lines();
  ASSERT_EQ(lines.size(), 1u);
  // The time is the fake clock's 1700000000 seconds written as UTC, so the whole line can be
  // compared.
  EXPECT_EQ(lines[0], "2023-11-14T22:13:20Z sync record failed kind=damaged");
  EXPECT_EQ(mark("people.json"), "<absent>");
}

// Tells the recorder one path per case and watches whether the sequence number grows. Accepted
// paths are Meetings, one id and a known file name; a deeper folder, another parent, notes.md, a
// 65-character id, a space or a leading dash keeps a path out.
TEST_F(RecorderTest, OnlyTheLibrarysOwnFilesAreRecorded) {
  const std::string long_id(65, '1');
  struct Case {
    std::string folder;  // below the library, written without the hook
    std::string told;    // the path the recorder is told, below the library
    bool recorded;
  };
  const std::vector<Case> cases = {
      {std::string("Meetings/") + kCall, std::string("Meetings/") + kCall + "/meeting.json", true},
      {"Meetings/a-1", "Meetings/a-1/voices.json", true},
      {"Meetings/B2", "Meetings/B2/context.json", true},
      {"Meetings/c3", "Meetings/c3/notes.md", false},
      {"Meetings/d4/sub", "Meetings/d4/sub/meeting.json", false},
      {"Meetings/" + long_id, "Meetings/" + long_id + "/meeting.json", false},
      {"Meetings/a b", "Meetings/a b/meeting.json", false},
      {"Meetings/-e5", "Meetings/-e5/meeting.json", false},
      {"Other/f6", "Other/f6/meeting.json", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.told);
    const auto before = seq();
    // The record text is the same in every case, so only the path can decide the outcome.
    yolt::testing::put_record_text(dir.path() / c.folder, meeting_to_json(yolt::testing::call_record("x")).value());
    recorder->record_changed_path(dir.path() / c.told);
    EXPECT_EQ(seq() > before, c.recorded);
  }
  // A folder laid out like a library but outside this one must be passed over without a log line.
  platform::TempFolder elsewhere;
  yolt::testing::put_record_text(elsewhere.path() / "Meetings" / kCall,
                                 meeting_to_json(yolt::testing::call_record(kCall)).value());
  recorder->record_changed_path(elsewhere.path() / "Meetings" / kCall / "meeting.json");
  EXPECT_TRUE(log_lines().empty());
}

// Four threads create three calls each, with ids that differ by i and t: i = 2 and t = 3 give
// 1718020800002-00000003. Each call has one startedAt row, so 12 rows mean that no write was
// dropped while another was being recorded.
TEST_F(RecorderTest, WritesOfOtherThreadsWaitTheirTurnAndAreRecorded) {
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([this, t] {
      for (int i = 0; i < 3; ++i) {
        (void)create_meeting(dir.path(), yolt::testing::call_record(fmt::format("17180208{:05}-0000000{}", i, t)));
      }
    });
  }
  // The join has to come before the count, or rows still being written would be missed.
  for (auto& writer : writers) writer.join();
  EXPECT_EQ(rows("kind = 'meeting' AND field = 'startedAt'"), 12);
  EXPECT_TRUE(log_lines().empty());
}

// Recording must restore the earlier value of the mark, not simply clear it; otherwise a nested
// call would end the marking of the scope around it.
TEST_F(RecorderTest, TheThreadMarkIsPutBackAsItWas) {
  for (const bool before : {false, true}) {
    inside_recorder = before;
    recorder->record_changed_path(dir.path() / people_file_name);
    EXPECT_EQ(inside_recorder, before);
  }
  // The last round leaves the mark set, and it would carry over into later tests of the same
  // process.
  inside_recorder = false;
}

// The same fixture with synced settings switched on; the flag goes into the library state from
// which the recorder is built.
class SettingsRecorderTest : public RecorderTest {
 protected:
  SettingsRecorderTest() : RecorderTest(true) {}
};

TEST_F(SettingsRecorderTest, SettingsAreRecordedOnlyWhenTheirFileChanged) {
  const Path file = dir.path() / "settings.json";
  ASSERT_TRUE(platform::write_whole_file(file, R"({"memory":false,"words":["Zed"]})"));
  recorder->record_changed_path(file);
  EXPECT_GT(rows("kind = 'library'"), 0);
  EXPECT_NE(mark("settings.json"), "<absent>");
  const auto after = seq();
  // The second report finds the file as its mark describes it, so no row is written and the
  // sequence number stays.
  recorder->record_changed_path(file);
  EXPECT_EQ(seq(), after);
}

TEST_F(RecorderTest, SettingsAreLeftAloneWithoutSyncedSettings) {
  const Path file = dir.path() / "settings.json";
  ASSERT_TRUE(platform::write_whole_file(file, R"({"memory":false,"words":["Zed"]})"));
  recorder->record_changed_path(file);
  // Sequence number 0 means that nothing at all was recorded in this library, and the missing mark
  // shows that the file was not taken note of either.
  EXPECT_EQ(seq(), 0u);
  EXPECT_EQ(mark("settings.json"), "<absent>");
}

}  // namespace
}  // namespace yolt::sync
