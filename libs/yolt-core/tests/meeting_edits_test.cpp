/*
 * Checks the small edits made to a stored call: the two flags, ticking an action, and retrying a
 * failed call. Each test puts a record on the disk, runs an edit by home folder and call id, and
 * reads meeting.json back, so both the returned value and the stored bytes count. An edit loads,
 * changes and saves the whole record; when any part of that can't be done, the file must keep its
 * old text.
 */
#include "yolt/core/record/meeting_edits.hpp"

#include <gtest/gtest.h>

#include <string>

#include "store_support.hpp"
#include "yolt/platform/testing/temp_folder.hpp"

namespace yolt {
namespace {

using platform::TempFolder;
using testing::call_record;
using testing::file_text;
using testing::listen_to;
using testing::put_record;

constexpr std::string_view kId = "1718020800123-0badf00d";

class MeetingEdits : public ::testing::Test {
 protected:
  Path folder() const { return dir.path() / "Meetings" / std::string(kId); }
  std::string record_text() const { return file_text(folder() / "meeting.json"); }
  Meeting on_disk() const { return parse_meeting(record_text()).value(); }
  void put(const Meeting& m) { put_record(folder(), m); }

  TempFolder dir;
};

TEST_F(MeetingEdits, FlagsAreStoredTrueOrLeftOut) {
  Meeting m = call_record(std::string(kId));
  m.agents_out = false;
  m.left_out = false;
  put(m);
  auto recorder = listen_to(dir.path());

  auto kept = set_call_agents_out(dir.path(), kId, true);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->agents_out, true);
  EXPECT_EQ(on_disk(), *kept);

  auto back = set_call_agents_out(dir.path(), kId, false);
  ASSERT_TRUE(back);
  // False is stored as a missing key, so a record that was switched on and off again looks like
  // one never touched.
  EXPECT_FALSE(back->agents_out.has_value());
  EXPECT_EQ(record_text().find("agentsOut"), std::string::npos);

  auto out = set_call_left_out(dir.path(), kId, true);
  ASSERT_TRUE(out);
  EXPECT_EQ(on_disk().left_out, true);
  auto in = set_call_left_out(dir.path(), kId, false);
  ASSERT_TRUE(in);
  EXPECT_EQ(record_text().find("leftOut"), std::string::npos);
  EXPECT_EQ(on_disk(), *in);

  // A change that changes nothing is still saved and told.
  ASSERT_TRUE(set_call_left_out(dir.path(), kId, false));
  // Two edits of each flag plus the repeated one make five; the record put down first came before
  // the recorder.
  EXPECT_EQ(recorder->paths().size(), 5u);
}

TEST_F(MeetingEdits, MissingCallGivesNoneAndMakesNothing) {
  EXPECT_FALSE(set_call_left_out(dir.path(), kId, true));
  EXPECT_FALSE(set_call_agents_out(dir.path(), kId, true));
  EXPECT_EQ(toggle_action_done(dir.path(), kId, 0), TickResult::unchanged);
  EXPECT_FALSE(retry_failed_meeting(dir.path(), kId));
  // The edits must not create folders on the way to finding out that there is no call.
  EXPECT_FALSE(platform::path_exists(dir.path() / "Meetings"));
}

TEST_F(MeetingEdits, TickingAStep) {
  Meeting m = call_record(std::string(kId));
  m.notes = Notes{};
  m.notes->actions = {Action{{}, {}, {}, "Me", "Send the draft"}, Action{{}, {}, true, "Ana", "Book the room"}};
  put(m);

  // A step without a stored state counts as not done, so its first toggle gives true.
  EXPECT_EQ(toggle_action_done(dir.path(), kId, 0), TickResult::done);
  EXPECT_EQ(on_disk().notes->actions[0].done, true);
  EXPECT_EQ(toggle_action_done(dir.path(), kId, 0), TickResult::not_done);
  EXPECT_EQ(on_disk().notes->actions[0].done, false);  // the key stays
  EXPECT_EQ(toggle_action_done(dir.path(), kId, 1), TickResult::not_done);

  // Past the last action, nothing is saved.
  const std::string before = record_text();
  EXPECT_EQ(toggle_action_done(dir.path(), kId, 2), TickResult::unchanged);
  // An index wider than 32 bits: cut down to 32 bits it would be 0 and tick the first action.
  EXPECT_EQ(toggle_action_done(dir.path(), kId, std::uint64_t{1} << 40), TickResult::unchanged);
  EXPECT_EQ(record_text(), before);

  put(call_record(std::string(kId)));  // no notes
  EXPECT_EQ(toggle_action_done(dir.path(), kId, 0), TickResult::unchanged);
}

TEST_F(MeetingEdits, RetryOnlyAFailedCallWithItsOtherTrack) {
  auto recorder = listen_to(dir.path());
  Meeting failed = call_record(std::string(kId), MeetingStatus::failed);
  failed.failure = "transcription stopped";

  // Only the status differs from the failed record, so the status alone must cause the refusal.
  for (MeetingStatus status : {MeetingStatus::ready, MeetingStatus::recording, MeetingStatus::processing}) {
    Meeting other = failed;
    other.status = status;
    put(other);
    const std::string before = record_text();
    EXPECT_FALSE(retry_failed_meeting(dir.path(), kId));
    EXPECT_EQ(record_text(), before);
  }

  put(failed);
  EXPECT_FALSE(retry_failed_meeting(dir.path(), kId));  // no others.pcm
  EXPECT_EQ(on_disk(), failed);
  // Also shows that put_record goes past the recorder, so whatever it lists comes from the store.
  EXPECT_TRUE(recorder->paths().empty());

  // An empty file will do: the retry asks whether the track is there, not what it holds.
  ASSERT_TRUE(platform::write_whole_file(folder() / "others.pcm", ""));
  auto retried = retry_failed_meeting(dir.path(), kId);
  ASSERT_TRUE(retried);
  // Built afresh without a failure text, so the retry must clear that text as well as change the
  // status.
  Meeting expected = call_record(std::string(kId), MeetingStatus::processing);
  EXPECT_EQ(*retried, expected);
  EXPECT_EQ(on_disk(), expected);
}

TEST_F(MeetingEdits, UnwritableFolderChangesNothing) {
  Meeting m = call_record(std::string(kId), MeetingStatus::failed);
  // Everything the edits ask for is in place (failed status, an action, the other track), so each
  // of them gets as far as the save and fails there.
  m.notes = Notes{};
  m.notes->actions = {Action{}};
  put(m);
  ASSERT_TRUE(platform::write_whole_file(folder() / "others.pcm", ""));
  // The temporary file can't be made where a folder stands.
  ASSERT_TRUE(create_folders(folder() / "meeting.json.tmp"));
  const std::string before = record_text();

  EXPECT_FALSE(set_call_agents_out(dir.path(), kId, true));
  EXPECT_FALSE(set_call_left_out(dir.path(), kId, true));
  EXPECT_EQ(toggle_action_done(dir.path(), kId, 0), TickResult::unchanged);
  EXPECT_FALSE(retry_failed_meeting(dir.path(), kId));
  EXPECT_EQ(record_text(), before);
}

}  // namespace
}  // namespace yolt
