#include "yolt/platform/file_lock.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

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
  { auto gone = std::move(*second); }                               // closing releases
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

// Another process holds the lock; it ends without unlocking, as a crashed
// program would.
TEST(FileLock, ALockOfAnotherProcessIsHonouredUntilItEnds) {
  TempFolder dir;
  const Path path = dir.path() / "lease.lock";
  int held[2], go[2];
  ASSERT_EQ(::pipe(held), 0);
  ASSERT_EQ(::pipe(go), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(held[0]);
    ::close(go[1]);
    auto lock = take_file_lock(path, LockMode::exclusive, LockWait::fail_immediately);
    char byte = lock ? 'y' : 'n';
    (void)!::write(held[1], &byte, 1);
    (void)!::read(go[0], &byte, 1);  // until the parent is done
    ::_exit(0);
  }
  ::close(held[1]);
  ::close(go[0]);
  char byte = 0;
  ASSERT_EQ(::read(held[0], &byte, 1), 1);
  ASSERT_EQ(byte, 'y');

  auto mine = LockFile::open(path, LockFileOpen::existing_only);
  ASSERT_TRUE(mine);
  EXPECT_TRUE(refused_as_violation(*mine, LockMode::exclusive));
  EXPECT_TRUE(refused_as_violation(*mine, LockMode::shared));

  ::close(go[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::close(held[0]);
  EXPECT_TRUE(mine->lock(LockMode::exclusive, LockWait::fail_immediately));
}

}  // namespace
}  // namespace yolt::platform
