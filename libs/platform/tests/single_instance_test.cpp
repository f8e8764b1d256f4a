/*
 * Checks the named mutexes and events by which a second start of a program notices the first and
 * signals it. The objects live in a folder, so a test gets its own session from a TempFolder, and
 * another process reaches the same objects through the folder and the name. Two child roles do the
 * part that has to happen in a separate process. An object ends with the handle that first created
 * it, even though its file may stay behind.
 */
#include "yolt/platform/single_instance.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "child_role.hpp"
#include "yolt/platform/testing/temp_folder.hpp"
#include "yolt/platform/thread.hpp"
#include "yolt/platform/user_folders.hpp"

namespace yolt::platform {
namespace {

// The escaped pair is one backslash in the name. The part after it becomes the file name in the
// session folder, with ".event" added for events.
constexpr std::string_view mutex_name = "Local\\app.yolt.window";
constexpr std::string_view event_name = "Local\\app.yolt.window.open";

using testing::run_role;

// In another process: 0 when the mutex of `args[1]` in folder `args[0]`
// already exists.
int sees_existing_mutex(const std::vector<std::string>& args) {
  auto other = NamedObjects(args.at(0)).create_mutex(args.at(1));
  // Three exit codes keep the outcomes apart: 2 when the mutex could not be made at all, 0 when it
  // already existed, 1 when this process was the first.
  return !other ? 2 : other->already_exists() ? 0 : 1;
}
CHILD_ROLE("sees-existing-mutex", sees_existing_mutex);

// In another process: opens the event `args[1]` in folder `args[0]` and
// signals it.
int signals_event(const std::vector<std::string>& args) {
  auto opened = NamedObjects(args.at(0)).open_event(args.at(1));
  // set() is reached only when the event was opened, so a failed open and a failed signal both
  // exit with 1.
  return opened && opened->set() ? 0 : 1;
}
CHILD_ROLE("signals-event", signals_event);

TEST(SingleInstance, ASecondStartSeesAlreadyExistsUntilTheFirstEnds) {
  TempFolder dir;
  NamedObjects session(dir.path());
  auto first = session.create_mutex(mutex_name);
  ASSERT_TRUE(first) << first.error().display();
  EXPECT_FALSE(first->already_exists());

  // Creating a mutex that exists succeeds. A caller that looks only at success would take itself
  // for the first instance; already_exists() is what tells.
  auto second = session.create_mutex(mutex_name);
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->already_exists());

  // Another process sees it too.
  EXPECT_EQ(run_role("sees-existing-mutex", {dir.path().string(), std::string(mutex_name)}), 0);

  // The name without its namespace prefix is the same object.
  auto bare = session.create_mutex("app.yolt.window");
  ASSERT_TRUE(bare);
  EXPECT_TRUE(bare->already_exists());

  { auto gone = std::move(*first); }
  // second and bare are still alive here, yet the name is free again. Handles that found the mutex
  // existing do not hold it; only the first one did.
  auto third = session.create_mutex(mutex_name);
  ASSERT_TRUE(third);
  EXPECT_FALSE(third->already_exists());  // the file left behind is no mutex
}

TEST(SingleInstance, NamesThatAreNoSessionObjectsAreRefused) {
  TempFolder dir;
  NamedObjects session(dir.path());
  // In order: another namespace, nothing after the prefix, a slash, the parent folder, and nothing
  // at all. Since names turn into file names, a slash or ".." could lead out of the session
  // folder.
  for (std::string_view name : {"Global\\app.yolt", "Local\\", "Local\\a/b", "Local\\..", ""}) {
    auto mutex = session.create_mutex(name);
    ASSERT_FALSE(mutex) << name;
    EXPECT_EQ(mutex.error().code, EINVAL);
    EXPECT_FALSE(session.create_event(name)) << name;
    EXPECT_FALSE(session.open_event(name)) << name;
  }
}

TEST(SingleInstance, AnEventNobodyCreatedOrWhoseCreatorWentIsNotOpened) {
  TempFolder dir;
  NamedObjects session(dir.path());
  EXPECT_FALSE(session.open_event(event_name));
  {
    // The inner block ends the creator's life, so that the checks after it meet the file without
    // its owner.
    auto event = session.create_event(event_name);
    ASSERT_TRUE(event);
    auto opened = session.open_event(event_name);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(opened->set());
    EXPECT_FALSE(opened->wait());  // an opened handle may only signal
  }
  EXPECT_TRUE(path_exists(dir.path() / "app.yolt.window.open.event"));
  EXPECT_FALSE(session.open_event(event_name));                // stale
  EXPECT_FALSE(session.open_event("Local\\app.yolt.window"));  // the mutex is no event
}

TEST(SingleInstance, SignalsBeforeAWaitFoldIntoOneWake) {
  TempFolder dir;
  NamedObjects session(dir.path());
  auto event = session.create_event(event_name);
  ASSERT_TRUE(event);
  EXPECT_FALSE(event->try_wait());  // created not signalled

  // Each handle is gone at the end of its turn, before anyone waits, so a signal must outlast the
  // handle that sent it.
  for (int i = 0; i < 3; ++i) {
    auto second_instance = session.open_event(event_name);
    ASSERT_TRUE(second_instance);
    EXPECT_TRUE(second_instance->set());
  }
  // Returns at once because a signal is pending. Were signals lost when nobody waits, this would
  // block for good.
  EXPECT_TRUE(event->wait());
  EXPECT_FALSE(event->try_wait());  // auto-reset: one wake for the three

  EXPECT_TRUE(event->set());  // the creator may signal itself
  EXPECT_TRUE(event->try_wait());
  EXPECT_FALSE(event->try_wait());
}

TEST(SingleInstance, AListenerWakesForASignalFromAnotherProcess) {
  TempFolder dir;
  NamedObjects session(dir.path());
  auto event = session.create_event(event_name);
  ASSERT_TRUE(event);

  std::atomic<int> wakes = 0;
  // The signal may come before or after the listener reaches wait(). Both orders end in one wake,
  // because a pending signal is kept, so the test needs no handshake.
  auto listener = Thread::start("open-requests", 1024 * 1024, [&] {
    if (event->wait()) ++wakes;
  });
  ASSERT_TRUE(listener);

  EXPECT_EQ(run_role("signals-event", {dir.path().string(), std::string(event_name)}), 0);
  // The join has to come before wakes is read. It returns only once wait() has, so a lost signal
  // shows as a hang here.
  listener->join();
  EXPECT_EQ(wakes.load(), 1);
}

TEST(SingleInstance, TheSessionFolderIsPrivate) {
  TempFolder dir;
  MapEnvironment env{{"XDG_RUNTIME_DIR", dir.path().string()}};
  auto session = NamedObjects::for_session(env);
  ASSERT_TRUE(session) << session.error().display();
  EXPECT_EQ(session->folder(), dir.path() / "yolt");
  struct stat st;
  ASSERT_EQ(::stat(session->folder().c_str(), &st), 0);
  // The mask keeps the nine permission bits, which must be exactly read, write and search for the
  // owner.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The event is a temporary and is gone after this statement. The checks below look at the fifo
  // it leaves behind.
  ASSERT_TRUE(session->create_event(event_name));
  ASSERT_EQ(::stat((session->folder() / "app.yolt.window.open.event").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(st.st_mode & 0077, 0u);
}

}  // namespace
}  // namespace yolt::platform
