#include "yolt/platform/file_lock.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "child_role.hpp"
#include "yolt/platform/testing/temp_folder.hpp"

namespace yolt::platform {
namespace {

bool refused_as_violation(LockFile& file, LockMode mode) {
  auto taken = file.lock(mode, LockWait::fail_immediately);
  return !taken && taken.error().is_violation();
}

TEST(FileLock, SharedHoldersExcludeAnExclusiveTakerUntilBothAreGone) {
  TempFolder dir;
  const Path path = dir.path() / ".maintenance.lock";
  auto first = take_file_lock(path, LockMode::shared, LockWait::wait);
  ASSERT_TRUE(first);
  auto second = take_file_lock(path, LockMode::shared, LockWait::fail_immediately);
  ASSERT_TRUE(second) << second.error().display();

  auto taker = LockFile::open(path);
  ASSERT_TRUE(taker);
  EXPECT_TRUE(refused_as_violation(*taker, LockMode::exclusive));
  EXPECT_FALSE(taker->holds_lock());

  first->unlock();
  EXPECT_TRUE(refused_as_violation(*taker, LockMode::exclusive));  // the second still holds
  { auto gone = std::move(*second); }                              // closing releases
  ASSERT_TRUE(taker->lock(LockMode::exclusive, LockWait::fail_immediately));

  // Now the exclusive holder keeps every other handle out.
  EXPECT_TRUE(refused_as_violation(*first, LockMode::shared));
  EXPECT_TRUE(refused_as_violation(*first, LockMode::exclusive));
  taker->unlock();
  EXPECT_TRUE(first->lock(LockMode::shared, LockWait::fail_immediately));
}

TEST(FileLock, AHandleHoldsOneLockAndKeepsItWhenMoved) {
  TempFolder dir;
  const Path path = dir.path() / "a.lock";
  auto holder = take_file_lock(path, LockMode::shared, LockWait::wait);
  ASSERT_TRUE(holder);
  // Asking again on the same handle neither converts nor stacks the lock.
  EXPECT_TRUE(refused_as_violation(*holder, LockMode::exclusive));
  EXPECT_TRUE(holder->holds_lock());

  LockFile moved = std::move(*holder);
  holder = std::unexpected(LockError{});  // the moved-from handle goes
  auto other = LockFile::open(path);
  ASSERT_TRUE(other);
  EXPECT_TRUE(refused_as_violation(*other, LockMode::exclusive));

  moved.unlock();
  moved.unlock();  // unlocking what is not locked is no error
  EXPECT_TRUE(other->lock(LockMode::exclusive, LockWait::wait));
}

TEST(FileLock, OpeningWithoutCreatingAMissingFileFails) {
  TempFolder dir;
  auto missing = LockFile::open(dir.path() / "lease.lock", LockFileOpen::existing_only);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ENOENT);
  EXPECT_FALSE(path_exists(dir.path() / "lease.lock"));

  auto in_missing_folder = take_file_lock(dir.path() / "no" / "x.lock", LockMode::shared, LockWait::wait);
  ASSERT_FALSE(in_missing_folder);
  EXPECT_FALSE(in_missing_folder.error().is_violation());
}

// In another process: takes the lock `args[0]`, makes the file `args[1]`,
// waits for the file `args[2]` and ends without unlocking.
int holds_lock(const std::vector<std::string>& args) {
  auto lock = take_file_lock(args.at(0), LockMode::exclusive, LockWait::fail_immediately);
  if (!lock || !write_whole_file(args.at(1), "")) return 1;
  return testing::wait_for_file(args.at(2)) ? 0 : 2;
}
CHILD_ROLE("holds-lock", holds_lock);

// Another process holds the lock; it ends without unlocking, as a crashed
// program would.
TEST(FileLock, ALockOfAnotherProcessIsHonouredUntilItEnds) {
  TempFolder dir;
  const Path path = dir.path() / "lease.lock";
  auto holder =
      testing::start_role("holds-lock", {path.string(), (dir.path() / "held").string(), (dir.path() / "go").string()});
  ASSERT_TRUE(testing::wait_for_file(dir.path() / "held"));

  auto mine = LockFile::open(path, LockFileOpen::existing_only);
  ASSERT_TRUE(mine);
  EXPECT_TRUE(refused_as_violation(*mine, LockMode::exclusive));
  EXPECT_TRUE(refused_as_violation(*mine, LockMode::shared));

  ASSERT_TRUE(write_whole_file(dir.path() / "go", ""));
  auto status = holder.wait();
  ASSERT_TRUE(status && status->success());
  EXPECT_TRUE(mine->lock(LockMode::exclusive, LockWait::fail_immediately));
}

}  // namespace
}  // namespace yolt::platform
