/*
 * Tests the blob functions and the row queries on a SQLite file. Blobs are stored under the hash
 * of their bytes and stay alive as long as a row names them, a meeting's take in its value and a
 * person's print in its key. Setting such a row to null starts a collection within the same batch,
 * which takes every blob that no live row names. Queries for prints pass over rows set to null.
 */
#include <gtest/gtest.h>

#include "sync_support.hpp"

namespace yolt::sync {
namespace {

using testing::device_of;
using testing::edit;
using testing::exec;
using testing::int_of;
using testing::open_or_die;

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

class SyncQueries : public ::testing::Test {
 protected:
  SyncQueries() : store(open_or_die(dir.path() / "store.sqlite", device_of(1))) {}
  void write(std::vector<RowEdit> edits) {
    auto written = apply_row_batch(store, 1700000000.0, std::move(edits));
    ASSERT_TRUE(written) << written.error().display();
  }
  // Has to come before the store, which is opened inside this folder and must be closed before the
  // folder goes.
  platform::TempFolder dir;
  SyncStore store;
};

TEST_F(SyncQueries, BlobsAreStoredOnceUnderTheirHash) {
  // The well-known SHA-256 of no bytes at all; the value for "abc" further down is the published
  // one as well.
  EXPECT_EQ(blob_hash({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  const Bytes empty;
  EXPECT_EQ(put_blob(store, empty).value(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // An empty blob is still a blob: it reads back as empty bytes, while a hash that is not stored
  // gives nullopt.
  EXPECT_EQ(get_blob(store, blob_hash({})).value(), Bytes{});

  const auto first = put_blob(store, bytes_of("abc")).value();
  EXPECT_EQ(put_blob(store, bytes_of("abc")).value(), first);
  EXPECT_EQ(first, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // The empty blob and "abc". Putting "abc" a second time returned the same hash and added no row.
  EXPECT_EQ(int_of(store, "SELECT count(*) FROM blobs"), 2);
  EXPECT_EQ(get_blob(store, first).value(), bytes_of("abc"));
  EXPECT_TRUE(has_blob(store, first).value());

  ASSERT_TRUE(delete_blob(store, first));
  EXPECT_FALSE(has_blob(store, first).value());
  EXPECT_EQ(get_blob(store, first).value(), std::nullopt);
}

TEST_F(SyncQueries, CollectionKeepsWhatLiveRowsName) {
  // put_blob stores bytes without a row that names them, so for now all five blobs are
  // unreferenced and nothing collects them.
  const auto take = put_blob(store, bytes_of("take")).value();
  const auto kept_print = put_blob(store, bytes_of("print kept")).value();
  const auto dropped_print = put_blob(store, bytes_of("print dropped")).value();
  const auto orphan = put_blob(store, bytes_of("orphan")).value();
  // Will be named by a person's name row. A name is plain text, so a hash in it does not keep the
  // blob alive.
  const auto named_by_a_register = put_blob(store, bytes_of("null row")).value();
  // The null for m2 replaces no earlier value, so it drops no reference and starts no collection.
  write({edit("meeting", "m1", "take", take), edit("meeting", "m2", "voice_prints", nullptr),
         edit("person", "p1", "prints", true, kept_print), edit("person", "p2", "prints", true, dropped_print),
         edit("person", "p2", "name", named_by_a_register)});
  // No tombstone, no reference dropped: nothing collected yet.
  EXPECT_EQ(int_of(store, "SELECT count(*) FROM blobs"), 5);

  // Withdrawing one print sweeps the whole store: the orphan and the blob named only by a name row
  // go too, not just the print that was dropped.
  write({edit("person", "p2", "prints", nullptr, dropped_print)});
  for (const auto& [hash, kept] : std::vector<std::pair<std::string, bool>>{
           {take, true}, {kept_print, true}, {dropped_print, false}, {orphan, false}, {named_by_a_register, false}}) {
    EXPECT_EQ(has_blob(store, hash).value(), kept) << hash;
  }
  EXPECT_EQ(live_blob_hashes(store).value(), (std::set<std::string>{take, kept_print}));
  // The batch above has already collected, so a run by hand finds nothing.
  EXPECT_EQ(gc_blobs(store).value(), 0u);
}

TEST_F(SyncQueries, RowQueries) {
  const auto print_a = put_blob(store, bytes_of("a")).value();
  const auto print_b = put_blob(store, bytes_of("b")).value();
  // Shaped like a hash, but no blob is stored under it.
  const std::string missing(64, 'f');
  write({edit("person", "p2", "name", "Bo"), edit("person", "p1", "since", 5), edit("person", "p1", "name", "Al"),
         edit("person", "p1", "links", true, "b@x"), edit("person", "p1", "links", true, "a@x"),
         edit("person", "p1", "prints", true, print_b), edit("person", "p2", "prints", true, print_b),
         edit("person", "p2", "prints", nullptr, print_a), edit("person", "p3", "prints", true, missing),
         edit("meeting", "m", "x", 1), edit("person", "\xC3\xA9", "name", "E")});

  // Sorted by bytes, so the two-byte letter, which starts with C3, comes after the ASCII ids. The
  // meeting is of another kind and is left out.
  EXPECT_EQ(list_objects(store, "person").value(), (std::vector<std::string>{"p1", "p2", "p3", "\xC3\xA9"}));
  std::vector<std::string> order;
  // Kept in a variable because, before C++23, a range-for over value() of a temporary result would
  // walk rows that are already destroyed.
  const auto of_p1 = rows_of_object(store, "person", "p1").value();
  for (const auto& row : of_p1) order.push_back(row.key.field + "/" + row.key.key);
  // The order is by field and then by key, not the order of writing: "b@x" was written before
  // "a@x".
  EXPECT_EQ(order, (std::vector<std::string>{"links/a@x", "links/b@x", "name/", "prints/" + print_b, "since/"}));

  auto name = get_row(store, row_key("person", "p2", "name")).value();
  ASSERT_TRUE(name);
  EXPECT_EQ(name->value, "Bo");
  EXPECT_EQ(name->device, device_of(1));
  EXPECT_EQ(get_row(store, row_key("person", "p2", "since")).value(), std::nullopt);

  // Each hash comes once although two persons hold print_b. One whose blob is missing is still
  // listed, but the one set to null is not.
  EXPECT_EQ(print_hashes(store).value(), (std::vector<std::string>{print_b, missing}));
  std::vector<std::string> owners;
  const auto with_b = rows_with_key(store, print_b).value();
  for (const auto& row : with_b) owners.push_back(row.key.object);
  // Sorted here so that the test does not depend on the order in which rows_with_key returns the
  // owners.
  std::sort(owners.begin(), owners.end());
  EXPECT_EQ(owners, (std::vector<std::string>{"p1", "p2"}));
  EXPECT_TRUE(rows_with_key(store, print_a).value().empty());

  // A print whose blob is missing, and one set to null, are left out.
  const auto blobs = blobs_of_field(store).value();
  ASSERT_EQ(blobs.size(), 1u);
  EXPECT_EQ(blobs.begin()->first, print_b);
  EXPECT_EQ(blobs.begin()->second, bytes_of("b"));

  // The tombstone row counts whatever its value holds.
  EXPECT_FALSE(is_deleted(store, "person", "p1").value());
  exec(store, "INSERT INTO rows VALUES ('person', 'p1', 'deleted', '', 4, 'false', 1, 0, zeroblob(32), 99, NULL)");
  EXPECT_TRUE(is_deleted(store, "person", "p1").value());
  // The kind is part of the key, so a deleted person does not delete a meeting with the same id.
  EXPECT_FALSE(is_deleted(store, "meeting", "p1").value());
}

}  // namespace
}  // namespace yolt::sync
