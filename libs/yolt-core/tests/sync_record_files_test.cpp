/*
 * Checks how files in the library folder become rows through record_library_file, and how removed
 * calls become deletions. RecorderState ties together the folder, the store and the set of calls
 * touched so far. The store also keeps a mark for each recorded file, which tells a file that has
 * gone from one that was never recorded. The tests lay down or remove files, record them, and then
 * look at the rows, the marks and the touched calls.
 */
#include <gtest/gtest.h>

#include "sync_library_support.hpp"
#include "yolt/core/record/meeting_store.hpp"
#include "yolt/core/memory/forget.hpp"
#include "yolt/core/sync/file_marks.hpp"
#include "yolt/core/sync/meeting/take.hpp"
#include "yolt/core/sync/record_files.hpp"

namespace yolt::sync {
namespace {

using testing::count_rows;
using testing::exec;
using testing::mark_of;

constexpr const char* kCall = "1718020800000-0badf00d";

class RecordFilesTest : public ::testing::Test {
 protected:
  RecordFilesTest() : state(testing::library_state(dir.path())) {
    // No change hook: these tests call the recording themselves.
    inside_recorder = true;
  }
  // The flag lives outside the fixture, so without this it would stay set for other tests in the
  // same process.
  ~RecordFilesTest() override { inside_recorder = false; }

  Path call_file(std::string_view name) { return meeting_folder(dir.path(), kCall) / name; }
  void put(const Path& path, std::string_view bytes) {
    ASSERT_TRUE(create_folders(path.parent_path()));
    ASSERT_TRUE(platform::write_whole_file(path, bytes));
  }
  // True means that something was recorded, false that there was nothing to do. A failure also
  // returns false, but fails the test through the EXPECT. Each call moves the clock on by a
  // second.
  bool record_call() {
    auto recorded = record_library_file(state, CallFolder{kCall}, now += 1);
    EXPECT_TRUE(recorded) << recorded.error().display();
    return recorded.value_or(false);
  }
  std::string meeting_text() { return meeting_to_json(yolt::testing::call_record(kCall)).value(); }
  // Tells three states apart: a hash while prints are recorded, null once they are withdrawn, and
  // "<no row>" if there never was a row.
  json::Value voice_prints_value() {
    auto row = get_row(state.store, row_key("meeting", kCall, "voice_prints"));
    return row.value() ? (*row)->value : json::Value("<no row>");
  }

  // Declared before state, which is built from this folder's path.
  platform::TempFolder dir;
  RecorderState state;
  double now = 1700000000.0;
};

TEST_F(RecordFilesTest, ACallThatDoesNotReadRecordsNothing) {
  put(call_file("meeting.json"), "{not json");
  put(call_file("voices.json"), R"({"A":[0.5]})");
  // The voices file is readable, but without a readable meeting nothing of the call is recorded,
  // not even that file.
  EXPECT_FALSE(record_call());
  EXPECT_EQ(count_rows(state.store, "1"), 0);
  // With no mark, the file still counts as not recorded. "<absent>" stands for no mark at all,
  // while an empty mark stands for a file recorded as gone.
  EXPECT_EQ(mark_of(state.store, std::string("Meetings/") + kCall + "/meeting.json"), "<absent>");
  EXPECT_TRUE(state.touched.empty());
}

TEST_F(RecordFilesTest, ADeletedCallIsNeverRecordedAgain) {
  put(call_file("meeting.json"), meeting_text());
  // The deletion is committed while meeting.json is still on disk, so the recording finds a good
  // file and has to stop at the deleted row.
  ASSERT_TRUE(commit_edits(state, now,
                           {RowEdit{std::nullopt, row_key("meeting", kCall, "deleted"), true, ValueType::tombstone}}));
  // The store's sequence would move if the recording wrote a row, so comparing it also catches
  // writes that the return value does not tell of.
  const auto before = state.store.seq;
  EXPECT_FALSE(record_call());
  EXPECT_EQ(state.store.seq, before);
}

TEST_F(RecordFilesTest, AGoneVoicesFileWithdrawsTheCallsPrintsOnlyOnceRecorded) {
  put(call_file("meeting.json"), meeting_text());
  put(call_file("voices.json"), R"({"A":[0.5]})");
  ASSERT_TRUE(record_call());
  EXPECT_TRUE(voice_prints_value().is_string());
  EXPECT_EQ(state.touched, std::set<std::string>{kCall});

  // The store has a mark for this file from the first recording, so its absence now counts as a
  // removal, and the row is set to null.
  ASSERT_TRUE(platform::remove_file(call_file("voices.json")));
  EXPECT_TRUE(record_call());
  EXPECT_TRUE(voice_prints_value().is_null());
  // The empty mark remembers that the removal is already recorded. That is why the next recording
  // finds nothing to do.
  EXPECT_EQ(mark_of(state.store, std::string("Meetings/") + kCall + "/voices.json"), "");
  EXPECT_FALSE(record_call());
}

TEST_F(RecordFilesTest, AContextThatIsNotTextGivesTheCallNoContext) {
  json::Value meeting = json::parse_value(meeting_text()).value();
  meeting["turns"] = json::Value::array();
  put(call_file("meeting.json"), meeting.dump());
  // The bytes ff and fe never occur in UTF-8. The context is dropped because of them, but the call
  // itself is still recorded.
  put(call_file("context.json"), "ok \xff\xfe");
  ASSERT_TRUE(record_call());
  auto row = get_row(state.store, row_key("meeting", kCall, "take")).value();
  ASSERT_TRUE(row);
  // The row holds only the hash; the take itself is the text in the blob under it.
  auto blob = get_blob(state.store, row->value.get<std::string>()).value().value();
  auto take = parse_take(std::string(blob.begin(), blob.end()));
  ASSERT_TRUE(take);
  EXPECT_EQ(take->context, std::nullopt);
}

TEST_F(RecordFilesTest, AForgottenFileThatWentIsAResetOnlyOnceRecorded) {
  const Path file = dir.path() / "memory" / "forgotten.json";
  ASSERT_TRUE(save_forgotten(dir.path(), Forgotten{std::string(32, 'a'), {std::string(64, 'b')}}));
  // Recording the file while it exists leaves the mark that lets its later absence be read as a
  // reset.
  ASSERT_TRUE(record_library_file(state, ForgottenFile{}, now).value());
  ASSERT_TRUE(remove_memory_folder(dir.path()));

  // A failed commit keeps the mark, so the removal is still recorded later.
  exec(state.store, "CREATE TEMP TRIGGER refuse_rows BEFORE INSERT ON rows BEGIN SELECT RAISE(ABORT, 'no'); END");
  EXPECT_FALSE(record_library_file(state, ForgottenFile{}, now + 1));
  EXPECT_TRUE(has_mark(state.store, dir.path(), file).value());
  exec(state.store, "DROP TRIGGER refuse_rows");

  // The retry after the failure writes one memory_reset row and empties the mark, so the last call
  // sees the removal as done.
  EXPECT_TRUE(record_library_file(state, ForgottenFile{}, now + 2).value());
  EXPECT_EQ(count_rows(state.store, "kind = 'library' AND field = 'memory_reset'"), 1);
  EXPECT_EQ(mark_of(state.store, "memory/forgotten.json"), "");
  EXPECT_FALSE(record_library_file(state, ForgottenFile{}, now + 3).value());
}

TEST_F(RecordFilesTest, RemovalsOfCallsNeverRecordedLeaveNoTombstone) {
  put(call_file("meeting.json"), meeting_text());
  ASSERT_TRUE(record_call());
  ASSERT_TRUE(platform::remove_folder_tree(meeting_folder(dir.path(), kCall)));
  // Only the first id leads to a deletion: the second was never recorded, the third repeats the
  // first, and "../x" is no call id. A second run finds the call already deleted and returns 0.
  const std::vector<std::string> ids = {kCall, "1718020800000-00000002", kCall, "../x"};
  EXPECT_EQ(record_meeting_removed(state, now + 5, ids).value(), 1u);
  EXPECT_EQ(count_rows(state.store, "field = 'deleted'"), 1);
  EXPECT_EQ(record_meeting_removed(state, now + 6, ids).value(), 0u);
}

}  // namespace
}  // namespace yolt::sync
