/*
 * Opens a folder once and asks for modification times by paths relative to it, comparing them with
 * those found by full path. Failures, both in opening and in looking up, carry the system's error
 * code.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "yolt/platform/files.hpp"
#include "yolt/platform/open_folder.hpp"
#include "yolt/platform/testing/temp_folder.hpp"

namespace yolt::platform {
namespace {

TEST(OpenFolder, TimesUnderItAsFromTheRoot) {
  TempFolder dir;
  ASSERT_TRUE(make_folder(dir.path() / "sub"));
  ASSERT_TRUE(write_whole_file(dir.path() / "sub" / "f.txt", "x"));
  auto folder = OpenFolder::open(dir.path());
  ASSERT_TRUE(folder);
  // The lookups go through the moved-to object, so the open folder must survive a change of owner.
  const OpenFolder moved = std::move(*folder);
  const auto direct = modification_time(dir.path() / "sub" / "f.txt").value();
  const auto within = moved.modification_time("sub/f.txt").value();
  EXPECT_EQ(within.seconds, direct.seconds);
  EXPECT_EQ(within.nanoseconds, direct.nanoseconds);
  auto missing = moved.modification_time("sub/none.txt");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ENOENT);
  EXPECT_EQ(OpenFolder::open(dir.path() / "none").error().code, ENOENT);
  EXPECT_EQ(OpenFolder::open(dir.path() / "sub" / "f.txt").error().code, ENOTDIR);
}

}  // namespace
}  // namespace yolt::platform
