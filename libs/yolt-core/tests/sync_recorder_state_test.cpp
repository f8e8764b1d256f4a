/*
 * Tests the two helpers that work on RecorderState. commit_edits writes a batch and adds the
 * meetings it names to state.touched, whether or not their rows changed, but adds none if the
 * batch fails. library_salt settles the library's salt on first use and keeps it in the store from
 * then on.
 */
#include <gtest/gtest.h>

#include "sync_support.hpp"
#include "yolt/core/memory/forget.hpp"
#include "yolt/core/sync/recorder_state.hpp"

namespace yolt::sync {
namespace {

using testing::device_of;
using testing::edit;
using testing::exec;
using testing::open_or_die;

class RecorderStateTest : public ::testing::Test {
 protected:
  RecorderStateTest()
      : state{dir.path(), "m", false, true,
              {},         {},  {},    open_or_die(dir.path() / "sync" / "store.sqlite", device_of(1))} {}
  platform::TempFolder dir;
  RecorderState state;
};

TEST_F(RecorderStateTest, CallEditsTouchTheirCallsEvenWhenUnchanged) {
  ASSERT_TRUE(commit_edits(state, 1000.0, {edit("meeting", "c1", "title", "T")}));
  state.touched.clear();
  auto again = commit_edits(state, 1001.0, {edit("meeting", "c1", "title", "T"), edit("person", "p", "name", "A")});
  ASSERT_TRUE(again);
  // Only the person's name is new. The title is the same as before and gives no change, yet its
  // call is touched again.
  EXPECT_EQ(again->size(), 1u);
  EXPECT_EQ(state.touched, std::set<std::string>{"c1"});
  note_touched_meeting(state, "c2");
  EXPECT_EQ(state.touched, (std::set<std::string>{"c1", "c2"}));
}

TEST_F(RecorderStateTest, AFailedBatchTouchesNothing) {
  // Without the table the batch cannot be written, which forces the failure.
  exec(state.store, "DROP TABLE rows");
  EXPECT_FALSE(commit_edits(state, 1000.0, {edit("meeting", "c1", "title", "T")}));
  EXPECT_TRUE(state.touched.empty());
}

TEST_F(RecorderStateTest, TheSaltIsFixedOnceStored) {
  auto first = library_salt(state);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->size(), 32u);
  // The forgotten names now bring another salt, but the stored one has to win.
  ASSERT_TRUE(save_forgotten(dir.path(), Forgotten{"another", {}}));
  EXPECT_EQ(library_salt(state).value(), *first);
  EXPECT_EQ(meta_get(state.store, "salt").value(), *first);
}

TEST_F(RecorderStateTest, TheSaltComesFromForgottenNamesFirst) {
  // Here the file is there before the first call, so its salt is taken over instead of a new one.
  ASSERT_TRUE(save_forgotten(dir.path(), Forgotten{"0123456789abcdef0123456789abcdef", {}}));
  EXPECT_EQ(library_salt(state).value(), "0123456789abcdef0123456789abcdef");
}

}  // namespace
}  // namespace yolt::sync
