/*
 * Exercises the store of call records, one folder per call below Meetings, on real temporary
 * folders: listing, loading, saving, creating, deleting and checking. A typical test puts records
 * on the disk, calls the store, then compares file bytes, folder names or the paths a recorder was
 * told. Many failures are staged with the file system itself, such as a folder standing where a
 * file should go, so the effect on the disk is checked along with the error. Helpers between the
 * later tests run the readers together over the same calls, so that one rule about unreadable
 * records is held against each of them.
 */
#include "yolt/core/record/meeting_store.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "record/meeting_store_internal.hpp"
#include "store_support.hpp"
#include "yolt/core/record/meeting_edits.hpp"
#include "yolt/core/memory/person_calls.hpp"
#include "yolt/platform/testing/temp_folder.hpp"
#include "yolt/platform/testing/within.hpp"

namespace yolt {
namespace {

using platform::TempFolder;
using testing::call_record;
using testing::file_text;
using testing::listen_to;
using testing::names_in;
using testing::put_record;
using testing::put_record_text;

std::vector<std::string> ids_of(const std::vector<Meeting>& meetings) {
  std::vector<std::string> ids;
  for (const Meeting& m : meetings) ids.push_back(m.id);
  return ids;
}

// Every entry below `root` with the bytes of each file, to show that
// nothing was made, changed or removed.
std::map<std::string, std::string> tree_of(const Path& root) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string name = entry.path().lexically_relative(root).string();
    // Folders get a mark of their own, so even an empty folder that was made or removed changes
    // the map. Sorted keys make two trees comparable whatever order the disk lists them in.
    tree[name] = entry.is_directory() ? "<folder>" : file_text(entry.path());
  }
  return tree;
}

TEST(MeetingStore, PlainNameRule) {
  // A trailing separator, alone or with a single dot after it, still passes, and so do dots beside
  // other characters, as in "..a" and "a.". Names of nothing but dots and spaces are refused
  // below.
  for (std::string_view id : std::vector<std::string_view>{"1718020800123-0badf00d", "-500-0000ab12", "a\\", "a/",
                                                           "a\\.", "a b", "..a", "a.", "caf\xC3\xA9"}) {
    EXPECT_TRUE(is_plain_call_id(id)) << id;
  }
  // The ids with a zero byte need their length spelled out: built from the bare literal, the
  // second would end at the zero and only test ".." again. The last four are not valid UTF-8: an
  // overlong form of "..", a stray byte, a surrogate and a cut-off sequence.
  for (std::string_view id : std::vector<std::string_view>{"",
                                                           ".",
                                                           "..",
                                                           "a\\b",
                                                           "a/b",
                                                           "\\a",
                                                           "/a",
                                                           "C:a",
                                                           "C:\\a",
                                                           "a\\..",
                                                           "\\\\server\\share",
                                                           "//server/share",
                                                           "\\\\?\\C:\\a",
                                                           "./a",
                                                           "...",
                                                           ". .",
                                                           std::string_view("a\0b", 3),
                                                           std::string_view("..\0x", 4),
                                                           "a\rb",
                                                           "a\n",
                                                           "\x1b[1m",
                                                           "a\x7f",
                                                           "a\xC2\x85",
                                                           "\xC0\xAE\xC0\xAE",
                                                           "a\xFF",
                                                           "a\xED\xA0\x80",
                                                           "a\xE2\x82"}) {
    EXPECT_FALSE(is_plain_call_id(id)) << id;
  }
}

TEST(MeetingStore, ListingIsNewestFirstAndSkipsWhatDoesNotRead) {
  TempFolder dir;
  EXPECT_TRUE(list_meetings(dir.path()).empty());  // no Meetings folder

  const Path meetings = dir.path() / "Meetings";
  put_record(meetings / "1718020800123-ffffffff", call_record("1718020800123-ffffffff"));
  put_record(meetings / "1718020800124-00000000", call_record("1718020800124-00000000", MeetingStatus::recording));
  Meeting left_out = call_record("1718020800123-0");
  // Neither flag takes a call out of the store's listings; a caller that wants to hide such calls
  // has to look at the flags itself.
  left_out.left_out = true;
  left_out.agents_out = true;
  put_record(meetings / "1718020800123-0", left_out);  // the beginning of a longer name
  Meeting failed = call_record("999-00000000", MeetingStatus::failed);
  failed.turns = {Turn{{Aside{}}, 2, "Me", 1, "hi there", {{1, 1.5}, {1.5, 2}}}};
  put_record(meetings / "999-00000000", failed);
  // Six kinds of entry that must not stop the listing start here: a file beside the folders, a
  // folder without a record, JSON cut short, a folder named meeting.json, and further down turns
  // that are mistyped or repeat a key, and broken JSON inside a turn's words.
  ASSERT_TRUE(platform::write_whole_file(meetings / "stray.json", "{}"));
  ASSERT_TRUE(create_folders(meetings / "1718020800125-empty"));
  put_record_text(meetings / "1718020800126-broken", R"({"app":"a","id":)");
  ASSERT_TRUE(create_folders(meetings / "1718020800127-folder" / "meeting.json"));
  // Refused for a turn alone; the asides' own refusal is dropped.
  const std::string head = R"({"app":"a","id":"x","startedAt":"2024-06-10T12:00:00Z","status":"ready","turns":)";
  put_record_text(meetings / "1718020800128-bad-turn", head + R"([{"end":"2","speaker":"Me","start":1,"text":""}]})");
  put_record_text(meetings / "1718020800129-repeated",
                  head + R"([{"end":2,"end":2,"speaker":"Me","start":1,"text":""}]})");
  put_record_text(meetings / "1718020800130-bad-words",
                  head + R"([{"end":2,"speaker":"Me","start":1,"text":"","words":[1,}]})");
  // This one does load: an aside at -1 and words given as an object don't refuse the turn around
  // them. The record calls itself "x", so that is the id the listing gives.
  put_record_text(meetings / "1718020800131-bad-asides",
                  head + R"([{"asides":[{"at":-1}],"end":2,"speaker":"Me","start":1,"text":"","words":{"a":1}}]})");

  const std::vector<Meeting> full = list_meetings(dir.path());
  // The order is that of the folder names as text, highest first. That is why "999-" stands before
  // "1718020800124-" although its number is smaller, and why "x" stands where its folder
  // "1718020800131-bad-asides" belongs.
  EXPECT_EQ(ids_of(full), (std::vector<std::string>{"999-00000000", "x", "1718020800124-00000000",
                                                    "1718020800123-ffffffff", "1718020800123-0"}));
  // The light listings: the same calls, without their turns.
  std::vector<Meeting> without_turns = full;
  for (Meeting& m : without_turns) m.turns.reset();
  // The records with bad turns are missing here too, so the light readers must still check the
  // turns they leave out; otherwise the listings would disagree about which calls exist.
  EXPECT_EQ(list_meetings_without_turns(dir.path()), without_turns);
  EXPECT_EQ(list_meeting_ids(dir.path()), ids_of(full));
}

// Listings share the entries out over threads; what they give must be what
// loading each entry in turn gives, in the same order, whichever entries
// fail between the ones that load.
TEST(MeetingStore, ManyEntriesListAsLoadingEachInTurn) {
  TempFolder dir;
  const Path meetings = dir.path() / "Meetings";
  std::vector<std::string> names;
  for (int i = 0; i < 240; ++i) {
    // Padding to three digits keeps text order equal to number order, which the sort below relies
    // on.
    const std::string name = fmt::format("1718020800{:03}-{:08x}", i, i);
    names.push_back(name);
    // Of the 240 entries, 80 are broken here and 23 more are left as empty folders by the next
    // branch, so 137 load. The two steps of 3 and 7 spread the failures unevenly between the good
    // ones.
    if (i % 3 == 1) {
      put_record_text(meetings / name, R"({"app":"a","id":)");
    } else if (i % 7 == 2) {
      ASSERT_TRUE(create_folders(meetings / name));
    } else {
      Meeting call = call_record(name);
      call.turns = {Turn{{}, 2, "Me", 1, fmt::format("turn of {}", i), {{1, 2}}}};
      put_record(meetings / name, call);
    }
  }
  // Must be the listing's own order, highest name first, since the comparison below is by
  // position.
  std::sort(names.begin(), names.end(), std::greater<>());
  std::vector<Meeting> loaded;
  for (const std::string& name : names) {
    if (auto call = load_meeting(dir.path(), name)) loaded.push_back(std::move(*call));
  }
  // Guards against an empty proof: enough entries must load, and some must fail, for the
  // comparison to mean anything.
  ASSERT_GT(loaded.size(), 100u);
  ASSERT_LT(loaded.size(), names.size());

  EXPECT_EQ(list_meetings(dir.path()), loaded);
  for (Meeting& m : loaded) m.turns.reset();
  EXPECT_EQ(list_meetings_without_turns(dir.path()), loaded);
  EXPECT_EQ(list_meeting_ids(dir.path()), ids_of(loaded));
}

TEST(MeetingStore, MeetingsAsAFileListsNothing) {
  TempFolder dir;
  // A listing has no way to report an error, so a Meetings that can't be opened as a folder looks
  // the same as one without calls.
  ASSERT_TRUE(platform::write_whole_file(dir.path() / "Meetings", "x"));
  EXPECT_TRUE(list_meetings(dir.path()).empty());
}

TEST(MeetingStore, RecordLivesWhereItsIdSays) {
  TempFolder dir;
  const Path meetings = dir.path() / "Meetings";
  // Folder and record disagree on purpose: loading goes by the folder name "y", while saving goes
  // by the record's own id "x".
  put_record(meetings / "y", call_record("x"));

  EXPECT_EQ(ids_of(list_meetings(dir.path())), std::vector<std::string>{"x"});
  auto loaded = load_meeting(dir.path(), "y");
  ASSERT_TRUE(loaded);
  EXPECT_FALSE(load_meeting(dir.path(), "x"));

  auto saved = save_meeting(dir.path(), *loaded);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind, MeetingStoreError::Kind::file);
  // Saving doesn't create the call folder, so a save meant for a deleted call can't bring that
  // call back; only create_meeting makes folders.
  EXPECT_EQ(saved.error().code, ENOENT);
  EXPECT_EQ(names_in(meetings), std::vector<std::string>{"y"});

  ASSERT_TRUE(create_folders(meetings / "x"));
  ASSERT_TRUE(save_meeting(dir.path(), *loaded));
  // Once the folder "x" exists, the same save lands there and not in "y", where the record was
  // loaded from.
  EXPECT_EQ(file_text(meetings / "x" / "meeting.json"), meeting_to_json(*loaded).value());
}

TEST(MeetingStore, SaveReplacesTheRecordAndTellsTheHook) {
  TempFolder dir;
  auto recorder = listen_to(dir.path());
  const Path folder = dir.path() / "Meetings" / "1-00000001";
  put_record(folder, call_record("1-00000001"));
  // A leftover from an earlier failed save is truncated, not appended to.
  ASSERT_TRUE(platform::write_whole_file(folder / "meeting.json.tmp", std::string(100000, 'x')));

  Meeting changed = call_record("1-00000001", MeetingStatus::failed);
  changed.failure = "no audio";
  ASSERT_TRUE(save_meeting(dir.path(), changed));
  // Compared as bytes: any rest of the 100000 characters left in the temporary file would show up
  // behind the record.
  EXPECT_EQ(file_text(folder / "meeting.json"), meeting_to_json(changed).value());
  EXPECT_EQ(load_meeting(dir.path(), "1-00000001"), changed);
  EXPECT_EQ(names_in(folder), std::vector<std::string>{"meeting.json"});
  // One save is told once, with the path of the record and not that of the temporary file.
  EXPECT_EQ(recorder->paths(), std::vector<Path>{folder / "meeting.json"});
}

TEST(MeetingStore, FailedSavesKeepTheOldRecord) {
  TempFolder dir;
  auto recorder = listen_to(dir.path());
  const Path meetings = dir.path() / "Meetings";

  // The call folder is missing: nothing is created.
  auto missing = save_meeting(dir.path(), call_record("2-00000002"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ENOENT);
  EXPECT_FALSE(platform::path_exists(meetings));

  // A record that can't be rendered touches no file.
  const Path folder = meetings / "3-00000003";
  put_record(folder, call_record("3-00000003"));
  const std::string before = file_text(folder / "meeting.json");
  Meeting unwritable = call_record("3-00000003");
  // JSON has no way to write a number that is NaN, so the record fails while it is turned into
  // text.
  unwritable.turns = std::vector<Turn>{Turn{{}, std::nan(""), "Me", 0, "hi", {}}};
  auto refused = save_meeting(dir.path(), unwritable);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, MeetingStoreError::Kind::invalid_data);
  // No meeting.json.tmp here: the text is made before a file is opened, so a refused record leaves
  // no trace.
  EXPECT_EQ(names_in(folder), std::vector<std::string>{"meeting.json"});

  // The rename fails (a folder that is not empty stands at the target): the
  // temporary file stays, for the next save to truncate.
  const Path other = meetings / "4-00000004";
  ASSERT_TRUE(create_folders(other / "meeting.json" / "inside"));
  auto renamed = save_meeting(dir.path(), call_record("4-00000004"));
  ASSERT_FALSE(renamed);
  EXPECT_EQ(renamed.error().kind, MeetingStoreError::Kind::file);
  // The temporary file holds the complete new record, which shows that the write went through and
  // only the last step failed.
  EXPECT_EQ(file_text(other / "meeting.json.tmp"), meeting_to_json(call_record("4-00000004")).value());

  EXPECT_EQ(file_text(folder / "meeting.json"), before);
  // A recorder is told after a save has worked, so none of the three failures may reach it.
  EXPECT_TRUE(recorder->paths().empty());
}

TEST(MeetingStore, SavesOfOneCallFromManyThreadsTakeTurns) {
  // They share meeting.json.tmp: overlapping saves would tear the record or
  // rename the temporary file from under another save.
  TempFolder dir;
  const Path home = dir.path();
  constexpr int threads = 4;
  constexpr int saves = 30;
  std::vector<Meeting> records;
  for (int t = 0; t < threads; ++t) {
    Meeting m = call_record("1718020800123-0000ab12");
    // Each thread writes 64 KiB of its own letter, so a file mixed from two saves either fails to
    // load or equals none of the four records.
    m.scratchpad = std::string(64 * 1024, static_cast<char>('a' + t));
    records.push_back(std::move(m));
  }
  // The call folder has to be there before the threads start, because save_meeting doesn't make
  // it.
  ASSERT_TRUE(create_meeting(home, records[0]));

  std::atomic<int> failures = 0;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < saves; ++i) {
        if (!save_meeting(home, records[t])) ++failures;
      }
    });
  }
  for (auto& w : workers) w.join();
  EXPECT_EQ(failures.load(), 0);
  const auto loaded = load_meeting(home, records[0].id);
  ASSERT_TRUE(loaded);
  // Which thread saves last is open, so any of the four records is right, as long as it is whole.
  EXPECT_NE(std::find(records.begin(), records.end(), *loaded), records.end());
  EXPECT_EQ(names_in(meeting_folder(home, records[0].id)), std::vector<std::string>{"meeting.json"});
}

TEST(MeetingStore, CreateMakesTheFoldersThenSaves) {
  TempFolder dir;
  // Neither "fresh" nor "home" exists yet, so the call has to make the parents as well as Meetings
  // and the call folder.
  const Path home = dir.path() / "fresh" / "home";
  auto recorder = listen_to(dir.path());
  const Meeting m = call_record("1718020800123-0badf00d");
  ASSERT_TRUE(create_meeting(home, m));
  EXPECT_EQ(file_text(home / "Meetings" / m.id / "meeting.json"), meeting_to_json(m).value());
  EXPECT_EQ(recorder->paths(), std::vector<Path>{home / "Meetings" / m.id / "meeting.json"});
  ASSERT_TRUE(create_meeting(home, m));  // folders that exist are fine

  // This file lies in the temporary folder itself, which the next line uses as a home; the calls
  // under fresh/home are not affected.
  ASSERT_TRUE(platform::write_whole_file(dir.path() / "Meetings", "a file in the way"));
  auto blocked = create_meeting(dir.path(), m);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().kind, MeetingStoreError::Kind::file);
}

TEST(MeetingStore, DeleteRefusesWhatIsNotACall) {
  TempFolder dir;
  // The home sits one level down, so that an id like ".." would lead to a place that is still
  // inside the tree compared below.
  const Path home = dir.path() / "home";
  put_record(home / "Meetings" / "1-00000001", call_record("1-00000001"));
  auto recorder = listen_to(dir.path());
  const auto before = tree_of(dir.path());
  for (const char* id : {"..", "a\\b", "a/b", "", ".", "/x", "\\x", "C:x", "a\\..", "..."}) {
    auto result = delete_meeting_folder(home, id);
    ASSERT_FALSE(result) << id;
    EXPECT_EQ(result.error().kind, MeetingStoreError::Kind::invalid_input);
    // The id is repeated as given, so the empty one yields a text that begins with a space.
    EXPECT_EQ(result.error().display(), std::string(id) + " is not a call");
  }
  EXPECT_EQ(tree_of(dir.path()), before);
  EXPECT_TRUE(recorder->paths().empty());
}

TEST(MeetingStore, DeleteRemovesTheFolderAndTellsTheHook) {
  TempFolder dir;
  auto recorder = listen_to(dir.path());
  const Path folder = dir.path() / "Meetings" / "1-00000001";
  put_record(folder, call_record("1-00000001"));
  ASSERT_TRUE(platform::write_whole_file(folder / "others.pcm", "pcm"));
  ASSERT_TRUE(create_folders(folder / "nested" / "deeper"));

  ASSERT_TRUE(delete_meeting_folder(dir.path(), "1-00000001"));
  EXPECT_FALSE(platform::path_exists(folder));
  // One path stands for the whole folder: neither the track nor the nested folders are told one by
  // one.
  EXPECT_EQ(recorder->paths(), std::vector<Path>{folder / "meeting.json"});

  // Already gone: done, and nobody hears of it again.
  ASSERT_TRUE(delete_meeting_folder(dir.path(), "1-00000001"));
  // A plain name that never had a folder is a success as well, so callers needn't check first and
  // can repeat a delete.
  ASSERT_TRUE(delete_meeting_folder(dir.path(), "never-there"));
  EXPECT_EQ(recorder->paths().size(), 1u);
}

TEST(MeetingStore, FailedDeleteIsToldOnlyOnceTheRecordHasGone) {
  TempFolder dir;
  auto recorder = listen_to(dir.path());
  const Path folder = dir.path() / "Meetings" / "1-00000001";
  put_record(folder, call_record("1-00000001"));
  const platform::SysError busy{EBUSY, "Device or resource busy"};

  // The variant with a remover as its last argument lets the test stage a failure that a real
  // folder would not produce on demand. This one fails without touching anything, so the record is
  // still there and there is nothing to tell.
  auto untouched = detail::delete_meeting_folder_with(dir.path(), "1-00000001", [&](const Path&) {
    return std::expected<void, platform::SysError>(std::unexpected(busy));
  });
  ASSERT_FALSE(untouched);
  EXPECT_EQ(untouched.error(), MeetingStoreError::from(busy));
  EXPECT_TRUE(recorder->paths().empty());

  // This remover takes the record away and then fails. The caller gets the error, yet the recorder
  // must still hear of the path, or it would go on believing in a record that is gone.
  auto part_way = detail::delete_meeting_folder_with(dir.path(), "1-00000001", [&](const Path& f) {
    (void)platform::remove_file(f / "meeting.json");
    return std::expected<void, platform::SysError>(std::unexpected(busy));
  });
  ASSERT_FALSE(part_way);
  // The number is EBUSY as Linux counts it, added to the text by display().
  EXPECT_EQ(part_way.error().display(), "Device or resource busy (os error 16)");
  EXPECT_EQ(recorder->paths(), std::vector<Path>{folder / "meeting.json"});
}

TEST(MeetingStore, OthersTrackIsWhateverStandsThere) {
  TempFolder dir;
  const Path folder = dir.path() / "Meetings" / "1-00000001";
  put_record(folder, call_record("1-00000001"));
  EXPECT_FALSE(has_others_track(dir.path(), "1-00000001"));
  // A folder of that name counts too: the check asks only whether something is there, so a true
  // answer doesn't promise a file that can be read.
  ASSERT_TRUE(create_folders(folder / "others.pcm"));
  EXPECT_TRUE(has_others_track(dir.path(), "1-00000001"));
  EXPECT_FALSE(has_others_track(dir.path(), "2-00000002"));
}

TEST(MeetingStore, NewMeetingIds) {
  // 2024-06-10T12:00:00.123456Z
  const platform::Instant start{1718020800, 123456000};
  // The id's milliseconds are cut from the nanoseconds: 123456000 ns gives 123, and the remaining
  // 456 microseconds are dropped.
  EXPECT_EQ(call_start_millis(start), 1718020800123);
  // Nanoseconds count forward even before 1970: -1 s plus 500 ms is -500 ms, not -1500.
  EXPECT_EQ(call_start_millis({-1, 500000000}), -500);  // 1969-12-31T23:59:59.5Z
  // The second part is padded to eight hex digits, so 0xab12 becomes 0000ab12.
  EXPECT_EQ(call_id_text(1718020800123, 0xab12), "1718020800123-0000ab12");
  EXPECT_EQ(call_id_text(-500, 0xffffffff), "-500-ffffffff");

  const Meeting m = new_meeting("Video Call", start);
  EXPECT_TRUE(std::regex_match(m.id, std::regex("1718020800123-[0-9a-f]{8}"))) << m.id;
  Meeting expected;
  expected.id = m.id;
  expected.app = "Video Call";
  // The record in memory keeps the full fraction, while the JSON checked below stops at whole
  // seconds. A new meeting is therefore not equal to itself after a save and a load when its start
  // has a fraction.
  expected.started_at = DateTime{2024, 6, 10, 12, 0, 0, false, 123456000};
  expected.status = MeetingStatus::recording;
  EXPECT_EQ(m, expected);
  EXPECT_NE(meeting_to_json(m).value().find("\"startedAt\" : \"2024-06-10T12:00:00Z\""), std::string::npos);
  // Both have the same start, so the eight hex digits alone must tell them apart. Passing a third
  // argument, as on the next line, fixes those digits.
  EXPECT_NE(new_meeting("a", start).id, new_meeting("a", start).id);
  EXPECT_EQ(new_meeting("a", start, 0xab12).id, "1718020800123-0000ab12");
}

TEST(MeetingStore, CheckRecording) {
  TempFolder dir;
  const Path meetings = dir.path() / "Meetings";
  put_record(meetings / "rec", call_record("rec", MeetingStatus::recording));
  // The record says "not-other" while its folder says "other": a mismatch is refused even though
  // the call is ready.
  put_record(meetings / "other", call_record("not-other", MeetingStatus::ready));
  put_record(meetings / "failed", call_record("failed", MeetingStatus::failed));
  // From Meetings, ".." leads to the home folder itself. The record there calls itself ".." and is
  // ready, so the match of name and id and the status would both let it through, and only the rule
  // for plain names can refuse it.
  put_record(dir.path(), call_record("..", MeetingStatus::ready));  // what ".." would reach

  for (std::string_view id : {"rec", "missing", "..", "other", ""}) {
    auto result = check_recording(dir.path(), id);
    ASSERT_FALSE(result) << id;
    EXPECT_EQ(result.error().kind, MeetingStoreError::Kind::invalid_input);
    // Still recording, missing, mismatched or badly named: the answer is the same for each, so it
    // doesn't tell the caller which one it was.
    EXPECT_EQ(result.error().display(), "Recording unavailable");
  }
  auto ok = check_recording(dir.path(), "failed");
  // A failed call passes: it is no longer being recorded, so its folder can be handed out.
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->folder, meetings / "failed");
  EXPECT_EQ(ok->meeting, call_record("failed", MeetingStatus::failed));
}

TEST(MeetingStore, LoadWithAsidesFoldsTheTurns) {
  TempFolder dir;
  Meeting m = call_record("1-00000001");
  // "right" is spoken from 10.2 to 10.5, in the gap between Speaker 1's pieces, which end at 10.0
  // and go on at 10.6. It should become an aside, and the two pieces around it one turn.
  m.turns = std::vector<Turn>{
      Turn{{}, 10.0, "Speaker 1", 8.0, "so the plan", {}},
      Turn{{}, 10.5, "Speaker 2", 10.2, "right", {}},
      Turn{{}, 12.0, "Speaker 1", 10.6, "is set", {}},
  };
  put_record(dir.path() / "Meetings" / m.id, m);
  put_record(dir.path() / "Meetings" / "2-00000002", call_record("2-00000002"));

  auto shown = load_meeting_with_asides(dir.path(), m.id);
  ASSERT_TRUE(shown && shown->turns);
  ASSERT_EQ(shown->turns->size(), 1u);
  EXPECT_EQ(shown->turns->front().text, "so the plan is set");
  ASSERT_EQ(shown->turns->front().asides.size(), 1u);
  // The aside sits at 3, as many as the words of "so the plan" that come before it.
  EXPECT_EQ(shown->turns->front().asides.front().at, 3u);

  // A call without turns comes back as it was stored, not with an empty list of turns.
  EXPECT_EQ(load_meeting_with_asides(dir.path(), "2-00000002"), call_record("2-00000002"));
  EXPECT_FALSE(load_meeting_with_asides(dir.path(), "3-00000003"));
}

// Hostile ids, from a page or inside a record that came through sync, never
// reach outside the Meetings folder: every place they could lead to holds a
// readable call and an others.pcm, and none of it is read, made or changed.
// Every reader of a record, each over the calls of `home`: the ids it
// lists or loads, for the tests of what is not read.
std::vector<std::string> ids_every_reader_takes(const Path& home, const std::vector<std::string>& ids) {
  // The order of the pushes doesn't matter while only one call reads, since its id is then simply
  // repeated. With two readable calls the comparison would depend on it.
  std::vector<std::string> taken;
  for (const auto& list : {list_meetings(home), list_meetings_without_turns(home)}) {
    for (const Meeting& m : list) taken.push_back(m.id);
  }
  for (const std::string& id : list_meeting_ids(home)) taken.push_back(id);
  for (const std::string& id : ids) {
    if (load_meeting(home, id)) taken.push_back(id);
    if (load_meeting_without_word_timings(home, id)) taken.push_back(id);
    if (load_meeting_without_turns(home, id)) taken.push_back(id);
    if (load_meeting_with_asides(home, id)) taken.push_back(id);
    if (read_meeting_record(home, id)) taken.push_back(id);
  }
  for (const auto& [person, count] : count_person_calls(home, ids, std::nullopt)) taken.push_back(person);
  return taken;
}

// What ids_every_reader_takes gives when only the call `id`, naming the
// person `person`, reads.
std::vector<std::string> taken_by_every_reader(const std::string& id, const std::string& person) {
  // Eight times the id: once from each of the two listings, once from list_meeting_ids and once
  // from each of the five loaders. Adding a reader to the function above means raising this number
  // too.
  std::vector<std::string> taken(8, id);
  taken.push_back(person);
  return taken;
}

// The one good call beside the records that must be passed over: Ana, as
// person p1, speaks in it.
Meeting put_kept_call(const Path& meetings) {
  Meeting kept = call_record("1718020800100-00000001");
  // The person's id "p1" is what count_person_calls gives back, not the name "Ana".
  kept.voices = std::vector<Voice>{Voice{"Speaker 1", "Ana", "p1", {}, {}, {}}};
  put_record(meetings / kept.id, kept);
  return kept;
}

std::vector<std::string> log_lines_with(const Path& home, std::string_view event) {
  std::vector<std::string> lines;
  // Without a log file the text is empty and so is the result; a test that expects lines then
  // fails on the comparison.
  const std::string text = platform::read_whole_file(home / "yolt.log").value_or("");
  for (std::size_t at = 0; at < text.size();) {
    // The last line may lack its newline: find then gives npos, and min brings that back to the
    // end of the text.
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string line = text.substr(at, end - at);
    // After the time: "<event> <fields>".
    const std::size_t space = line.find(' ');
    // The event has to start right after the first space. A line "<time> record too large id=a
    // size=9" is kept from "record" on, and the same words later in a line don't count.
    if (space != std::string::npos && line.compare(space + 1, event.size(), event) == 0) {
      lines.push_back(line.substr(space + 1));
    }
    at = end + 1;
  }
  return lines;
}

// A named pipe as meeting.json once held the listing at its open for ever
// (the windows stopped answering), and one linked to /dev/zero grew the
// process without end: both are passed over at once, like any record that
// does not read.
TEST(MeetingStore, ARecordThatIsNotARegularFileIsPassedOverAtOnce) {
  TempFolder dir;
  const Path home = dir.path();
  const Path meetings = home / "Meetings";
  const Meeting kept = put_kept_call(meetings);
  const std::string pipe = "1718020800200-00000002", zero = "1718020800300-00000003";
  ASSERT_TRUE(create_folders(meetings / pipe));
  // Opening a pipe for reading normally waits for a writer, and none ever comes here, so a reader
  // that simply opens the record would hang.
  ASSERT_EQ(::mkfifo((meetings / pipe / "meeting.json").c_str(), 0600), 0);
  ASSERT_TRUE(create_folders(meetings / zero));
  std::filesystem::create_symlink("/dev/zero", meetings / zero / "meeting.json");

  const std::vector<std::string> ids = {kept.id, pipe, zero};
  // The readers run under a time limit, so one that waits becomes a failed check and not a test
  // run that stands still. The work takes copies of `home` and `ids`, so it doesn't lean on this
  // function's variables.
  const auto taken =
      platform::result_within(platform::kNeverBlocksLimit, [home, ids] { return ids_every_reader_takes(home, ids); });
  ASSERT_TRUE(taken) << "a reader waited";
  EXPECT_EQ(*taken, taken_by_every_reader(kept.id, "p1"));
}

// One huge meeting.json was read whole by every listing at each refresh. A
// record over the limit is refused by its length before it is read (the
// test's is sparse: nothing of it is on the disk), passed over like a
// record that does not read, and logged once per process with its size.
TEST(MeetingStore, ARecordOverTheLimitIsPassedOverAndLoggedOnce) {
  TempFolder dir;
  const Path home = dir.path();
  const Path meetings = home / "Meetings";
  const Meeting kept = put_kept_call(meetings);
  const std::string huge = "1718020800200-00000002", larger = "1718020800300-00000003";
  // One byte over the limit tests the edge itself. The other is 2^34 bytes, wider than 32 bits:
  // cut down to 32 bits the length would be 0 and seem small enough.
  const std::uint64_t huge_size = max_record_bytes + 1, larger_size = std::uint64_t{1} << 34;
  for (const auto& [id, size] : {std::pair{huge, huge_size}, std::pair{larger, larger_size}}) {
    // A good record comes first and is then stretched with zero bytes, so the file begins like any
    // readable call.
    put_record(meetings / id, call_record(id));
    std::filesystem::resize_file(meetings / id / "meeting.json", size);
  }

  const std::vector<std::string> ids = {kept.id, huge, larger};
  // The second round must pass the same two records over without logging them again; within one
  // round, too, several readers meet each of them.
  for (int refresh = 0; refresh < 2; ++refresh) {
    const auto taken =
        platform::result_within(platform::kNeverBlocksLimit, [home, ids] { return ids_every_reader_takes(home, ids); });
    ASSERT_TRUE(taken) << "a reader took too long";
    EXPECT_EQ(*taken, taken_by_every_reader(kept.id, "p1"));
  }
  // The listings' threads log in any order.
  std::vector<std::string> logged = log_lines_with(home, "record too large");
  std::sort(logged.begin(), logged.end());
  EXPECT_EQ(logged, (std::vector<std::string>{fmt::format("record too large id={} size={}", huge, huge_size),
                                              fmt::format("record too large id={} size={}", larger, larger_size)}));

  // A record of exactly the limit is read.
  const std::string record = meeting_to_json(call_record(huge)).value();
  // Spaces after the closing brace are allowed in JSON, so the record can be padded to the exact
  // limit and still parse.
  put_record_text(meetings / huge, record + std::string(max_record_bytes - record.size(), ' '));
  // Makes sure the padding hit the limit to the byte; a shorter file would load without testing
  // the edge.
  ASSERT_EQ(platform::size_of_file(meetings / huge / "meeting.json").value(), max_record_bytes);
  // The same id was refused and logged a moment ago, so this also shows that a refusal isn't
  // remembered: a record that has shrunk reads again.
  EXPECT_TRUE(load_meeting_without_turns(home, huge));
}

TEST(MeetingStore, HostileIdsReachNothing) {
  TempFolder dir;
  const Path home = dir.path() / "home";
  const Path outside = dir.path() / "outside";
  // Failed, with a voice and an others.pcm beside it: whatever an edit, a retry or a count asks
  // for is there, so a call that did reach one of these places would succeed and be noticed.
  Meeting bait = call_record("bait", MeetingStatus::failed);
  bait.voices = std::vector<Voice>{Voice{"Speaker 1", "Ana", "p1", {}, {}, {}}};
  // Each place is the target of some id below: home for "..", Meetings itself for "" and ".",
  // Meetings/a/b for "a/b", and the outside folder for its full path and for "../../outside".
  for (const Path& at : {home, home / "Meetings", home / "Meetings" / "a" / "b", outside}) {
    put_record(at, bait);
    ASSERT_TRUE(platform::write_whole_file(at / "others.pcm", "pcm"));
  }
  auto recorder = listen_to(dir.path());
  const auto before = tree_of(dir.path());

  const std::vector<std::string> hostile = {"..",
                                            "a/b",
                                            "a\\b",
                                            "",
                                            ".",
                                            "...",
                                            outside.string(),
                                            "../../outside",
                                            "C:x",
                                            std::string("..\0x", 4),
                                            "a\r\nb",
                                            "1718020800123-\xC0\xB1"};
  for (const std::string& id : hostile) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(load_meeting(home, id));
    EXPECT_FALSE(load_meeting_with_asides(home, id));
    EXPECT_FALSE(has_others_track(home, id));
    EXPECT_FALSE(check_recording(home, id));
    EXPECT_FALSE(set_call_agents_out(home, id, true));
    EXPECT_FALSE(set_call_left_out(home, id, true));
    EXPECT_EQ(toggle_action_done(home, id, 0), TickResult::unchanged);
    EXPECT_FALSE(retry_failed_meeting(home, id));
    EXPECT_TRUE(count_person_calls(home, {id}, std::nullopt).empty());
    // Asked for directly, p1 must not be found either, although each bait record names that
    // person.
    EXPECT_TRUE(count_person_calls(home, {id}, "p1").empty());

    Meeting named = bait;
    named.id = id;
    // The list is built first, so the save, the create and the delete have all run before the
    // first result is looked at.
    for (auto result : {save_meeting(home, named), create_meeting(home, named), delete_meeting_folder(home, id)}) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().kind, MeetingStoreError::Kind::invalid_input);
      EXPECT_EQ(result.error().message, id + " is not a call");
    }
  }

  // A record whose own id is hostile, in a real call folder: the edits load
  // it, and its save is refused.
  Meeting synced = bait;
  synced.id = "..";
  synced.notes = Notes{};
  // With an action, the failed status and an others.pcm, each edit finds what it needs, and only
  // the save can stop it.
  synced.notes->actions.push_back(Action{});
  put_record(home / "Meetings" / "1-00000001", synced);
  ASSERT_TRUE(platform::write_whole_file(home / "Meetings" / "1-00000001" / "others.pcm", "pcm"));
  // Taken after the loop above, so it holds the new call folder; what the loop itself may have
  // changed is caught by the comparison with `before` at the end.
  auto with_call = tree_of(dir.path());
  EXPECT_FALSE(set_call_agents_out(home, "1-00000001", true));
  EXPECT_FALSE(set_call_left_out(home, "1-00000001", true));
  EXPECT_EQ(toggle_action_done(home, "1-00000001", 0), TickResult::unchanged);
  EXPECT_FALSE(retry_failed_meeting(home, "1-00000001"));
  EXPECT_EQ(tree_of(dir.path()), with_call);

  // Deleting goes by the folder name and doesn't ask what id the record inside claims, so a call
  // with such a record can still be removed.
  ASSERT_TRUE(delete_meeting_folder(home, "1-00000001"));
  // With the added folder gone, the tree must be what it was before the first id was tried, which
  // covers the loop and the delete together.
  EXPECT_EQ(tree_of(dir.path()), before);
  // The one path told is that of the delete; none of the refused saves or edits reached the
  // recorder.
  EXPECT_EQ(recorder->paths(), std::vector<Path>{home / "Meetings" / "1-00000001" / "meeting.json"});
}

}  // namespace
}  // namespace yolt
