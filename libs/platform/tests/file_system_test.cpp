/*
 * Tests the real file services in temporary folders, and FailingFiles, which records the steps
 * made through it and can make a chosen one fail. Tables of cases drive the open modes and the
 * failures. In the failure tests the outcome is read back with the helpers that take no services
 * object, so those checks neither add to the recorded steps nor meet the planned failure.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "yolt/platform/file_system.hpp"
#include "yolt/platform/testing/failing_files.hpp"
#include "yolt/platform/testing/temp_folder.hpp"

namespace yolt::platform {
namespace {

TEST(RealFiles, OpenModes) {
  struct Case {
    OpenFor how;
    bool existing;
    std::optional<int> refused;  // the error, or none when the file is written
    mode_t mode;                 // of a created file, before the umask
  };
  const Case cases[] = {
      {OpenFor::replacing, false, std::nullopt, 0666},      {OpenFor::replacing, true, std::nullopt, 0666},
      {OpenFor::new_file, false, std::nullopt, 0666},       {OpenFor::new_file, true, EEXIST, 0},
      {OpenFor::new_owner_only, false, std::nullopt, 0600}, {OpenFor::new_owner_only, true, EEXIST, 0},
  };
  // The umask can only be read by setting it, so it is put back at once. It is needed below: with
  // a mask of 022, a mode of 0666 must come out as 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.how) << (c.existing ? " over a file" : " new"));
    TempFolder folder;
    const Path path = folder.path() / "a.json";
    if (c.existing) {
      // Longer than "new", so a file that was not emptied on opening would read back with a tail
      // of the old text.
      ASSERT_TRUE(write_whole_file(path, "the old, longer text"));
    }
    auto file = real_files().open_for_writing(path, c.how);
    if (c.refused) {
      ASSERT_FALSE(file);
      EXPECT_EQ(file.error().code, *c.refused);
      // A refused open must not have emptied the file that was there.
      EXPECT_EQ(read_whole_file(path).value(), "the old, longer text");
      continue;
    }
    ASSERT_TRUE(file) << file.error().display();
    ASSERT_TRUE((*file)->write_all("new"));
    ASSERT_TRUE((*file)->flush());
    ASSERT_TRUE((*file)->close());
    EXPECT_FALSE((*file)->close());  // closed once, never a second close(2)
    EXPECT_EQ(read_whole_file(path).value(), "new");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    if (!c.existing) {
      EXPECT_EQ(st.st_mode & 0777, c.mode & ~mask);
    }
  }
}

TEST(RealFiles, FlushFolder) {
  TempFolder folder;
  ASSERT_TRUE(write_whole_file(folder.path() / "a", "a"));
  EXPECT_TRUE(real_files().flush_folder(folder.path()));
  EXPECT_EQ(real_files().flush_folder(folder.path() / "missing").error().code, ENOENT);
  // A regular file is refused with ENOTDIR, not flushed in place of a folder.
  EXPECT_EQ(real_files().flush_folder(folder.path() / "a").error().code, ENOTDIR);
}

TEST(RealFiles, WholeFileHelpersGoThroughTheServices) {
  TempFolder folder;
  const Path path = folder.path() / "a.json";
  FailingFiles files;
  ASSERT_TRUE(write_whole_file(files, path, "one"));
  EXPECT_EQ(read_whole_file(files, path).value(), "one");
  // The text has 3 bytes, one over the limit of 2. The refused read still counts as a step, which
  // makes five: three for the write and two for the reads.
  EXPECT_EQ(read_whole_file(files, path, 2).error().code, EFBIG);
  ASSERT_EQ(files.steps().size(), 5u);
  const FileStep expected[] = {FileStep::open, FileStep::write, FileStep::close, FileStep::read, FileStep::read};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(files.steps()[i].step, expected[i]) << i;
}

// Each kind of step, made to fail in one save-like sequence: the error
// comes back and that step alone has done nothing.
TEST(FailingFiles, TheChosenStepFailsAndDoesNothing) {
  struct Case {
    FileStep step;
    int code;
    const char* to;  // what "to" holds at the end
    bool from_left;  // "from" still there
    bool other_left;
  };
  // The sequence goes on after a failure, so each row shows what the remaining steps made of it.
  // After a failed write, "from" is empty and is still renamed over "to", hence the empty text.
  // After a failed flush or close, "new" has already been written and reaches "to".
  const Case cases[] = {
      {FileStep::open, EACCES, "old", false, false},  // nothing to rename
      {FileStep::write, ENOSPC, "", false, false},   {FileStep::flush, EIO, "new", false, false},
      {FileStep::close, EIO, "new", false, false},   {FileStep::read, EACCES, "new", false, false},
      {FileStep::rename, EXDEV, "old", true, false}, {FileStep::flush_folder, EIO, "new", false, false},
      {FileStep::remove, EBUSY, "new", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(file_step_name(c.step));
    TempFolder folder;
    const Path from = folder.path() / "from", to = folder.path() / "to", other = folder.path() / "other";
    ASSERT_TRUE(write_whole_file(to, "old"));
    ASSERT_TRUE(write_whole_file(other, "other"));
    FailingFiles files;
    // Only steps of the chosen kind are counted, so the first of them fails and the other kinds
    // run normally.
    files.fail_at(1, c.code, c.step);
    std::optional<SysError> error;
    auto failed = [&](const auto& result) {
      // Only the first error is kept. When the open is refused, the rename fails too for want of
      // "from", and its error must not hide EACCES.
      if (!result && !error) error = result.error();
    };
    auto file = files.open_for_writing(from, OpenFor::new_file);
    failed(file);
    if (file) {
      failed((*file)->write_all("new"));
      failed((*file)->flush());
      failed((*file)->close());
    }
    std::string read;
    failed(files.read_whole_file_into(to, read, no_read_limit));
    failed(files.replace_file(from, to));
    failed(files.flush_folder(folder.path()));
    failed(files.remove_file(other));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, c.code);
    EXPECT_TRUE(files.failed_one());
    EXPECT_EQ(read_whole_file(to).value(), c.to);
    EXPECT_EQ(path_exists(from), c.from_left);
    EXPECT_EQ(path_exists(other), c.other_left);
  }
}

TEST(FailingFiles, CountsEveryStepOrOnlyOneKind) {
  TempFolder folder;
  const Path path = folder.path() / "a";
  FailingFiles files;
  // With no kind given every step counts; write_whole_file opens first, so its write is the second
  // step. The error is EIO unless another is named.
  files.fail_at(2);  // the write
  EXPECT_EQ(write_whole_file(files, path, "x").error().code, EIO);
  EXPECT_EQ(read_whole_file(path).value(), "");  // opened, nothing written
  files.fail_at(2, ENOSPC, FileStep::write);     // the second write from now
  EXPECT_TRUE(write_whole_file(files, path, "one"));
  // Writing "one" was the first write since fail_at, so this is the second. The failure strikes
  // once, and "three" goes through.
  EXPECT_EQ(write_whole_file(files, path, "two").error().code, ENOSPC);
  EXPECT_TRUE(write_whole_file(files, path, "three"));
  EXPECT_EQ(read_whole_file(path).value(), "three");
  std::size_t failed = 0;
  for (const auto& step : files.steps()) failed += step.failed ? 1 : 0;
  EXPECT_EQ(failed, 2u);
  // One open for each of the four write_whole_file calls made through files, the two that failed
  // included.
  EXPECT_EQ(files.count(FileStep::open), 4u);
}

}  // namespace
}  // namespace yolt::platform
