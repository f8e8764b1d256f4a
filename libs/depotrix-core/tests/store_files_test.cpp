/*
 * Pins the file-system side of the store: where it lives, how leases are named and probed, which
 * relative paths are accepted, and how views and blobs are deleted. The tests work on real
 * temporary folders with real links, modes and locks. The deletion tests place links to files
 * outside the tree and then check that the targets survive. Passing a test therefore needs both
 * halves: the right things gone and the rest untouched.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "depotrix/store_files.hpp"
#include "store_fixture.hpp"
#include "yolt/platform/testing/temp_folder.hpp"

namespace depotrix {
namespace {

namespace fs = std::filesystem;
using testing::write_bytes;
using yolt::platform::MapEnvironment;
using yolt::platform::TempFolder;

TEST(StoreHome, FirstMatchWins) {
  TempFolder dir;
  const std::string tmp = dir.path().string();
  // DEPOTRIX_HOME is used as given, while the XDG and HOME forms add a folder. An empty variable
  // counts as unset, and a relative XDG_DATA_HOME is skipped. The last resort is a folder under
  // TMPDIR that carries the user id, which keeps users apart.
  const std::pair<MapEnvironment, Path> cases[] = {
      {{{"DEPOTRIX_HOME", "/d"}, {"XDG_DATA_HOME", "/x"}, {"HOME", "/h"}}, "/d"},
      {{{"DEPOTRIX_HOME", ""}, {"XDG_DATA_HOME", "/x"}, {"HOME", "/h"}}, "/x/Depotrix"},
      {{{"XDG_DATA_HOME", "relative"}, {"HOME", "/h"}}, "/h/.local/share/Depotrix"},
      {{{"XDG_DATA_HOME", ""}, {"HOME", "/h"}}, "/h/.local/share/Depotrix"},
      {{{"TMPDIR", tmp}}, dir.path() / ("yolt-" + std::to_string(::getuid())) / "depotrix"},
  };
  for (const auto& [env, home] : cases) EXPECT_EQ(store_home(env), home);
}

TEST(LeasePath, TwentyFourHexDigitsOfTheUidsDigest) {
  // SHA-256("abc") starts ba7816bf8f01cfea414140de.
  EXPECT_EQ(lease_path("/l", "abc"), Path("/l/ba7816bf8f01cfea414140de.lock"));
  // The digest is taken over the uid with its case kept, so uids that differ only in case get
  // separate leases. The length is 24 digits plus 5 for ".lock".
  const auto upper = lease_path("/l", "Model@1").filename().string();
  const auto lower = lease_path("/l", "model@1").filename().string();
  EXPECT_EQ(upper.size(), 29u);
  EXPECT_NE(upper, lower);
}

TEST(LeaseHeld, OnlyALockOnAnExistingFileCounts) {
  TempFolder dir;
  EXPECT_FALSE(lease_held(dir.path(), "m@1"));
  // Asking about a lease must not create its lock file.
  EXPECT_FALSE(yolt::platform::path_exists(lease_path(dir.path(), "m@1")));
  // A shared lock already counts as held; a probe that asked for a shared lock itself would not
  // notice it.
  auto holder = yolt::platform::take_file_lock(lease_path(dir.path(), "m@1"), yolt::platform::LockMode::shared,
                                               yolt::platform::LockWait::wait);
  ASSERT_TRUE(holder);
  EXPECT_TRUE(lease_held(dir.path(), "m@1"));
  holder->unlock();
  // The lock file still exists here, so the lock decides and not the file.
  EXPECT_FALSE(lease_held(dir.path(), "m@1"));
  // The probe let go of its own lock again.
  EXPECT_TRUE(holder->lock(yolt::platform::LockMode::exclusive, yolt::platform::LockWait::fail_immediately));
}

TEST(SafeRelativePath, Table) {
  // Each part between slashes must be non-empty and must not be a dot name, end in a blank or dot,
  // or hold a colon, backslash or NUL. The last case passes its length, since a plain literal
  // would end at the NUL and read as "a".
  const std::pair<std::string_view, bool> cases[] = {
      {"a/b", true},   {"a", true},     {"a.b", true},       {"", false},
      {"a//b", false}, {"/a", false},   {"a/", false},       {"./a", false},
      {"a/..", false}, {"a /b", false}, {"a./b", false},     {"a:b", false},
      {"a\\b", false}, {" ", false},    {"\u00a0/a", false}, {std::string_view("a\0b", 3), false},
  };
  for (const auto& [text, safe] : cases) EXPECT_EQ(is_safe_relative_path(text), safe) << text;
}

TEST(RemoveViewFolder, TakesTheSlugFolderOnlyWhenLeftEmptyAndNeverFollowsLinks) {
  TempFolder dir;
  const Path views = dir.path() / "views";
  const Path outside = dir.path() / "outside";
  write_bytes(outside / "keep.bin", 3);
  write_bytes(views / "a" / "r1" / "sub" / "w.bin", 4);
  write_bytes(views / "a" / "r2" / "w.bin", 4);
  // A recursive delete that followed this link would take keep.bin with it.
  fs::create_directory_symlink(outside, views / "a" / "r1" / "link");
  ::chmod((views / "a" / "r1" / "sub" / "w.bin").c_str(), 0444);
  ::chmod((views / "a" / "r1" / "sub").c_str(), 0555);

  // Entries of a folder with mode 0555 cannot be unlinked by an ordinary user, so the removal has
  // to restore write permission first.
  ASSERT_TRUE(remove_view_folder(views / "a" / "r1"));
  EXPECT_FALSE(fs::exists(views / "a" / "r1"));
  EXPECT_TRUE(fs::exists(outside / "keep.bin"));
  EXPECT_TRUE(fs::exists(views / "a"));  // r2 remains

  // r2 was the last revision, so its parent goes too.
  ASSERT_TRUE(remove_view_folder(views / "a" / "r2"));
  EXPECT_FALSE(fs::exists(views / "a"));
  // A folder that is already gone counts as removed, so a repeated removal succeeds.
  EXPECT_TRUE(remove_view_folder(views / "b" / "missing"));
}

TEST(ClearReadOnly, GivesTheOwnerWriteBackThroughTheTreeButNotThroughLinks) {
  TempFolder dir;
  const Path tree = dir.path() / "t";
  write_bytes(tree / "sub" / "f", 1);
  write_bytes(dir.path() / "target", 1);
  fs::create_symlink(dir.path() / "target", tree / "link");
  ::chmod((tree / "sub" / "f").c_str(), 0444);
  ::chmod((dir.path() / "target").c_str(), 0444);
  ::chmod((tree / "sub").c_str(), 0555);
  clear_read_only_tree(tree);
  const auto writable = [](const Path& p) {
    // status follows links, so the target is asked about by its own path below.
    return (fs::status(p).permissions() & fs::perms::owner_write) != fs::perms::none;
  };
  EXPECT_TRUE(writable(tree / "sub"));
  EXPECT_TRUE(writable(tree / "sub" / "f"));
  EXPECT_FALSE(writable(dir.path() / "target"));
}

TEST(RemoveUnreferencedBlobs, WalksExactlyTwoLevelsAndSkipsLinks) {
  TempFolder dir;
  // The sizes are all different, so the byte total tells which files went.
  const Path root = dir.path() / "blobs" / "sha256";
  write_bytes(root / "aa" / "kept", 5);
  write_bytes(root / "bb" / "kept", 6);
  write_bytes(root / "aa" / "gone", 7);
  write_bytes(root / "bb" / "GONE2", 8);
  write_bytes(root / "top-level", 9);
  write_bytes(root / "aa" / "deeper" / "x", 10);
  write_bytes(dir.path() / "elsewhere", 11);
  fs::create_symlink(dir.path() / "elsewhere", root / "aa" / "link");
  // Following cc would reach the files of aa a second time by another path.
  fs::create_directory_symlink(root / "aa", root / "cc");
  ::chmod((root / "aa" / "gone").c_str(), 0444);

  // Blobs are matched by file name alone, so "kept" protects the file in both aa and bb.
  auto cleaned = remove_unreferenced_blobs(dir.path(), {"kept", "gone2"});
  ASSERT_TRUE(cleaned) << cleaned.error().display();
  EXPECT_EQ(cleaned->files, 2u);
  // 7 for gone plus 8 for GONE2.
  EXPECT_EQ(cleaned->bytes, 15u);
  EXPECT_TRUE(fs::exists(root / "aa" / "kept"));
  EXPECT_TRUE(fs::exists(root / "bb" / "kept"));
  EXPECT_FALSE(fs::exists(root / "aa" / "gone"));
  EXPECT_FALSE(fs::exists(root / "bb" / "GONE2"));  // case counts
  EXPECT_TRUE(fs::exists(root / "top-level"));
  EXPECT_TRUE(fs::exists(root / "aa" / "deeper" / "x"));
  EXPECT_TRUE(fs::is_symlink(root / "aa" / "link"));
  EXPECT_TRUE(fs::exists(dir.path() / "elsewhere"));

  // An empty set deletes every blob; no blobs folder is nothing to do.
  auto all = remove_unreferenced_blobs(dir.path(), {});
  ASSERT_TRUE(all);
  // The two kept files; those above or below the blob level are still not counted.
  EXPECT_EQ(all->files, 2u);
  EXPECT_FALSE(fs::exists(root / "bb" / "kept"));
  EXPECT_EQ(remove_unreferenced_blobs(dir.path() / "none", {})->files, 0u);

  // A listing failure ends the walk with its error.
  TempFolder broken;
  // A file in place of the folder exists but cannot be listed, which is an error, unlike a folder
  // that is missing.
  write_bytes(broken.path() / "blobs" / "sha256", 1);
  EXPECT_FALSE(remove_unreferenced_blobs(broken.path(), {}));
}

}  // namespace
}  // namespace depotrix
