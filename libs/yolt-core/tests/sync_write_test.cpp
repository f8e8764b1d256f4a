/*
 * Checks what apply_row_batch does to a store: the stamps and seq numbers it gives, the edits it
 * skips, the fields and blobs it removes, and the state left after a failure. Most tests go
 * through the fixture's write(), which collects the returned rows in `all`, and end with
 * chain_verifies, which compares those rows with meta, the vector and the store's memory. Failures
 * are forced with SQL triggers or a lock held by a second connection. Rows written past write()
 * are not in `all`, so those tests read them back from the store.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <limits>

#include "sync_support.hpp"

namespace yolt::sync {
namespace {

using testing::chain_verifies;
using testing::device_of;
using testing::edit;
using testing::exec;
using testing::int_of;
using testing::open_or_die;
using testing::rows_of_device;
using testing::text_of;

// Half a second is exact in binary, so this is 1700000000500 ms without rounding and the stamps
// can be compared as whole numbers.
constexpr double kNow = 1700000000.5;

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

class WritePath : public ::testing::Test {
 protected:
  WritePath() : store(open_or_die(path(), device_of(1))) {}
  std::filesystem::path path() const { return dir.path() / "store.sqlite"; }

  // A failed batch is recorded as a test failure and gives an empty list, the same as a batch
  // whose edits were all skipped. Tests that expect an error therefore call apply_row_batch
  // themselves.
  std::vector<SyncRow> write(std::vector<RowEdit> edits, double now = kNow, std::span<const Bytes> blobs = {}) {
    auto written = apply_row_batch(store, now, std::move(edits), blobs);
    EXPECT_TRUE(written) << written.error().display();
    if (!written) return {};
    all.insert(all.end(), written->begin(), written->end());
    return *written;
  }
  std::string hlc() { return meta_get(store, "hlc").value().value_or("<none>"); }

  // Declared before store, because members are built in this order and the constructor's path()
  // reads dir. On the way down the store is closed before its folder goes.
  platform::TempFolder dir;
  SyncStore store;
  std::vector<SyncRow> all;  // every row written, for the chain
};

std::vector<std::pair<std::uint64_t, std::uint32_t>> stamps_of(const std::vector<SyncRow>& rows) {
  std::vector<std::pair<std::uint64_t, std::uint32_t>> out;
  for (const auto& row : rows) out.emplace_back(row.ms, row.counter);
  return out;
}

// Each row ticks the clock once. A wall time later than the stored milliseconds is taken with
// counter 0, otherwise the stored milliseconds stay and the counter rises by one.
TEST(WritePathClock, StampsFromTheWallTimeOrTheCounter) {
  constexpr auto kMax32 = std::numeric_limits<std::uint32_t>::max();
  constexpr auto kMax64 = std::numeric_limits<std::uint64_t>::max();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* stored_hlc;
    double now;
    std::pair<std::uint64_t, std::uint32_t> first, second;
  };
  // The counter 4294967294 goes to its maximum for the first row and then carries: 100 becomes 101
  // and the counter starts at 0. NaN, infinity and negative times count as no progress. 0.0999 s
  // is 99 whole milliseconds, behind the stored 100, while 1e300 is held at the largest 64-bit
  // value.
  const Case cases[] = {
      {"0.0", kNow, {1700000000500, 0}, {1700000000500, 1}},
      {"1700000000600.7", kNow, {1700000000600, 8}, {1700000000600, 9}},  // wall behind
      {"1700000000500.7", kNow, {1700000000500, 8}, {1700000000500, 9}},  // wall equal
      {"100.4294967294", 0.0, {100, kMax32}, {101, 0}},
      {"100.0", std::nan(""), {100, 1}, {100, 2}},
      {"100.0", inf, {100, 1}, {100, 2}},
      {"100.0", -5.0, {100, 1}, {100, 2}},
      {"100.0", 0.0999, {100, 1}, {100, 2}},
      {"100.0", 0.1019, {101, 0}, {101, 1}},  // floor(101.9)
      {"100.0", 1e300, {kMax64, 0}, {kMax64, 1}},
  };
  for (const auto& c : cases) {
    platform::TempFolder dir;
    SyncStore store = open_or_die(dir.path() / "store.sqlite", device_of(1));
    ASSERT_TRUE(meta_put(store, "hlc", c.stored_hlc));
    auto rows = apply_row_batch(store, c.now, {edit("person", "p", "name", "A"), edit("person", "p", "since", 1)});
    ASSERT_TRUE(rows) << rows.error().display();
    EXPECT_EQ(stamps_of(*rows), (std::vector{c.first, c.second})) << c.stored_hlc << " at " << c.now;
    EXPECT_EQ((*rows)[0].seq, 1u);
    EXPECT_EQ((*rows)[1].seq, 2u);
    // What is saved is the stamp of the batch's last row, from which the next batch goes on.
    EXPECT_EQ(meta_get(store, "hlc").value(), std::to_string(c.second.first) + "." + std::to_string(c.second.second));
  }
}

TEST_F(WritePath, RowsAsWritten) {
  RowEdit named = edit("person", "p1", "name", "Ann");
  // Device 9 has no row in this store: prev is taken from the edit as it stands and not looked up.
  // It is saved as ms.counter.device in hex, and as NULL when the edit has none.
  named.prev = RowStamp{3, 4, device_of(9)};
  auto rows = write({std::move(named), edit("person", "p1", "links", true, "a@x")});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].prev, (RowStamp{3, 4, device_of(9)}));
  EXPECT_EQ(rows[0].device, device_of(1));
  EXPECT_EQ(rows[1].key, row_key("person", "p1", "links", "a@x"));
  EXPECT_EQ(rows[1].ty, ValueType::set);
  EXPECT_EQ(text_of(store, "SELECT prev FROM rows WHERE field = 'name'"), "3.4." + hex_encode(device_of(9)));
  EXPECT_EQ(text_of(store, "SELECT coalesce(prev, 'NULL') FROM rows WHERE field = 'links'"), "NULL");
  EXPECT_EQ(get_row(store, rows[1].key).value()->seq, 2u);
  EXPECT_TRUE(chain_verifies(store, all));
  // Checking the rows read back as well shows that nothing the digest covers is changed by going
  // through SQL.
  EXPECT_TRUE(chain_verifies(store, rows_of_device(store, device_of(1))));
}

TEST_F(WritePath, TheSameValuesAgainWriteNothing) {
  json::Value object = json::Value::object();
  object["b"] = 1.5;
  object["a"] = json::Value::array({1, "x"});
  write({edit("meeting", "m", "title", "T"), edit("meeting", "m", "n", 5), edit("meeting", "m", "o", object),
         edit("person", "p", "lastHeard", 7)});
  const std::string before = hlc();
  // The object has its keys in the other order here and still counts as the same value. The equal
  // lastHeard is skipped too, and without a tick, unlike a lower one.
  EXPECT_TRUE(write({edit("meeting", "m", "title", "T"), edit("meeting", "m", "n", 5),
                     edit("meeting", "m", "o", json::parse_value(R"({"a":[1,"x"],"b":1.5})").value()),
                     edit("person", "p", "lastHeard", 7)})
                  .empty());
  EXPECT_EQ(store.seq, 4u);
  EXPECT_EQ(hlc(), before);  // the skip comes before the tick

  // 5.0 is another value than 5; another type of the same value is a change too.
  auto changed = write(
      {edit("meeting", "m", "n", 5.0), RowEdit{std::nullopt, row_key("meeting", "m", "title"), "T", ValueType::set}});
  EXPECT_EQ(changed.size(), 2u);
  // The stored text keeps the fraction, so 5 and 5.0 stay apart in the file as well.
  EXPECT_EQ(text_of(store, "SELECT value FROM rows WHERE field = 'n'"), "5.0");
  EXPECT_TRUE(chain_verifies(store, all));
}

TEST_F(WritePath, AMaxBelowTheStoredOneIsDroppedButTicks) {
  write({edit("person", "p", "lastHeard", 10)});
  ASSERT_TRUE(meta_put(store, "hlc", "1700000000500.0"));
  EXPECT_TRUE(write({edit("person", "p", "lastHeard", 5)}).empty());
  EXPECT_EQ(store.seq, 1u);
  // The dropped edit has used up counter 1. The next accepted row therefore gets counter 2, but
  // seq 2 straight after 1, since a seq is given only to a row that is written and the chain
  // allows no gap.
  EXPECT_EQ(hlc(), "1700000000500.1");
  EXPECT_EQ(text_of(store, "SELECT value FROM rows WHERE field = 'lastHeard'"), "10");
  auto higher = write({edit("person", "p", "lastHeard", 10.5)});
  ASSERT_EQ(higher.size(), 1u);
  EXPECT_EQ(higher[0].seq, 2u);
  EXPECT_EQ(higher[0].counter, 2u);
  EXPECT_TRUE(chain_verifies(store, all));
}

TEST_F(WritePath, ATombstoneRemovesTheObjectsOtherFields) {
  const auto print = put_blob(store, bytes_of("print")).value();
  write({edit("person", "p1", "name", "A"), edit("person", "p1", "prints", true, print),
         edit("person", "p2", "name", "B")});
  // A deleted field is among the quarantined rows of p1 to show that the cleaning spares it, and a
  // row of p2 to show that it stays within one object.
  for (const auto* line : {"('person', 'p1', 'name', '', 0, '1', 1, 0, zeroblob(32), 1, NULL)",
                           "('person', 'p1', 'deleted', '', 4, 'true', 1, 0, zeroblob(32), 1, NULL)",
                           "('person', 'p2', 'name', '', 0, '1', 1, 0, zeroblob(32), 1, NULL)"}) {
    exec(store, std::string("INSERT INTO quarantine VALUES ") + line);
  }

  // Only the tombstone is returned. The fields it removes make no rows of their own.
  auto deleted = write({edit("person", "p1", "deleted", true)});
  ASSERT_EQ(deleted.size(), 1u);
  EXPECT_EQ(deleted[0].ty, ValueType::tombstone);
  EXPECT_EQ(
      text_of(store, "SELECT group_concat(object || '/' || field, ' ') FROM (SELECT * FROM rows ORDER BY 1, 2, 3)"),
      "p1/deleted p2/name");
  EXPECT_EQ(
      text_of(store,
              "SELECT group_concat(object || '/' || field, ' ') FROM (SELECT * FROM quarantine ORDER BY 1, 2, 3)"),
      "p1/deleted p2/name");
  EXPECT_FALSE(has_blob(store, print).value());  // collected after the tombstone

  // Other edits of the deleted object are skipped; a tombstone again is written.
  EXPECT_TRUE(write({edit("person", "p1", "name", "again"), edit("person", "p1", "prints", true, print)}).empty());
  // Put in by SQL because a batch would skip it. The second tombstone has the same value as the
  // stored one but is written all the same, and it clears the late field.
  exec(store, "INSERT INTO rows VALUES ('person', 'p1', 'name', '', 0, '\"late\"', 1, 0, zeroblob(32), 1, NULL)");
  auto again = write({edit("person", "p1", "deleted", true)});
  ASSERT_EQ(again.size(), 1u);
  // Three rows, the first tombstone as 4, this one as 5. The two skipped edits took no number.
  EXPECT_EQ(again[0].seq, 5u);
  EXPECT_EQ(int_of(store, "SELECT count(*) FROM rows WHERE object = 'p1'"), 1);
  // Seq 1, 2 and 4 are no longer in the table, so the digest can be rebuilt only from the rows
  // collected in `all`.
  EXPECT_TRUE(chain_verifies(store, all));
}

TEST_F(WritePath, AnEmptyBatchSavesTheClockState) {
  // Without its vector line the store would fail the chain check, so passing it shows that a batch
  // without edits still saves the state.
  exec(store, "DELETE FROM vector");
  EXPECT_TRUE(write({}).empty());
  EXPECT_EQ(int_of(store, "SELECT count(*) FROM vector"), 1);
  EXPECT_TRUE(chain_verifies(store, all));
}

TEST_F(WritePath, BlobCollectionRunsOnlyWhenAReferenceMayGo) {
  struct Case {
    RowEdit change;
    bool collects;
  };
  const auto old_take = put_blob(store, bytes_of("old take")).value();
  const auto print = put_blob(store, bytes_of("print")).value();
  write({edit("meeting", "m", "take", old_take), edit("person", "p", "prints", true, print),
         edit("meeting", "m", "title", "T"), edit("meeting", "gone", "title", "T")});
  // No row refers to this blob yet. The second case does so through its key, before the third case
  // runs the first collection, so the order of the cases keeps it alive.
  const auto new_take = put_blob(store, bytes_of("new take")).value();
  Case cases[] = {
      {edit("meeting", "m", "title", "T2"), false},
      {edit("person", "p", "prints", true, new_take), false},  // a new element replaces nothing
      {edit("meeting", "m", "take", new_take), true},
      {edit("person", "p", "prints", nullptr, print), true},
      {edit("meeting", "gone", "deleted", true), true},
  };
  for (auto& c : cases) {
    // The probe: no row refers to it, so it disappears exactly when a collection has run. Where
    // none is expected it stays, and the same bytes are put again for the next case.
    const auto orphan = put_blob(store, bytes_of("orphan")).value();
    // Copied first, because the edit is moved away before the messages need the field.
    const std::string field = c.change.key.field;
    ASSERT_EQ(write({std::move(c.change)}).size(), 1u) << field;
    EXPECT_EQ(!has_blob(store, orphan).value(), c.collects) << field;
  }
  EXPECT_FALSE(has_blob(store, old_take).value());
  EXPECT_TRUE(has_blob(store, new_take).value());
  EXPECT_TRUE(chain_verifies(store, all));
}

TEST_F(WritePath, BlobsGoInWithTheirRows) {
  const Bytes take = bytes_of("take bytes");
  const std::string hash = blob_hash(take);
  // The refused row has to take its blob back with it. Otherwise the bytes would be in the store
  // with no row that refers to them.
  exec(store, "CREATE TRIGGER refuse BEFORE INSERT ON rows BEGIN SELECT RAISE(ABORT, 'no rows'); END");
  EXPECT_FALSE(apply_row_batch(store, kNow, {edit("meeting", "m", "take", hash)}, std::span(&take, 1)));
  EXPECT_FALSE(has_blob(store, hash).value());
  exec(store, "DROP TRIGGER refuse");
  write({edit("meeting", "m", "take", hash)}, kNow, std::span(&take, 1));
  EXPECT_EQ(get_blob(store, hash).value(), take);
}

// The failures between the first row and the commit: nothing of the batch
// stays, memory goes back to the start, and the next batch continues the
// chain with the next unused seq.
TEST_F(WritePath, AFailedBatchLeavesStoreAndMemoryAsBefore) {
  write({edit("person", "p", "name", "A")});
  // A delete trigger fires only for a row that is really deleted. This one gives the tombstone of
  // q1 something to remove, which the last trigger then refuses.
  exec(store, "INSERT INTO quarantine VALUES ('person', 'q1', 'name', '', 0, '1', 1, 0, zeroblob(32), 1, NULL)");
  // Each trigger stops another step: saving seq, saving the vector line, the second row of the
  // batch, and the cleaning done by the tombstone.
  const std::string triggers[] = {
      "CREATE TRIGGER fail BEFORE INSERT ON meta WHEN NEW.key = 'seq' BEGIN SELECT RAISE(ABORT, 'no seq'); END",
      "CREATE TRIGGER fail BEFORE INSERT ON vector BEGIN SELECT RAISE(ABORT, 'no vector'); END",
      "CREATE TRIGGER fail BEFORE INSERT ON rows WHEN NEW.object = 'q2' BEGIN SELECT RAISE(ABORT, 'no q2'); END",
      "CREATE TRIGGER fail BEFORE DELETE ON quarantine BEGIN SELECT RAISE(ABORT, 'no delete'); END",
  };
  for (const auto& trigger : triggers) {
    exec(store, trigger);
    const SyncStore& s = store;
    // The tuple copies the four values, so it is a snapshot and does not follow the store.
    const auto before = std::tuple(s.ms, s.counter, s.seq, s.digest);
    const auto hlc_before = hlc();
    // Ten seconds later than the first batch, so a clock that was not put back would show up in ms
    // and in hlc.
    auto failed = apply_row_batch(
        store, kNow + 10,
        {edit("person", "q1", "name", "B"), edit("person", "q2", "name", "C"), edit("person", "q1", "deleted", true)});
    ASSERT_FALSE(failed) << trigger;
    EXPECT_EQ(failed.error().kind, StoreError::Kind::sqlite);
    EXPECT_EQ(std::tuple(s.ms, s.counter, s.seq, s.digest), before) << trigger;
    EXPECT_EQ(hlc(), hlc_before);
    EXPECT_EQ(int_of(store, "SELECT count(*) FROM rows"), 1) << trigger;
    // A transaction left open would stand in the way of the next batch.
    EXPECT_FALSE(store.db.in_transaction());
    exec(store, "DROP TRIGGER fail");
  }
  auto next = write({edit("person", "q1", "name", "B")});
  ASSERT_EQ(next.size(), 1u);
  // The failed batches gave their numbers back: the first row had seq 1 and this one gets 2.
  EXPECT_EQ(next[0].seq, 2u);
  EXPECT_TRUE(chain_verifies(store, all));

  // Reopened, the store continues from the file.
  store = open_or_die(path(), device_of(1));
  EXPECT_EQ(write({edit("person", "q3", "name", "D")})[0].seq, 3u);
  EXPECT_TRUE(chain_verifies(store, all));
}

TEST_F(WritePath, AFailedCollectionIsReportedAfterTheCommit) {
  const auto print = put_blob(store, bytes_of("print")).value();
  write({edit("person", "p", "prints", true, print)});
  exec(store, "CREATE TRIGGER keep BEFORE DELETE ON blobs BEGIN SELECT RAISE(ABORT, 'kept'); END");
  // Setting the print to null drops the last reference to the blob, so a collection follows and
  // meets the trigger.
  auto reported = apply_row_batch(store, kNow, {edit("person", "p", "prints", nullptr, print)});
  ASSERT_FALSE(reported);
  EXPECT_EQ(store_error_text(reported.error()), "sqlite: kept");
  // The row is in and the state saved with it: memory agrees with the file.
  EXPECT_EQ(text_of(store, "SELECT value FROM rows WHERE field = 'prints'"), "null");
  EXPECT_TRUE(has_blob(store, print).value());
  // The error came back in place of the rows, so the committed row is read from the store to
  // complete the chain.
  all.push_back(get_row(store, row_key("person", "p", "prints", print)).value().value());
  EXPECT_TRUE(chain_verifies(store, all));
}

// The engine writes under this device's id too: a store kept open must
// continue its seq, digest and clock rather than its own stale values.
TEST_F(WritePath, AnotherWriterOfTheSameDeviceInBetween) {
  // Opened before the first write, so its own memory still says seq 0 when the other store has
  // already written 1 and 2.
  SyncStore engine = open_or_die(path(), device_of(1));
  write({edit("person", "a1", "name", "A"), edit("person", "a2", "name", "A")}, kNow);
  auto theirs =
      apply_row_batch(engine, kNow - 100, {edit("person", "e1", "name", "E"), edit("person", "e2", "name", "E")});
  ASSERT_TRUE(theirs) << theirs.error().display();
  EXPECT_EQ((*theirs)[0].seq, 3u);
  EXPECT_EQ((*theirs)[0].ms, 1700000000500u);  // their wall time is behind: the stored clock goes on
  EXPECT_EQ((*theirs)[0].counter, 2u);
  // Counters 0 and 1 were used here, 2 and 3 by the engine, so this row gets 4 although its wall
  // time is 200 seconds behind.
  auto mine = write({edit("person", "a3", "name", "A")}, kNow - 200);
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_EQ(mine[0].seq, 5u);
  EXPECT_EQ(mine[0].counter, 4u);
  // `all` lacks the engine's rows. The table has the whole chain, as no object was written twice.
  EXPECT_TRUE(chain_verifies(store, rows_of_device(store, device_of(1))));

  // Meta last written under another id: the batch takes this device's
  // line from the vector and names the device again.
  SyncStore other = open_or_die(path(), device_of(2));
  write({edit("person", "a4", "name", "A")});
  EXPECT_EQ(meta_get(store, "device").value(), hex_encode(device_of(1)));
  EXPECT_TRUE(chain_verifies(store, rows_of_device(store, device_of(1))));
}

TEST_F(WritePath, AWriteLockHeldElsewhere) {
  write({edit("person", "p", "name", "A")});
  auto holder = sqlite::Database::open(path(), {}).value();
  // An immediate transaction takes SQLite's write lock at once, so the batch below cannot start
  // writing.
  auto held = sqlite::Transaction::begin(holder, sqlite::Begin::immediate);
  ASSERT_TRUE(held);
  sqlite3_busy_timeout(store.db.raw(), 0);  // fail at once rather than in 5 seconds
  const auto seq = store.seq;
  const auto digest = store.digest;
  auto busy = apply_row_batch(store, kNow, {edit("person", "p", "name", "B")});
  ASSERT_FALSE(busy);
  EXPECT_TRUE(busy.error().sqlite.is_busy());
  EXPECT_EQ(store.seq, seq);
  EXPECT_EQ(store.digest, digest);
  held->rollback();
  // The refused batch used no number, so seq 2 is still free.
  EXPECT_EQ(write({edit("person", "p", "name", "B")})[0].seq, 2u);
  EXPECT_TRUE(chain_verifies(store, all));
}

}  // namespace
}  // namespace yolt::sync
