/*
 * Tests how library files are written and how changes are reported. write_file_atomic fills a
 * temporary file beside the target, renames it over the target, and then tells the change recorder
 * whose root covers the path. The registry of recorders is shared by the whole process and does
 * not keep them alive, so each test holds its own recorder and uses a root of its own. The other
 * tests cover the path matching behind that choice, the creation of folders, modification times
 * and the listing of names.
 */
#include "yolt/core/library/library_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "yolt/core/library/library_path.hpp"
#include "yolt/platform/system.hpp"
#include "yolt/platform/testing/temp_folder.hpp"
#include "library/library_files_internal.hpp"
#include "library_support.hpp"

namespace yolt {
namespace {

using platform::TempFolder;
using testing::ListRecorder;
using testing::names_in;

// Only the text of the paths is compared, component by component, so none of them has to exist and
// Windows paths can be tested on any system.
TEST(LibraryPath, MatchesWholeComponentsTheWindowsWay) {
  struct Case {
    const char* root;
    const char* path;
    bool match;
  };
  const Case cases[] = {
      {R"(C:\Users\a\Lib)", R"(C:\Users\a\Lib\Meetings\x\meeting.json)", true},
      {R"(C:\Users\a\Lib)", "c:/Users/a/Lib", true},  // drive letter without case, either separator
      {R"(C:\Users\a\Lib)", R"(C:\Users\a\Library\x)", false},
      {R"(C:\Lib)", R"(C:\Library\a.json)", false},
      {R"(C:\Lib\)", R"(C:\Lib\a.json)", true},
      {R"(C:\Lib)", R"(C:\\Lib\.\\a.json)", true},  // empty and "." components don't count
      {R"(C:\Lib)", R"(C:\lib\a.json)", false},     // names keep their case
      {R"(C:\Lib)", R"(D:\Lib\a.json)", false},
      {R"(C:\Lib)", R"(C:Lib\a.json)", false},           // drive-relative has no root
      {R"(C:\Lib)", R"(\Lib\a.json)", false},            // no drive
      {R"(C:\Lib\a)", R"(C:\Lib)", false},               // root longer than the path
      {R"(C:\Lib)", R"(C:\Lib\..\Other\a.json)", true},  // ".." is a name, not resolved
      {R"(\\server\share\Lib)", "//server/share/Lib/a.json", true},
      {R"(\\server\share)", R"(\\server\other\a.json)", false},
      {R"(\\Server\share)", R"(\\server\share\a.json)", false},
      {R"(\\server\share)", R"(C:\share\a.json)", false},
      {R"(\\?\C:\Lib)", R"(\\?\c:\Lib\a.json)", true},
      {R"(\\?\C:\Lib)", R"(C:\Lib\a.json)", false},  // verbatim is a prefix of its own
      {R"(\\?\UNC\server\share\Lib)", R"(\\?\UNC\server\share\Lib\a)", true},
      {R"(\\?\UNC\server\share)", R"(\\server\share\a)", false},
      {"/home/u/Lib", "/home/u/Lib/Meetings/a.json", true},
      {"/home/u/Lib", "/home/u/Lib2/a.json", false},
      {"Lib", "Lib/a.json", true},
      {"Lib", "/Lib/a.json", false},
  };
  for (const Case& c : cases) {
    // The path comes first in the call, while the table lists the root first.
    EXPECT_EQ(path_starts_with(c.path, c.root), c.match) << "root " << c.root << " path " << c.path;
  }
}

TEST(LibraryFiles, TemporaryNameIsDotNameDotPidTmp) {
  // The temporary file sits in the target's own folder, because a rename cannot cross file
  // systems. The process id in the name keeps two processes from writing to the same temporary
  // file.
  EXPECT_EQ(atomic_temp_path("/d/people.json", 77), Path("/d/.people.json.77.tmp"));
  EXPECT_EQ(atomic_temp_path("people.json", 5), Path(".people.json.5.tmp"));
  // A byte that is not UTF-8 becomes U+FFFD in the temporary name, so that name is not always the
  // target's exact bytes with something added.
  EXPECT_EQ(atomic_temp_path("/d/a\xFF.json", 1), Path("/d/.a\xEF\xBF\xBD.json.1.tmp"));
  EXPECT_EQ(atomic_temp_path("/d/", 9), Path("/d/..9.tmp"));  // no last component
}

TEST(LibraryFiles, SuccessfulWriteReplacesTargetLeavesNoTempAndNotifies) {
  TempFolder dir;
  auto recorder = std::make_shared<ListRecorder>(dir.path());
  register_change_recorder(recorder);

  const Path target = dir.path() / "people.json";
  ASSERT_TRUE(platform::write_whole_file(target, "old"));
  // A temporary file left by an earlier failed write is truncated, not appended to.
  ASSERT_TRUE(platform::write_whole_file(atomic_temp_path(target, platform::process_id()), "stale and long"));

  const Path spelled = dir.path() / "." / "people.json";  // handed over exactly as given
  ASSERT_TRUE(write_file_atomic(spelled, "new"));
  EXPECT_EQ(platform::read_whole_file(target).value(), "new");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"people.json"});
  EXPECT_EQ(recorder->paths(), std::vector<Path>{spelled});
}

TEST(LibraryFiles, FailedWriteReturnsErrorAndNotifiesNobody) {
  TempFolder dir;
  auto recorder = std::make_shared<ListRecorder>(dir.path());
  register_change_recorder(recorder);

  // The parent folder is not created on the way: the write fails with ENOENT and leaves nothing
  // behind.
  auto result = write_file_atomic(dir.path() / "missing" / "a.json", "x");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, ENOENT);
  EXPECT_TRUE(names_in(dir.path()).empty());
  EXPECT_TRUE(recorder->paths().empty());
}

TEST(LibraryFiles, FailedRenameRemovesTempAndKeepsTarget) {
  TempFolder dir;
  auto recorder = std::make_shared<ListRecorder>(dir.path());
  register_change_recorder(recorder);

  const Path target = dir.path() / "a.json";  // a folder that is not empty: no rename over it
  // Here the temporary file can be written and only the last step fails, so this covers the
  // clean-up after a failed rename. The error code for it differs between systems, so the test
  // only asks that there is one.
  ASSERT_TRUE(create_folders(target / "inside"));
  auto result = write_file_atomic(target, "x");
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().code, 0);
  EXPECT_FALSE(result.error().message.empty());
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"a.json"});
  EXPECT_EQ(names_in(target), std::vector<std::string>{"inside"});
  EXPECT_TRUE(recorder->paths().empty());
}

TEST(LibraryFiles, InsideRecorderSilencesOnlyItsOwnThread) {
  TempFolder dir;
  auto recorder = std::make_shared<ListRecorder>(dir.path());
  register_change_recorder(recorder);
  const Path a = dir.path() / "a.json";
  const Path b = dir.path() / "b.json";
  {
    // The flag belongs to the thread and lasts as long as this object. The write of a.json goes
    // through but is not reported.
    InsideRecorderScope inside;
    ASSERT_TRUE(write_file_atomic(a, "1"));
    std::thread other([&] { EXPECT_TRUE(write_file_atomic(b, "2")); });
    // Joining inside the block makes sure that the other thread's write happens while this
    // thread's flag is still set.
    other.join();
  }
  EXPECT_FALSE(inside_recorder);  // the old value is back
  EXPECT_EQ(recorder->paths(), std::vector<Path>{b});
}

TEST(LibraryFiles, RecorderMayWriteBelowItsOwnRoot) {
  TempFolder dir;
  const Path derived = dir.path() / "derived.json";
  // The recorder rewrites files itself, the same one included: no deadlock, no echo.
  auto recorder = std::make_shared<ListRecorder>(dir.path(), [&](const Path& path) {
    // Both writes run while the change of a.json is being reported. The second one has the same
    // target, so the turn taken for the first write must not block it. If these writes were
    // reported too, this function would call itself without end.
    EXPECT_TRUE(write_file_atomic(derived, "d"));
    EXPECT_TRUE(write_file_atomic(path, "again"));
  });
  register_change_recorder(recorder);
  ASSERT_TRUE(write_file_atomic(dir.path() / "a.json", "1"));
  // One entry, though three writes took place.
  EXPECT_EQ(recorder->paths(), std::vector<Path>{dir.path() / "a.json"});
  EXPECT_EQ(platform::read_whole_file(derived).value(), "d");
  EXPECT_EQ(platform::read_whole_file(dir.path() / "a.json").value(), "again");
}

TEST(LibraryFiles, FirstLiveRegisteredRecorderWins) {
  const Path root = R"(C:\Choice\Lib)";
  auto gone = std::make_shared<ListRecorder>(root);
  register_change_recorder(gone);
  // Dropping the last owner is all it takes to leave the registry; there is no call to unregister.
  gone.reset();
  EXPECT_EQ(change_recorder_for(R"(C:\Choice\Lib\a.json)"), nullptr);

  // The roots overlap on purpose: the second covers everything below the other two, and the first
  // looks like the third with letters added.
  auto other = std::make_shared<ListRecorder>(R"(C:\Choice\Library)");
  auto outer = std::make_shared<ListRecorder>(R"(c:/Choice)");
  auto inner = std::make_shared<ListRecorder>(root);
  register_change_recorder(other);
  register_change_recorder(outer);
  register_change_recorder(inner);
  EXPECT_EQ(change_recorder_for(R"(C:\Choice\Lib\a.json)"), outer);  // first, not the closest
  // The wider root covers this path as well, but this recorder was registered before it.
  EXPECT_EQ(change_recorder_for(R"(C:\Choice\Library\a.json)"), other);
  outer.reset();
  EXPECT_EQ(change_recorder_for(R"(C:\Choice\Lib\a.json)"), inner);
  EXPECT_EQ(change_recorder_for(R"(C:\Elsewhere\a.json)"), nullptr);

  // Reports a change without any write. The wider recorder is gone by now, so the one for the
  // inner root receives it, and nobody else does.
  notify_library_change(R"(C:\Choice\Lib\Meetings\1-ab\meeting.json)");
  EXPECT_EQ(inner->paths(), std::vector<Path>{R"(C:\Choice\Lib\Meetings\1-ab\meeting.json)"});
  EXPECT_TRUE(other->paths().empty());
}

TEST(LibraryFiles, WritesOfOneTargetFromManyThreadsTakeTurns) {
  // They share one temporary name: overlapping writes would tear the file or
  // lose the temporary file under another writer's rename.
  TempFolder dir;
  const Path target = dir.path() / "shared.json";
  constexpr int threads = 4;
  constexpr int writes = 40;
  std::vector<std::string> payloads;
  // Each thread writes 64 KiB of one letter of its own, so a mix of two writes would equal none of
  // the payloads.
  for (int t = 0; t < threads; ++t) payloads.push_back(std::string(64 * 1024, static_cast<char>('a' + t)));

  std::vector<std::thread> workers;
  // The threads only count their failures, and the main thread checks the sum once they have all
  // ended.
  std::atomic<int> failures = 0;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < writes; ++i) {
        // Two spellings of one target share one temporary file too.
        const Path spelled = (i % 2 == 0) ? target : dir.path() / "." / "shared.json";
        if (!write_file_atomic(spelled, payloads[t])) ++failures;
      }
    });
  }
  for (auto& w : workers) w.join();
  EXPECT_EQ(failures.load(), 0);
  const std::string final_bytes = platform::read_whole_file(target).value();
  // Which thread writes last is open, so any of the payloads will do as long as it is whole.
  EXPECT_NE(std::find(payloads.begin(), payloads.end(), final_bytes), payloads.end());
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"shared.json"});
}

TEST(LibraryFiles, CreateFoldersFromTheTopDown) {
  TempFolder dir;
  const Path a = dir.path() / "a";
  ASSERT_TRUE(platform::make_folder(a));
  ASSERT_TRUE(create_folders(a));  // existing: nothing created
  EXPECT_EQ(names_in(a), std::vector<std::string>{});

  // Both "b" and "c" are missing, so one call has to make the parent before the child.
  ASSERT_TRUE(create_folders(a / "b" / "c"));
  EXPECT_TRUE(platform::is_folder(a / "b" / "c"));

  const Path file = dir.path() / "file";
  ASSERT_TRUE(platform::write_whole_file(file, "x"));
  EXPECT_TRUE(create_folders(file));  // an entry of that name counts as there
  // An existing file is accepted as the last component but cannot serve as a parent, so this fails
  // with ENOTDIR.
  auto below = create_folders(file / "sub");
  ASSERT_FALSE(below);
  EXPECT_EQ(below.error().code, ENOTDIR);
}

TEST(LibraryFiles, MtimePassesThroughSecondsSince2001) {
  TempFolder dir;
  // A missing file gives zero, not an error, so a caller cannot tell it from a file dated to the
  // start of 1970.
  EXPECT_EQ(file_mtime_seconds(dir.path() / "missing"), 0.0);

  const Path file = dir.path() / "a";
  ASSERT_TRUE(platform::write_whole_file(file, "x"));
  struct Case {
    std::int64_t seconds;
    long nanos;
  };
  for (const Case c : {Case{1700000000, 500000000}, Case{1714555800, 123456789}, Case{0, 1}}) {
    // The first entry is the access time, which UTIME_OMIT leaves alone; the second sets the
    // modification time.
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(c.seconds), c.nanos}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    // Keep the brackets and the order of these steps. Each addition rounds, and the result is
    // compared for exact equality, so a simplified sum could differ in the last bits.
    const double expected =
        (static_cast<double>(c.nanos) / 1e9 + (static_cast<double>(c.seconds) - 978307200.0)) + 978307200.0;
    EXPECT_EQ(file_mtime_seconds(file), expected) << c.seconds;
  }
  // The double rounding of the detour shows: not simply seconds + nanos.
  const timespec times[2] = {{0, UTIME_OMIT}, {1, 1}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  // With one second and one nanosecond, the detour adds 1e-9 to -978307199. Doubles of that size
  // are about 1.2e-7 apart, so the nanosecond is lost and the result is exactly 1.0.
  EXPECT_NE(file_mtime_seconds(file), 1.000000001);
}

TEST(LibraryFiles, NextEntryNameSkipsDotsAndRepairsNames) {
  TempFolder dir;
  // The name on disk holds a raw FF byte; the listing gives it as U+FFFD, so a listed name may not
  // open the file it stands for.
  ASSERT_TRUE(platform::write_whole_file(dir.path() / "b\xFF", ""));
  ASSERT_TRUE(platform::make_folder(dir.path() / "a"));
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a", "b\xEF\xBF\xBD"}));
}

}  // namespace
}  // namespace yolt
