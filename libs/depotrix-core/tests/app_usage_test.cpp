/*
 * Runs attaching, releasing and removing of models against a store in a temporary home, and
 * compares registry rows, view folders, blobs and the access log afterwards. Each test starts with
 * two installed models that share one blob, so removing one shows what must survive. Tests of
 * locks and leases start a child process that holds the lock, with marker files telling each side
 * when to go on.
 */
#include <gtest/gtest.h>

#include "child_role.hpp"
#include "depotrix/store_files.hpp"
#include "store_fixture.hpp"

namespace depotrix {
namespace {

namespace fs = std::filesystem;
using testing::count;
using testing::exec;
using testing::FixtureModel;
using yolt::platform::testing::start_role;
using yolt::platform::testing::wait_for_file;

// Shares blob "both" with "other@1"; "only" is this model's alone.
const FixtureModel kModel{"m@1", "org/m", "1", {{"a.gguf", "only", 5}, {"b.json", "both", 7}}, 1};
const FixtureModel kOther{"other@1", "other", "1", {{"c.json", "both", 7}}, 2};

class Usage : public testing::StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    install(kModel);
    install(kOther);
  }
  // Counts m@1 alone, so the result is 1 or 0 although other@1 is installed too.
  std::int64_t models() { return count(registry(), "SELECT count(*) FROM models WHERE uid = 'm@1'"); }
  std::int64_t usage_of(const std::string& app) {
    return count(registry(), "SELECT count(*) FROM app_usage WHERE model_uid = 'm@1' AND app_id = '" + app + "'");
  }
};

// The only user holds a pin, and its release does both steps: the pin goes with the use, then the
// model goes because nobody is left.
TEST_F(Usage, ReleasingTheLastUserRemovesTheModelAndItsOwnBlobs) {
  use("m@1", "yolt", true, 5);
  auto released = release_model(*store, "m@1", "yolt", clock);
  ASSERT_TRUE(released) << released.error().display();
  EXPECT_TRUE(*released);
  EXPECT_EQ(models(), 0);
  EXPECT_EQ(count(registry(), "SELECT count(*) FROM model_files WHERE model_uid = 'm@1'"), 0);
  EXPECT_FALSE(fs::exists(view(kModel)));
  EXPECT_FALSE(fs::exists(home / "views" / "org" / "m"));  // the slug folder, left empty
  // Cleaning stops at the slug folder; the folder above it stays even when empty.
  EXPECT_TRUE(fs::exists(home / "views" / "org"));
  EXPECT_FALSE(fs::exists(blob("only")));
  EXPECT_TRUE(fs::exists(blob("both")));
  // The unpin is logged under the app's ID and the removal under "cli", both at the clock's
  // unchanged start time.
  EXPECT_EQ(log_rows(), (std::vector<std::string>{"m@1 yolt unpin", "m@1 cli remove"}));
  EXPECT_EQ(count(registry(), "SELECT count(*) FROM access_log WHERE ts = 1700000000"), 2);
}

// False is no failure here: the app's own use is gone, but the model stays for the other app.
TEST_F(Usage, AnotherAppsUseKeepsTheModel) {
  use("m@1", "yolt", false, 5);
  use("m@1", "other.app", false, 6);
  EXPECT_FALSE(release_model(*store, "m@1", "yolt", clock).value());
  EXPECT_EQ(usage_of("yolt"), 0);
  EXPECT_EQ(usage_of("other.app"), 1);
  EXPECT_EQ(models(), 1);
  EXPECT_TRUE(fs::exists(blob("only")));
}

TEST_F(Usage, DependentsAndPinsRefuseRemoval) {
  // The dependent comes first and the model it needs second, as the message below shows.
  exec(registry(), "INSERT INTO model_deps VALUES ('other@1', 'm@1')");
  auto needed = remove_unused_model(*store, "m@1", false, clock);
  ASSERT_FALSE(needed);
  EXPECT_EQ(needed.error().display(), "model m@1 is needed by other@1");
  EXPECT_FALSE(release_model(*store, "m@1", "yolt", clock).value());
  EXPECT_EQ(models(), 1);
  exec(registry(), "DELETE FROM model_deps");

  // Pins are named with the one used at 9 before the one used at 1, a display name replaces the
  // app ID where there is one, and the unpinned c.app is left out.
  use("m@1", "a.app", true, 1, "'Older'");
  use("m@1", "b.app", true, 9);
  use("m@1", "c.app", false, 5);
  auto pinned = remove_unused_model(*store, "m@1", false, clock);
  ASSERT_FALSE(pinned);
  ASSERT_TRUE(pinned.error().is<StoreError::Pinned>());
  EXPECT_EQ(pinned.error().as<StoreError::Pinned>()->by, "b.app, Older");
  // The true argument overrides the pins. Only the 5 bytes of "only" are freed, since other@1
  // still refers to the 7 bytes of "both".
  EXPECT_EQ(remove_unused_model(*store, "m@1", true, clock).value(), 5u);
}

TEST_F(Usage, AttachCountsAndDetachChecksItsId) {
  ASSERT_TRUE(attach_app(*store, "m@1", "yolt", true, clock));
  clock.advance(10);
  // The second attach updates the same row: the count becomes 2, the first use stays, the last use
  // moves by 10 seconds, and the missing pin flag unpins.
  ASSERT_TRUE(attach_app(*store, "m@1", "yolt", false, clock));
  EXPECT_EQ(count(registry(), "SELECT access_count FROM app_usage WHERE app_id = 'yolt'"), 2);
  EXPECT_EQ(count(registry(), "SELECT first_used_at FROM app_usage WHERE app_id = 'yolt'"), 1'700'000'000);
  EXPECT_EQ(count(registry(), "SELECT last_used_at FROM app_usage WHERE app_id = 'yolt'"), 1'700'000'010);
  EXPECT_EQ(count(registry(), "SELECT pinned FROM app_usage WHERE app_id = 'yolt'"), 0);
  EXPECT_EQ(log_rows(), (std::vector<std::string>{"m@1 yolt pin", "m@1 yolt unpin"}));

  // Both arguments are bad, and the error is about the model, so the model is looked up before the
  // application ID is judged.
  EXPECT_EQ(detach_app(*store, "nothing", " ").error().display(), "no model matches 'nothing'");
  EXPECT_EQ(detach_app(*store, "m@1", " \t").error().display(), "detach requires an application ID");
  // Blanks around the ID are trimmed. Detaching again gives false rather than an error.
  EXPECT_TRUE(detach_app(*store, "m@1", " yolt ").value());
  EXPECT_FALSE(detach_app(*store, "m@1", "yolt").value());
}

// Steps after the lease run without a transaction: the failures that count
// are returned with the earlier steps left done; the log row's is ignored.
TEST_F(Usage, RemovalStepsStandOnTheirOwn) {
  exec(registry(), "CREATE TRIGGER no_log BEFORE INSERT ON access_log BEGIN SELECT RAISE(ABORT, 'no log'); END");
  EXPECT_EQ(remove_unused_model(*store, "m@1", false, clock).value(), 5u);  // log row refused, ignored
  EXPECT_EQ(models(), 0);

  install({"k@1", "k", "1", {{"k.bin", "konly", 3}}, 1});
  // The trigger makes the row's deletion fail midway, which shows the order of steps: the view is
  // already gone, the blob not yet touched.
  exec(registry(), "CREATE TRIGGER keep BEFORE DELETE ON models BEGIN SELECT RAISE(ABORT, 'kept'); END");
  auto kept = remove_unused_model(*store, "k@1", false, clock);
  ASSERT_FALSE(kept);
  EXPECT_EQ(kept.error().display(), "sqlite: kept");
  EXPECT_FALSE(fs::exists(home / "views" / "k" / "1"));  // the view folder went first
  EXPECT_TRUE(fs::exists(blob("konly")));
  exec(registry(), "DROP TRIGGER keep");

  fs::remove_all(home / "blobs");
  // A plain file in place of the folder passes the test for existence but cannot be listed. The
  // model's row is gone by then, as the last check shows.
  testing::write_bytes(home / "blobs" / "sha256", 1);  // a walk that cannot list
  auto unlisted = remove_unused_model(*store, "k@1", false, clock);
  ASSERT_FALSE(unlisted);
  EXPECT_TRUE(unlisted.error().is<StoreError::Io>());
  EXPECT_EQ(count(registry(), "SELECT count(*) FROM models WHERE uid = 'k@1'"), 0);
}

// In another process: holds `args[0]` (exclusive or shared per args[1]),
// makes `args[2]`, and waits for `args[3]`.
int hold_lock(const std::vector<std::string>& args) {
  const auto mode = args.at(1) == "shared" ? yolt::platform::LockMode::shared : yolt::platform::LockMode::exclusive;
  auto lock = yolt::platform::take_file_lock(args.at(0), mode, yolt::platform::LockWait::fail_immediately);
  // The marker is written only once the lock is held, so whoever sees it can rely on the lock. The
  // lock lives until this function returns.
  if (!lock || !yolt::platform::write_whole_file(args.at(2), "")) return 1;
  return wait_for_file(args.at(3)) ? 0 : 2;
}
CHILD_ROLE("hold-lock", hold_lock);

// Keeps a lock in another process for the length of a scope. The constructor returns once the
// child reports the lock as held; the destructor writes the `done` marker and waits for the child
// to exit, so the lock is free when the scope ends.
struct HeldElsewhere {
  HeldElsewhere(const Path& lock, const std::string& mode, const Path& dir)
      : ready(dir / ("ready-" + mode)),
        done(dir / ("done-" + mode)),
        child(start_role("hold-lock", {lock.string(), mode, ready.string(), done.string()})) {
    if (!wait_for_file(ready)) std::abort();
  }
  ~HeldElsewhere() {
    (void)yolt::platform::write_whole_file(done, "");
    (void)child.wait();
  }
  // These must stay declared before `child`, whose initializer reads both paths.
  Path ready, done;
  yolt::platform::Child child;
};

TEST_F(Usage, MaintenanceLockAcrossProcesses) {
  {
    HeldElsewhere shared(home / ".maintenance.lock", "shared", dir.path());
    auto mine = lock_maintenance_shared(home);
    ASSERT_TRUE(mine) << mine.error().display();
    // Dropping this process's own shared lock leaves the child's as the only reason for the
    // refusal that follows.
    release_lock_file(*mine);
    auto busy = lock_maintenance_exclusive(home);
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.error().display(), kStoreBusy);
  }
  {
    // With an exclusive holder elsewhere, removal returns the busy error at once and changes
    // nothing.
    HeldElsewhere exclusive(home / ".maintenance.lock", "exclusive", dir.path());
    auto busy = remove_unused_model(*store, "m@1", false, clock);
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.error().display(), "store is busy with an installation or cleanup, retry after it finishes");
    EXPECT_EQ(models(), 1);
  }
  EXPECT_TRUE(lock_maintenance_exclusive(home));
}

TEST_F(Usage, ALeaseHeldByAnotherProcessKeepsTheModel) {
  use("m@1", "yolt", false, 5);
  fs::create_directories(home / "leases");
  {
    HeldElsewhere lease(lease_path(home / "leases", "m@1"), "shared", dir.path());
    EXPECT_TRUE(lease_held(home / "leases", "m@1"));
    // The lease does not stop the app's use from being dropped, only the removal of the model.
    // Asking for removal directly gives the Leased error instead of false.
    EXPECT_FALSE(release_model(*store, "m@1", "yolt", clock).value());
    EXPECT_EQ(usage_of("yolt"), 0);
    EXPECT_EQ(models(), 1);
    EXPECT_TRUE(fs::exists(view(kModel)));
    EXPECT_TRUE(remove_unused_model(*store, "m@1", false, clock).error().is<StoreError::Leased>());
  }
  EXPECT_FALSE(lease_held(home / "leases", "m@1"));
  // The app's use was already dropped above, yet this release still removes the model now that the
  // lease is gone.
  EXPECT_TRUE(release_model(*store, "m@1", "yolt", clock).value());
}

}  // namespace
}  // namespace depotrix
