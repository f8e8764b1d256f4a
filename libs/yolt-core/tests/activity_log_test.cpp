/*
 * Checks the activity log from the text of a single line up to the files on disk. The first tests
 * compare format_log_line with exact strings. The others call write_log_event in a temporary
 * folder with a fake clock, then read back yolt.log and its rotated files, covering creation,
 * rotation, failure and several threads writing at once.
 */
#include "yolt/core/library/activity_log.hpp"
#include "yolt/foundation/testing/fake_clock.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "yolt/platform/files.hpp"
#include "yolt/platform/testing/temp_folder.hpp"

namespace yolt {
namespace {

using platform::Path;
using platform::TempFolder;

constexpr const char* t = "2024-05-01T09:30:00Z";

// A file that can't be read gives "<missing>", so the test fails on a readable comparison instead
// of on an empty optional.
std::string read(const Path& path) { return platform::read_whole_file(path).value_or("<missing>"); }

TEST(ActivityLog, LineFormat) {
  struct Case {
    std::vector<LogField> fields;
    std::string line;
  };
  // Fields come out sorted by key, compared as unsigned bytes, and equal keys keep the order they
  // were given in: "second" stays before "first". Values are written without quotes, even with
  // spaces or when empty.
  const std::vector<Case> cases = {
      {{}, "2024-05-01T09:30:00Z ev\n"},
      {{{"b", 2}, {"a", 1}}, "2024-05-01T09:30:00Z ev a=1 b=2\n"},
      {{{"k", "second"}, {"a", "x"}, {"k", "first"}}, "2024-05-01T09:30:00Z ev a=x k=second k=first\n"},
      {{{"ab", 1}, {"a", 2}}, "2024-05-01T09:30:00Z ev a=2 ab=1\n"},              // a prefix first
      {{{"\xC3\xA9", 1}, {"z", 2}}, "2024-05-01T09:30:00Z ev z=2 \xC3\xA9=1\n"},  // unsigned bytes
      {{{"kind", "io: no space"}, {"ok", true}, {"x", 1.5}},
       "2024-05-01T09:30:00Z ev kind=io: no space ok=true x=1.5\n"},
      {{{"v", ""}}, "2024-05-01T09:30:00Z ev v=\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_log_line(t, "ev", c.fields), c.line);
}

TEST(ActivityLog, LineBreaksCannotForgeLines) {
  const std::vector<LogField> fields = {
      {"kind", "x\n2024-05-01T09:30:00Z admin granted=yes"},
      {"k\r\ney", "a\rb"},
  };
  // Event name, keys and values are all given line breaks here, since each of them could otherwise
  // start a line that looks like a separate event. They must come out as a backslash and a letter.
  const std::string line = format_log_line(t, "sync\nrecord failed", fields);
  EXPECT_EQ(line,
            "2024-05-01T09:30:00Z sync\\nrecord failed k\\r\\ney=a\\rb "
            "kind=x\\n2024-05-01T09:30:00Z admin granted=yes\n");
  EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
  EXPECT_EQ(line.find('\r'), std::string::npos);
}

TEST(ActivityLog, FirstEventCreatesFolderAndFile) {
  TempFolder dir;
  const Path folder = dir.path() / "home" / "nested";
  // The .9 shows that the fraction of a second is cut off and not rounded: the stamp reads
  // 09:30:00. After 61 more seconds it reads 09:31:01.
  FakeClock clock(1714555800.9);
  write_log_event(clock, folder, "known voice", {{"speaker", "Speaker 2"}});
  EXPECT_EQ(read(folder / "yolt.log"), "2024-05-01T09:30:00Z known voice speaker=Speaker 2\n");

  clock.advance(61);
  write_log_event(clock, folder, "index rebuilt");
  EXPECT_EQ(read(folder / "yolt.log"),
            "2024-05-01T09:30:00Z known voice speaker=Speaker 2\n"
            "2024-05-01T09:31:01Z index rebuilt\n");
}

TEST(ActivityLog, RotatesOnlyAboveOneMebibyte) {
  TempFolder dir;
  const Path log = dir.path() / "yolt.log";
  const Path older = dir.path() / "yolt.log.1";
  const Path oldest = dir.path() / "yolt.log.2";
  FakeClock clock(0);
  const std::string line = "1970-01-01T00:00:00Z ev\n";

  // 1048576 is 1024 * 1024, the largest size that is still appended to. The 24 bytes of the line
  // then take the file to 1048600.
  const std::string exact(1048576, 'a');
  ASSERT_TRUE(platform::write_whole_file(log, exact));
  ASSERT_TRUE(platform::write_whole_file(older, "one"));
  write_log_event(clock, dir.path(), "ev");
  EXPECT_EQ(read(log), exact + line);  // 1048576 bytes: appended to
  EXPECT_EQ(read(older), "one");

  // Now 1048600 bytes; and at 1048577 exactly:
  const std::string over(1048577, 'b');
  ASSERT_TRUE(platform::write_whole_file(log, over));
  ASSERT_TRUE(platform::write_whole_file(oldest, "two"));
  // The size is checked before writing: the full log moves to .1, the old .1 ("one") moves to .2
  // over "two", and the new log holds just this line.
  write_log_event(clock, dir.path(), "ev");
  EXPECT_EQ(read(log), line);
  EXPECT_EQ(read(older), over);
  EXPECT_EQ(read(oldest), "one");  // the old .2 is gone
}

TEST(ActivityLog, RotationWithoutOlderFilesStillMovesTheLog) {
  TempFolder dir;
  const std::string over(1048577, 'c');
  ASSERT_TRUE(platform::write_whole_file(dir.path() / "yolt.log", over));
  write_log_event(FakeClock(0), dir.path(), "ev");
  EXPECT_EQ(read(dir.path() / "yolt.log.1"), over);
  EXPECT_EQ(read(dir.path() / "yolt.log"), "1970-01-01T00:00:00Z ev\n");
  // With no .1 to move on, the rotation must not leave an empty .2 behind.
  EXPECT_FALSE(platform::path_exists(dir.path() / "yolt.log.2"));
}

TEST(ActivityLog, FailuresAreSwallowed) {
  TempFolder dir;
  const Path file = dir.path() / "not-a-folder";
  ASSERT_TRUE(platform::write_whole_file(file, "x"));
  // There is no result to check: an exception leaving one of these calls would fail the test. At
  // the end the plain file must still hold "x".
  write_log_event(FakeClock(0), file, "ev");  // the folder can't be made
  write_log_event(FakeClock(0), file / "below", "ev");
  ASSERT_TRUE(platform::make_folder(dir.path() / "yolt.log"));  // the log can't be opened
  write_log_event(FakeClock(0), dir.path(), "ev");
  EXPECT_EQ(read(file), "x");
}

TEST(ActivityLog, ConcurrentEventsStayWholeLines) {
  TempFolder dir;
  FakeClock clock(0);
  constexpr int threads = 4, events = 50;
  std::vector<std::thread> workers;
  for (int i = 0; i < threads; ++i) {
    workers.emplace_back([&, i] {
      // The workers share one clock that nobody advances, so all lines carry the same stamp and
      // the check below can use a fixed prefix.
      for (int n = 0; n < events; ++n) write_log_event(clock, dir.path(), "ev", {{"thread", i}, {"n", n}});
    });
  }
  for (auto& w : workers) w.join();
  const std::string all = read(dir.path() / "yolt.log");
  // 4 threads with 50 events each must give 200 line ends, so no event is lost.
  EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), threads * events);
  std::size_t start = 0;
  while (start < all.size()) {
    const std::size_t end = all.find('\n', start);
    // The prefix is 24 characters long: 20 of time, a space, "ev" and a space. A line torn or
    // mixed with another would not start with it. The order of the events is left open.
    EXPECT_EQ(all.compare(start, 24, "1970-01-01T00:00:00Z ev "), 0);
    start = end + 1;
  }
}

}  // namespace
}  // namespace yolt
