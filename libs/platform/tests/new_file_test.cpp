/*
 * Creates files through NewFile and checks them by independent means: reading them back whole, or
 * asking the system for their mode. Creation either yields an open file to write, flush and close
 * in that order, or an error carrying the system's code. A file not closed by hand is closed when
 * its object goes out of scope.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "yolt/platform/files.hpp"
#include "yolt/platform/testing/temp_folder.hpp"

namespace yolt::platform {
namespace {

TEST(NewFile, WritesFlushesAndClosesANewFile) {
  TempFolder folder;
  const Path path = folder.path() / "a.json";
  auto file = NewFile::create(path, NewFile::Access::usual);
  ASSERT_TRUE(file) << file.error().display();
  ASSERT_TRUE(file->write_all("{\n}"));
  ASSERT_TRUE(file->flush());
  ASSERT_TRUE(file->close());
  EXPECT_EQ(read_whole_file(path).value(), "{\n}");
  // Closed once: a second close is refused, not a double close.
  EXPECT_FALSE(file->close());
}

TEST(NewFile, RefusesANameThatExists) {
  TempFolder folder;
  const Path path = folder.path() / "a.json";
  ASSERT_TRUE(write_whole_file(path, "old"));
  auto file = NewFile::create(path, NewFile::Access::usual);
  ASSERT_FALSE(file);
  // The refusal must come from the creation itself, leaving the old content untouched.
  EXPECT_EQ(file.error().code, EEXIST);
  EXPECT_EQ(read_whole_file(path).value(), "old");
}

TEST(NewFile, OwnerOnlyFilesAreReadableByTheOwnerAlone) {
  TempFolder folder;
  const Path path = folder.path() / "secret.json";
  {
    auto file = NewFile::create(path, NewFile::Access::owner_only);
    ASSERT_TRUE(file);
  }  // closed by its destructor
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits, leaving permissions: 0600 is read and write for the owner.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(NewFile, AMissingFolderIsAnError) {
  TempFolder folder;
  auto file = NewFile::create(folder.path() / "no" / "a.json", NewFile::Access::usual);
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().code, ENOENT);
}

}  // namespace
}  // namespace yolt::platform
