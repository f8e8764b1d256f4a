/*
 * Tests the list of fatal signals and the record file meant for a signal handler. The record test
 * opens, writes and closes twice on one path, so the second open meets what the first one left.
 */
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "yolt/platform/fatal_signal.hpp"
#include "yolt/platform/testing/temp_folder.hpp"

namespace yolt::platform {
namespace {

TEST(FatalSignals, NamesTheSignalsThatEndTheProcess) {
  const std::pair<int, std::string_view> expected[] = {
      {SIGSEGV, "SIGSEGV"}, {SIGBUS, "SIGBUS"}, {SIGILL, "SIGILL"}, {SIGFPE, "SIGFPE"}, {SIGABRT, "SIGABRT"}};
  // The sizes must agree before the loop indexes both lists; the order is checked along with the
  // names.
  ASSERT_EQ(fatal_signals().size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(fatal_signals()[i].number, expected[i].first);
    EXPECT_EQ(fatal_signals()[i].name, expected[i].second);
  }
}

// A new record is the owner's alone; one left from before is emptied; the
// handler's writes follow one another.
TEST(FatalSignals, TheRecordFileIsPrivateAndEmptied) {
  TempFolder folder;
  const Path path = folder.path() / "crash.pending";
  auto first = open_signal_record(path);
  ASSERT_TRUE(first) << first.error().display();
  // At 23 characters this is longer than the 21 of the later record, so a file that was not
  // emptied would show a leftover tail.
  signal_safe_write(*first, "an older record, longer");
  close_signal_record(*first);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // Keeps only the bits for group and others: 0600 leaves 0, while 0644 would leave 044.
  EXPECT_EQ(st.st_mode & 077, 0u);

  auto record = open_signal_record(path);
  ASSERT_TRUE(record) << record.error().display();
  signal_safe_write(*record, "signal 11 ");
  signal_safe_write(*record, "1714555800\n");
  close_signal_record(*record);
  EXPECT_EQ(read_whole_file(path).value(), "signal 11 1714555800\n");
  EXPECT_FALSE(open_signal_record(folder.path() / "missing" / "crash.pending"));
  EXPECT_GT(signal_safe_wall_seconds(), 1'700'000'000);
}

}  // namespace
}  // namespace yolt::platform
