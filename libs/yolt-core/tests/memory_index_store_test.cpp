/*
 * Exercises the life of the on-disk memory index against real SQLite files: creation, version
 * check, rebuild, replacement of a broken file, contention, deletion and checkpoint, then the
 * texts and codes of its errors. The file tests work in a TempFolder of their own, open the index
 * there and read the outcome through the locked connection. Two ways of opening are compared:
 * open_memory_index refuses a file that is not a database, while ensure_memory_index replaces it.
 * Scopes matter here, since a block that ends closes its connection before the next step touches
 * the same files.
 */
#include <gtest/gtest.h>

#include <atomic>

#include <string>
#include <thread>
#include <vector>

#include "yolt/core/memory/index.hpp"
#include "yolt/platform/files.hpp"
#include "yolt/platform/testing/temp_folder.hpp"

namespace yolt {
namespace {

using platform::TempFolder;

// Opens a plain connection that skips the version check and schema step of the index's own
// opening, so a test can play another user of the same file.
sqlite::Database raw_open(const Path& path) {
  auto db = sqlite::Database::open(path, sqlite::OpenOptions{});
  EXPECT_TRUE(db) << db.error().display();
  return std::move(*db);
}

std::vector<std::string> schema_names(sqlite::Database& db) {
  // sqlite_master lists indexes as well as tables. The filter drops the helper tables that FTS5
  // creates beside passages; the underscore in LIKE stands for one character, so passages itself
  // stays.
  auto statement = db.prepare(
      "SELECT name FROM sqlite_master WHERE name NOT LIKE 'passages_%' AND name NOT LIKE 'sqlite_%' ORDER BY name");
  // A failed prepare or step just ends the loop, so an error shows up as a list that is too short.
  std::vector<std::string> names;
  while (statement && statement->step().value_or(false)) names.push_back(statement->column_text(0).value());
  return names;
}

// Kept in the order that ORDER BY name returns, because the tests compare whole vectors.
const std::vector<std::string> kSchemaNames = {"items",        "items_meeting",       "meetings",
                                               "participants", "participants_person", "passages"};

TEST(MemoryIndexStore, FirstOpeningCreatesFolderFileAndSchemaOfVersionOne) {
  TempFolder home;
  EXPECT_EQ(memory_index_path(home.path()), home.path() / "memory" / "index.sqlite");
  auto index = ensure_memory_index(home.path(), default_call_labels());
  ASSERT_TRUE(index) << index_error_text(index.error());
  EXPECT_TRUE(platform::path_exists(home.path() / "memory" / "index.sqlite"));
  EXPECT_EQ(index->home(), home.path());
  EXPECT_EQ(index->labels().call_on, "Call on %@");
  auto locked = index->lock();
  // The schema version lives in SQLite's user_version, which is what the next opening checks.
  EXPECT_EQ(locked->user_version().value(), 1);
  EXPECT_EQ(schema_names(locked.db()), kSchemaNames);
  EXPECT_EQ(locked->query_text("PRAGMA journal_mode").value(), "wal");
  // With secure_delete on, SQLite overwrites deleted content with zeros instead of leaving it in
  // free pages.
  EXPECT_EQ(locked->query_int("PRAGMA secure_delete").value(), 1);
}

TEST(MemoryIndexStore, SchemaTextIsTheFixedBatch) {
  const std::string schema(memory_index_schema());
  // The batch starts by dropping tables, so running it against a filled index loses the rows. That
  // is why it must run only when the version is wrong.
  EXPECT_TRUE(schema.starts_with("DROP TABLE IF EXISTS meetings;DROP TABLE IF EXISTS participants;"));
  EXPECT_NE(
      schema.find("owner_person TEXT, to_people TEXT, text TEXT,\n" + std::string(19, ' ') + "due_said TEXT, due REAL"),
      std::string::npos);
  // This is an FTS5 configuration command, written as an insert into the table's own name. It can
  // only come after passages has been created.
  EXPECT_TRUE(schema.ends_with("INSERT INTO passages(passages, rank) VALUES('secure-delete', 1);"));
}

TEST(MemoryIndexStore, OtherVersionsAreRebuiltEmptyInPlace) {
  // 0 is what a new SQLite file reports, 2 is a later version and -1 a negative one; anything but
  // 1 has to lead to a rebuild.
  for (std::int64_t version : {0, 2, -1}) {
    TempFolder home;
    {
      auto index = open_memory_index(home.path(), default_call_labels());
      ASSERT_TRUE(index);
      auto locked = index->lock();
      // The row in meetings must vanish in the rebuild, while the table extra, unknown to the
      // schema, must survive it.
      ASSERT_TRUE(locked->execute_batch("INSERT INTO meetings(id) VALUES('a'); CREATE TABLE extra(x);"));
      ASSERT_TRUE(locked->set_user_version(version));
    }
    auto index = open_memory_index(home.path(), default_call_labels());
    ASSERT_TRUE(index) << version;
    auto locked = index->lock();
    EXPECT_EQ(locked->user_version().value(), 1);
    EXPECT_EQ(locked->query_int("SELECT count(*) FROM meetings").value(), 0);
    // Only the index's own tables are dropped; the rest of the file stays.
    EXPECT_EQ(locked->query_int("SELECT count(*) FROM sqlite_master WHERE name = 'extra'").value(), 1);
  }
}

TEST(MemoryIndexStore, GarbageFileIsReplacedByEnsureOnly) {
  TempFolder home;
  ASSERT_TRUE(platform::make_folder(home.path() / "memory"));
  const Path path = memory_index_path(home.path());
  // The file must not be empty, since SQLite takes an empty file for a new database. 4096 bytes of
  // x lack the SQLite header and are refused.
  ASSERT_TRUE(platform::write_whole_file(path, std::string(4096, 'x')));
  auto refused = open_memory_index(home.path(), default_call_labels());
  ASSERT_FALSE(refused);
  EXPECT_EQ(index_error_code(refused.error()), "sqlite#NotADatabase");
  EXPECT_EQ(index_error_text(refused.error()), "sqlite: file is not a database");

  auto index = ensure_memory_index(home.path(), default_call_labels());
  ASSERT_TRUE(index) << index_error_text(index.error());
  auto locked = index->lock();
  EXPECT_EQ(locked->user_version().value(), 1);
  EXPECT_EQ(schema_names(locked.db()), kSchemaNames);
}

TEST(MemoryIndexStore, BusyDatabaseIsReportedAndKeptWithItsLog) {
  TempFolder home;
  { ASSERT_TRUE(open_memory_index(home.path(), default_call_labels())); }
  const Path path = memory_index_path(home.path());
  auto writer = raw_open(path);
  // A writer that holds the exclusive lock, as a checkpointing engine would:
  // the opening's version read can't even start.
  ASSERT_TRUE(writer.execute_batch("PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE;"));
  // The row is still uncommitted while the index tries to open, so replacing the files now would
  // put it at risk.
  ASSERT_TRUE(writer.execute_batch("INSERT INTO meetings(id) VALUES('kept');"));
  // The same call that replaces a garbage file must leave a locked one alone and hand back the
  // error.
  auto busy = ensure_memory_index(home.path(), default_call_labels());
  ASSERT_FALSE(busy);
  EXPECT_EQ(index_error_code(busy.error()), "sqlite#DatabaseBusy");
  ASSERT_TRUE(writer.execute_batch("COMMIT;"));
  EXPECT_EQ(writer.query_int("SELECT count(*) FROM meetings").value(), 1);
}

TEST(MemoryIndexStore, ConnectionsOpeningANewIndexTogetherKeepEachOthersRows) {
  TempFolder home;
  constexpr int kOpeners = 8;
  // Each thread counts itself in and spins until all eight have arrived, so that the openings
  // overlap as much as possible.
  std::atomic<int> ready{0};
  // Sized up front and written by each thread only at its own position, so it needs no lock; it is
  // read after the joins.
  std::vector<std::string> failures(kOpeners);
  std::vector<std::thread> openers;
  for (int i = 0; i < kOpeners; ++i) {
    // The counter i is copied because the loop goes on changing it; the rest is captured by
    // reference and outlives the threads, which are joined below.
    openers.emplace_back([&, i] {
      ready.fetch_add(1);
      while (ready.load() < kOpeners) std::this_thread::yield();
      auto index = open_memory_index(home.path(), default_call_labels());
      if (!index) {
        failures[i] = index_error_text(index.error());
        return;
      }
      auto locked = index->lock();
      auto row = locked->prepare("INSERT INTO meetings(id) VALUES(?)");
      if (!row || !row->bind(1, std::to_string(i)) || !row->run()) failures[i] = "insert failed";
    });
  }
  for (auto& t : openers) t.join();
  for (const auto& failure : failures) EXPECT_EQ(failure, "");
  // A late schema batch would have dropped the rows written before it.
  auto index = open_memory_index(home.path(), default_call_labels());
  ASSERT_TRUE(index);
  EXPECT_EQ(index->lock()->query_int("SELECT count(*) FROM meetings").value(), kOpeners);
}

TEST(MemoryIndexStore, DeleteRemovesTheThreeFilesAndNeverFails) {
  TempFolder home;
  // Deleting must not create the memory folder as a side effect.
  delete_memory_index(home.path());  // nothing there
  EXPECT_FALSE(platform::path_exists(home.path() / "memory"));
  {
    auto index = open_memory_index(home.path(), default_call_labels());
    ASSERT_TRUE(index);
    ASSERT_TRUE(index->lock()->execute_batch("INSERT INTO meetings(id) VALUES('a');"));
    // The log exists while the connection is open and has written; the block then closes it before
    // the deletion.
    EXPECT_TRUE(platform::path_exists(memory_index_path(home.path()).string() + "-wal"));
  }
  delete_memory_index(home.path());
  for (std::string suffix : {"", "-wal", "-shm"}) {
    EXPECT_FALSE(platform::path_exists(memory_index_path(home.path()).string() + suffix)) << suffix;
  }
}

TEST(MemoryIndexStore, CheckpointEmptiesTheLog) {
  TempFolder home;
  auto index = open_memory_index(home.path(), default_call_labels());
  ASSERT_TRUE(index);
  // Both statements go through the log, so the deleted row's content can linger there until the
  // log is emptied.
  ASSERT_TRUE(index->lock()->execute_batch("INSERT INTO meetings(id) VALUES('a'); DELETE FROM meetings;"));
  const Path wal = memory_index_path(home.path()).string() + "-wal";
  EXPECT_GT(platform::size_of_file(wal).value(), 0u);
  ASSERT_TRUE(checkpoint_index(*index));
  // The log is cut to zero bytes although the index is still open.
  EXPECT_EQ(platform::size_of_file(wal).value(), 0u);
}

TEST(MemoryIndexStore, ErrorTextsAndCodes) {
  IndexError missing;
  missing.kind = IndexError::Kind::missing;
  missing.path = "/home/u/memory/index.sqlite";
  IndexError schema;
  schema.kind = IndexError::Kind::schema;
  schema.version = 3;
  IndexError json;
  json.kind = IndexError::Kind::json;
  json.json = "expected value at line 1";
  // 5 is SQLite's busy code and gets a name after the #. The next error carries 0, so its code is
  // the bare word sqlite.
  const IndexError busy = IndexError::from(sqlite::Error{5, "database is locked"});
  const IndexError layer = IndexError::from(sqlite::Error{0, "no row"});
  // 2 is the system's "no such file" number and yields os#2. With number 0 the error carries its
  // own message and becomes io#InvalidInput.
  const IndexError os = IndexError::from(platform::sys_error(2));
  const IndexError ours = IndexError::from(platform::SysError{0, "x/y is not a call"});
  // The text carries the detail, such as the path or the parser's message; the expected codes
  // leave both out.
  const struct {
    IndexError error;
    std::string text;
    std::string code;
  } cases[] = {
      {missing, "no index at /home/u/memory/index.sqlite", "missing"},
      {schema, "index schema 3, this reader knows 1", "schema#3"},
      {json, "json: expected value at line 1", "json"},
      {busy, "sqlite: database is locked", "sqlite#DatabaseBusy"},
      {layer, "sqlite: no row", "sqlite"},
      {os, "io: No such file or directory (os error 2)", "os#2"},
      {ours, "io: x/y is not a call", "io#InvalidInput"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(index_error_text(c.error), c.text);
    EXPECT_EQ(index_error_code(c.error), c.code);
  }
}

}  // namespace
}  // namespace yolt
