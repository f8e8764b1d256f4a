/*
 * Checks the backup that lies beside a call while it is reprocessed: how its text is read or
 * refused, how the cancel marker is written, and what the call's folder holds after a restore or a
 * cancel. File contents travel inside the backup as arrays of byte values, and an absent or null
 * member is kept apart from an empty one. The folder tests build a call with Reprocessing, run one
 * operation and compare the names and bytes left behind. The last test covers the flushed write
 * and the removal of library files.
 */
#include "yolt/core/record/reprocess_backup.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library_support.hpp"
#include "meeting_both.hpp"
#include "person_passes_support.hpp"
#include "yolt/platform/testing/temp_folder.hpp"

namespace yolt {
namespace {

using testing::without_place;

// Builds a string from byte values, zero included, which a plain literal would cut short when
// converted to std::string. 255 becomes the byte 0xFF whether char is signed or not.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

struct ReadCase {
  const char* text;
  Backup expected;
};

// Byte arrays become strings: [123,125] is "{}" and [104,105] is "hi". Null means absent, [] means
// present and empty. Keys match by exact case, so "Meeting" is skipped like an unknown key. In the
// array form the last two elements may be left out.
TEST(ReprocessBackup, Reads) {
  const std::vector<ReadCase> cases = {
      {"{}", Backup{}},
      {R"({"meeting":null,"voices":[123,125]})", Backup{{}, "{}", false, {}}},
      {R"({"meeting":[],"voices":null,"cancelled":false})", Backup{"", {}, false, {}}},
      {R"({"original":[0,255],"Meeting":"ignored","cancelled":true,"meeting":[104,105]})",
       Backup{"hi", {}, true, bytes({0, 255})}},
      {R"({"cancelled":true,"other":{"a":[[1,[2]],{"b":[]}]}})", Backup{{}, {}, true, {}}},
      {" \t\r\n{ \"voices\" :\n[ 1 , 2 ] }", Backup{{}, bytes({1, 2}), false, {}}},
      {"{} \n", Backup{}},
      // The array form, in declaration order: meeting, voices, cancelled, original.
      {"[null,null]", Backup{}},
      {"[[65],[66],true]", Backup{"A", "B", true, {}}},
      {"[null,[],false,[7]]", Backup{{}, "", false, bytes({7})}},
  };
  for (const ReadCase& c : cases) {
    auto got = read_backup(c.text);
    ASSERT_TRUE(got) << c.text << ": " << got.error().message;
    EXPECT_EQ(*got, c.expected) << c.text;
  }
}

struct RefusalCase {
  const char* text;
  const char* message;  // without its place
};

// The limits around what Reads accepts: null is fine for the byte members but not for cancelled,
// and the array form needs at least two elements, while a fifth is trailing text. A form feed or a
// byte order mark is not JSON whitespace, so neither may come before the value.
TEST(ReprocessBackup, Refusals) {
  const std::vector<RefusalCase> cases = {
      {R"({"meeting":[256]})", "invalid value: integer `256`, expected u8"},
      {R"({"meeting":[-1]})", "invalid value: integer `-1`, expected u8"},
      {R"({"meeting":[1.0]})", "invalid type: floating point `1.0`, expected u8"},
      {R"({"meeting":["a"]})", "invalid type: string \"a\", expected u8"},
      {R"({"meeting":[{}]})", "invalid type: map, expected u8"},
      {R"({"meeting":"abc"})", "invalid type: string \"abc\", expected a sequence"},
      {R"({"voices":true})", "invalid type: boolean `true`, expected a sequence"},
      {R"({"original":{}})", "invalid type: map, expected a sequence"},
      {R"({"cancelled":null})", "invalid type: null, expected a boolean"},
      {R"({"cancelled":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"voices":[],"voices":[]})", "duplicate field `voices`"},
      {"[null]", "invalid length 1, expected struct Backup with 4 elements"},
      {"[]", "invalid length 0, expected struct Backup with 4 elements"},
      {"[null,null,false,null,null]", "trailing characters"},
      {"5", "invalid type: integer `5`, expected struct Backup"},
      {"\"x\"", "invalid type: string \"x\", expected struct Backup"},
      {"null", "invalid type: null, expected struct Backup"},
      {"", "EOF while parsing a value"},
      {"  \n", "EOF while parsing a value"},
      {"{} x", "trailing characters"},
      {"{}{}", "trailing characters"},
      {"\f{}", "expected value"},
      {"\xEF\xBB\xBF{}", "expected value"},
      {R"({"meeting":[1,2)", "EOF while parsing a list"},
  };
  for (const RefusalCase& c : cases) {
    auto got = read_backup(c.text);
    ASSERT_FALSE(got) << c.text;
    // The position is cut off here, so the table holds messages only. RestoreRefusalsChangeNothing
    // compares messages with their position.
    EXPECT_EQ(without_place(got.error().message), c.message) << c.text;
  }
}

// The marker sets cancelled to true even though both inputs hold false, and carries the other
// members over. Absent members become null and empty ones [], so reading the marker back keeps
// them apart.
TEST(ReprocessBackup, CancelMarkerBytes) {
  EXPECT_EQ(cancel_marker_bytes(Backup{}), R"({"meeting":null,"voices":null,"cancelled":true,"original":null})");
  EXPECT_EQ(cancel_marker_bytes(Backup{"", bytes({0, 9, 255}), false, "A"}),
            R"({"meeting":[],"voices":[0,9,255],"cancelled":true,"original":[65]})");
}

// A call folder being reprocessed: the call as it is now (status given),
// and the backup from `backup_text`.
struct Reprocessing {
  platform::TempFolder home;
  Path folder;
  // Lays out the four files of a call in the middle of reprocessing. The voices.json written here
  // differs from the voices in the backups, so a restore that leaves it alone is noticed. The
  // backup text is written unchecked, which lets a test pass broken JSON.
  Reprocessing(MeetingStatus status, const std::string& backup_text) {
    folder = meeting_folder(home.path(), testing::kCallC);
    testing::put_file(folder / "meeting.json",
                      testing::call_bytes(testing::library_call(testing::kCallC, DateTime{2024, 5, 3}, status)));
    testing::put_file(folder / "voices.json", "{\"now\":[1]}");
    testing::put_file(folder / "reprocess-voices.json", "{}");
    testing::put_file(folder / "before-reprocess.json", backup_text);
  }
};

// The record inside has status ready whatever status the folder's call has, so a restore visibly
// turns processing back into ready. Without voices the key is left out altogether, not written as
// null.
std::string backup_of(std::string_view meeting_id, std::optional<std::string> voices) {
  std::string text = "{\"meeting\":" + testing::byte_array(testing::call_bytes(testing::library_call(
                                           meeting_id, DateTime{2024, 5, 3}, MeetingStatus::ready)));
  if (voices) text += ",\"voices\":" + testing::byte_array(*voices);
  return text + "}";
}

TEST(ReprocessBackup, WhoIsReprocessing) {
  // The temporary object lives until the end of the whole expression, so its home still exists
  // while the folder is examined.
  EXPECT_TRUE(is_reprocessing(Reprocessing(MeetingStatus::processing, "{}").home.path(), testing::kCallC));
  // The backup only has to exist: its contents are not read for this answer, and a call that is
  // already ready counts too.
  EXPECT_TRUE(is_reprocessing(Reprocessing(MeetingStatus::ready, "not even json").home.path(), testing::kCallC));
  // Still recording, or a record that does not load: not reprocessing.
  EXPECT_FALSE(is_reprocessing(Reprocessing(MeetingStatus::recording, "{}").home.path(), testing::kCallC));
  Reprocessing broken(MeetingStatus::ready, "{}");
  testing::put_file(broken.folder / "meeting.json", "{");
  EXPECT_FALSE(is_reprocessing(broken.home.path(), testing::kCallC));
  Reprocessing none(MeetingStatus::ready, "{}");
  std::filesystem::remove(none.folder / "before-reprocess.json");
  EXPECT_FALSE(is_reprocessing(none.home.path(), testing::kCallC));
  // An id that is no plain folder name is answered with false, not with an error.
  EXPECT_FALSE(is_reprocessing(none.home.path(), "../x"));
}

// Each block builds its own folder, as a restore uses up the backup.
TEST(ReprocessBackup, RestorePutsTheFilesBack) {
  // Built from the same call as the record inside backup_of, so the restored file can be compared
  // byte for byte.
  const std::string stored_meeting =
      testing::call_bytes(testing::library_call(testing::kCallC, DateTime{2024, 5, 3}, MeetingStatus::ready));
  {  // With voices: exactly the stored bytes.
    Reprocessing r(MeetingStatus::processing, backup_of(testing::kCallC, "{\"S\": [0.5]}"));
    auto recorder = testing::listen_to(r.home.path());
    ASSERT_TRUE(restore_reprocess_backup(r.home.path(), testing::kCallC));
    EXPECT_EQ(testing::names_in(r.folder), (std::vector<std::string>{"meeting.json", "voices.json"}));
    EXPECT_EQ(platform::read_whole_file(r.folder / "meeting.json").value(), stored_meeting);
    EXPECT_EQ(platform::read_whole_file(r.folder / "voices.json").value(), "{\"S\": [0.5]}");
    // The recorder hears of the three library files, not of the backup.
    EXPECT_EQ(recorder->paths(), (std::vector<Path>{r.folder / "voices.json", r.folder / "meeting.json",
                                                    r.folder / "reprocess-voices.json"}));
  }
  {  // Without voices: voices.json goes.
    // An absent voices member means the call had no voices.json before, so the one now in the
    // folder must go.
    Reprocessing r(MeetingStatus::processing, backup_of(testing::kCallC, std::nullopt));
    ASSERT_TRUE(restore_reprocess_backup(r.home.path(), testing::kCallC));
    EXPECT_EQ(testing::names_in(r.folder), (std::vector<std::string>{"meeting.json"}));
  }
  {  // Without a meeting: nothing restored, the side files go, a missing
     // reprocess-voices.json included.
    Reprocessing r(MeetingStatus::processing, "{\"voices\":[1]}");
    std::filesystem::remove(r.folder / "reprocess-voices.json");
    const auto before = platform::read_whole_file(r.folder / "meeting.json").value();
    ASSERT_TRUE(restore_reprocess_backup(r.home.path(), testing::kCallC));
    EXPECT_EQ(testing::names_in(r.folder), (std::vector<std::string>{"meeting.json", "voices.json"}));
    EXPECT_EQ(platform::read_whole_file(r.folder / "meeting.json").value(), before);
  }
}

TEST(ReprocessBackup, RestoreRefusalsChangeNothing) {
  struct Case {
    MeetingStatus status;
    std::string backup;
    std::string error;
  };
  // In turn: the backup belongs to another call, the call is still recording, the stored record is
  // broken, and the backup itself is broken. Positions refer to the text that failed: [123] is the
  // single byte "{", so that error is at column 1 of the stored record, while the 7 is at column
  // 12 of the backup.
  const std::vector<Case> cases = {
      {MeetingStatus::processing, backup_of("1714726800000-0000000d", "{}"), "Recording unavailable"},
      {MeetingStatus::recording, backup_of(testing::kCallC, "{}"), "Recording unavailable"},
      {MeetingStatus::processing, "{\"meeting\":[123]}", "EOF while parsing an object at line 1 column 1"},
      {MeetingStatus::processing, "{\"meeting\":7}",
       "invalid type: integer `7`, expected a sequence at line 1 column 12"},
  };
  for (const Case& c : cases) {
    Reprocessing r(c.status, c.backup);
    // The whole folder is compared before and after, so a refusal has to come before the first
    // file is touched.
    const auto before = testing::tree_of(r.folder);
    auto restored = restore_reprocess_backup(r.home.path(), testing::kCallC);
    ASSERT_FALSE(restored) << c.backup;
    EXPECT_EQ(restored.error().display(), c.error);
    EXPECT_EQ(testing::tree_of(r.folder), before);
  }
}

// With a meeting in the backup, the marker that replaces it holds only nulls beside cancelled, and
// reprocess-voices.json is gone.
TEST(ReprocessBackup, CancellingReplacesTheBackupWithTheMarker) {
  Reprocessing r(MeetingStatus::processing, backup_of(testing::kCallC, "{}"));
  ASSERT_TRUE(cancel_reprocessing(r.home.path(), testing::kCallC));
  EXPECT_EQ(testing::names_in(r.folder),
            (std::vector<std::string>{"before-reprocess.json", "meeting.json", "voices.json"}));
  EXPECT_EQ(platform::read_whole_file(r.folder / "before-reprocess.json").value(),
            R"({"meeting":null,"voices":null,"cancelled":true,"original":null})");
  // Without a meeting the contents stay in the marker, reprocess-voices.json too.
  Reprocessing kept(MeetingStatus::processing, "{\"voices\":[1],\"original\":[2]}");
  ASSERT_TRUE(cancel_reprocessing(kept.home.path(), testing::kCallC));
  EXPECT_EQ(platform::read_whole_file(kept.folder / "before-reprocess.json").value(),
            R"({"meeting":null,"voices":[1],"cancelled":true,"original":[2]})");
  EXPECT_TRUE(std::filesystem::exists(kept.folder / "reprocess-voices.json"));
}

TEST(LibraryFiles, FlushedWriteAndRemoval) {
  platform::TempFolder home;
  auto recorder = testing::listen_to(home.path());
  const Path target = home.path() / "meeting.json";
  // The temporary name takes the place of the extension, or is appended when there is none. It is
  // the same for each write to a target, so a leftover like the one below is simply overwritten.
  EXPECT_EQ(flushed_temp_path(target), home.path() / "meeting.reprocess.tmp");
  EXPECT_EQ(flushed_temp_path(home.path() / "marker"), home.path() / "marker.reprocess.tmp");
  testing::put_file(home.path() / "meeting.reprocess.tmp", "leftover of a failed write");
  ASSERT_TRUE(write_file_flushed(target, "new"));
  EXPECT_EQ(testing::names_in(home.path()), (std::vector<std::string>{"meeting.json"}));
  EXPECT_EQ(platform::read_whole_file(target).value(), "new");

  // A failed move leaves the temporary file and the target as they were.
  std::filesystem::create_directories(home.path() / "folder.json" / "inside");
  // A folder with contents can't be replaced by a file, so the move fails after the temporary file
  // has been written in full.
  EXPECT_FALSE(write_file_flushed(home.path() / "folder.json", "x"));
  EXPECT_EQ(platform::read_whole_file(home.path() / "folder.reprocess.tmp").value(), "x");

  ASSERT_TRUE(remove_library_file(target));
  ASSERT_TRUE(remove_library_file(target));  // missing counts as removed
  EXPECT_FALSE(remove_library_file(home.path() / "folder.json"));
  // Three entries: the write, the removal, and the second removal, which found nothing but still
  // succeeded. The failed write and the failed removal of the folder are not reported.
  EXPECT_EQ(recorder->paths(), (std::vector<Path>{target, target, target}));
}

}  // namespace
}  // namespace yolt
