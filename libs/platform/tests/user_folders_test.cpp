/*
 * Checks where the user's temporary and runtime folders are placed, that they end up with mode
 * 0700, and what is refused at that path. The environment is a map handed in, so TMPDIR and
 * XDG_RUNTIME_DIR vary without touching the process's own variables, while the folders themselves
 * are real.
 */
#include "yolt/platform/user_folders.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "yolt/platform/testing/temp_folder.hpp"

namespace yolt::platform {
namespace {

mode_t mode_of(const Path& path) {
  struct stat st;
  // lstat doesn't follow a link, so a link is judged by its own mode. A path that can't be read
  // gives 0, which never equals the expected 0700.
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

TEST(UserFolders, EachIsAPrivateFolderInTheRightPlace) {
  TempFolder tmp, runtime;
  const std::string own = "yolt-" + std::to_string(::geteuid());
  struct Case {
    MapEnvironment env;
    bool runtime_folder;
    Path expected;
  };
  const Case cases[] = {
      {{{"TMPDIR", tmp.path().string()}}, false, tmp.path() / own},
      {{{"TMPDIR", tmp.path().string()}, {"XDG_RUNTIME_DIR", runtime.path().string()}}, true, runtime.path() / "yolt"},
      // Without a session folder the user's temporary folder serves.
      {{{"TMPDIR", tmp.path().string()}}, true, tmp.path() / own},
      // Relative folders are not taken from the environment.
      {{{"TMPDIR", tmp.path().string()}, {"XDG_RUNTIME_DIR", "run"}}, true, tmp.path() / own},
  };
  // The last two cases expect the folder the first one created, so an existing private folder must
  // be accepted too.
  for (const auto& c : cases) {
    auto folder = c.runtime_folder ? user_runtime_folder(c.env) : user_temp_folder(c.env);
    ASSERT_TRUE(folder) << folder.error().display();
    EXPECT_EQ(*folder, c.expected);
    EXPECT_EQ(mode_of(*folder), 0700u);
  }
}

TEST(UserFolders, AnOpenFolderOfOursIsNarrowedAndAnythingElseRefused) {
  TempFolder tmp;
  MapEnvironment env{{"TMPDIR", tmp.path().string()}};
  const Path folder = tmp.path() / ("yolt-" + std::to_string(::geteuid()));

  ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
  // The umask can narrow the mode given to mkdir; chmod sets exactly 0755.
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  ASSERT_TRUE(user_temp_folder(env));
  EXPECT_EQ(mode_of(folder), 0700u);

  ASSERT_EQ(::rmdir(folder.c_str()), 0);
  // The link leads to a real directory of this user, so the refusal is owed to the link itself,
  // not to its target.
  ASSERT_EQ(::symlink(tmp.path().c_str(), folder.c_str()), 0);  // planted link
  EXPECT_FALSE(user_temp_folder(env));

  ASSERT_EQ(::unlink(folder.c_str()), 0);
  ASSERT_TRUE(write_whole_file(folder, ""));
  EXPECT_FALSE(user_temp_folder(env));
}

}  // namespace
}  // namespace yolt::platform
