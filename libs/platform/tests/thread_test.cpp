/*
 * Checks that threads start with the stack and name asked for, are joined exactly once, and that a
 * detached start either runs its body or reports why it could not. Bodies write to variables of
 * the test, which are read only after a join or through a future, so plain fields need no lock.
 */
#include "yolt/platform/thread.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <future>
#include <memory>
#include <string>

#include "yolt/platform/testing/refused_threads.hpp"

namespace yolt::platform {
namespace {

// Filled in by look() on the new thread. It is declared before the thread so that it outlives it.
struct Seen {
  std::size_t stack = 0;
  std::string name;
  int runs = 0;
};

void look(Seen& seen) {
  pthread_attr_t attr;
  // Asks about the running thread itself. On failure stack stays 0, which then fails the size
  // check in the test.
  if (::pthread_getattr_np(::pthread_self(), &attr) == 0) {
    ::pthread_attr_getstacksize(&attr, &seen.stack);
    ::pthread_attr_destroy(&attr);
  }
  // Linux allows 15 bytes of thread name plus the closing zero.
  char name[16] = {};
  ::pthread_getname_np(::pthread_self(), name, sizeof name);
  seen.name = name;
  ++seen.runs;
}

TEST(Thread, RunsOnceWithTheStackAndNameAskedFor) {
  Seen seen;
  auto thread = Thread::start("context", eight_mib_stack, [&] { look(seen); });
  ASSERT_TRUE(thread) << thread.error().display();
  EXPECT_TRUE(thread->joinable());
  thread->join();
  EXPECT_FALSE(thread->joinable());
  thread->join();  // a second join does nothing
  EXPECT_EQ(seen.runs, 1);
  // At least, not exactly: the system may give more than was asked for.
  EXPECT_GE(seen.stack, std::size_t{8'388'608});
  EXPECT_EQ(seen.name, "context");
}

TEST(Thread, ALongNameIsCutWithoutSplittingACharacter) {
  Seen seen;
  // 14 ASCII bytes and a two-byte character: the character does not fit.
  {
    // 14 bytes plus 2 make 16, one over the limit of 15. A plain cut at 15 would leave the first
    // half of the character.
    auto thread = Thread::start("generated-cont\xC3\xA9xt", 1024 * 1024, [&] { look(seen); });
  }
  EXPECT_EQ(seen.runs, 1);  // joined when it went
  EXPECT_EQ(seen.name, "generated-cont");
}

TEST(Thread, AMovedThreadIsJoinedOnceByItsNewOwner) {
  int runs = 0;
  {
    auto started = Thread::start("a", 1024 * 1024, [&] { ++runs; });
    ASSERT_TRUE(started);
    // Both objects go at the end of this block. The emptied one must not join again.
    Thread owner = std::move(*started);
    EXPECT_FALSE(started->joinable());
    EXPECT_TRUE(owner.joinable());
  }
  EXPECT_EQ(runs, 1);
}

TEST(Thread, ADetachedStartRunsItsBodyOnASignalStackOrReportsTheRefusal) {
  {
    // Shared: the detached thread may still be leaving set_value when the
    // answer is read.
    auto armed = std::make_shared<std::promise<bool>>();
    auto seen = armed->get_future();
    ASSERT_TRUE(start_detached_thread([armed] {
      // A null first argument changes nothing and only reads the current signal stack; SS_DISABLE
      // would mean there is none.
      stack_t current{};
      armed->set_value(::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0 &&
                       current.ss_size >= 64 * 1024);
    }));
    EXPECT_TRUE(seen.get());
  }
  int runs = 0;
  {
    // Starts are refused while this object lives, so the block limits the refusal to the checks
    // inside it.
    const RefusedThreads refused;
    const auto started = start_detached_thread([&runs] { ++runs; });
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().code, EAGAIN);
    EXPECT_EQ(started.error().display(), sys_error(EAGAIN).display());
  }
  EXPECT_EQ(runs, 0);
  // Threads are had again once the refusal goes.
  auto ran = std::make_shared<std::promise<void>>();
  auto done = ran->get_future();
  ASSERT_TRUE(start_detached_thread([ran] { ran->set_value(); }));
  done.wait();
}

}  // namespace
}  // namespace yolt::platform
