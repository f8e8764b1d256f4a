/*
 * Exercises opening SQLite databases, the naming of their errors and the life of a transaction, on
 * real files in a folder made for each test. Errors are looked at from two sides: display gives
 * the message, and log_code gives a short class such as sqlite#ReadOnly, or bare sqlite when the
 * refusal came from the layer above the library. A Transaction works on the Database it was begun
 * on and rolls back at the end of its scope unless it was committed or ended by other means.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "yolt/foundation/sqlite.hpp"
#include "yolt/platform/files.hpp"
#include "yolt/platform/testing/temp_folder.hpp"

namespace yolt::sqlite {
namespace {

using platform::TempFolder;

// With no busy timeout a locked database is reported at once instead of being waited for, which
// the second-writer test depends on.
OpenOptions plain() {
  OpenOptions options;
  options.busy_timeout = std::chrono::milliseconds(0);
  return options;
}

TEST(SqliteOpen, CreatesReadsBackAndRefusesWhatItCannotOpen) {
  TempFolder dir;
  const auto path = dir.path() / "a.sqlite";
  {
    // This connection ends with the inner scope, so what is checked after the reopening has come
    // from the file.
    auto db = Database::open(path, plain());
    ASSERT_TRUE(db) << db.error().display();
    ASSERT_TRUE(db->execute_batch("CREATE TABLE t (x INTEGER); INSERT INTO t VALUES (7);"));
    ASSERT_TRUE(db->set_user_version(3));
  }
  auto again = Database::open(path, plain());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->user_version().value(), 3);
  EXPECT_EQ(again->query_int("SELECT x FROM t").value(), 7);
  // No matching row is a success holding nullopt, distinct from a failed query.
  EXPECT_EQ(again->query_int("SELECT x FROM t WHERE x = 8").value(), std::nullopt);

  OpenOptions existing = plain();
  // This mode does not create a file, so the missing one fails with code 14, SQLITE_CANTOPEN, and
  // must not be left behind on disk.
  existing.mode = OpenOptions::Mode::read_write;
  auto missing = Database::open(dir.path() / "none.sqlite", existing);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().primary_code(), 14);
  EXPECT_EQ(log_code(missing.error()), "sqlite#CannotOpen");
  EXPECT_FALSE(platform::path_exists(dir.path() / "none.sqlite"));

  // A file of other bytes opens (SQLite reads lazily) and fails at first use.
  ASSERT_TRUE(platform::write_whole_file(dir.path() / "junk.sqlite", std::string(4096, 'x')));
  auto junk = Database::open(dir.path() / "junk.sqlite", plain());
  ASSERT_TRUE(junk);
  auto used = junk->user_version();
  ASSERT_FALSE(used);
  EXPECT_EQ(log_code(used.error()), "sqlite#NotADatabase");
  EXPECT_EQ(used.error().display(), "file is not a database");
}

// Connections working side by side must not queue on SQLite's count of
// its memory: it is off from the first connection on.
TEST(SqliteOpen, SqliteKeepsNoCountOfItsMemory) {
  TempFolder dir;
  auto db = Database::open(dir.path() / "a.sqlite", plain());
  ASSERT_TRUE(db);
  // The random blob becomes 8000 hex characters, so SQLite has certainly allocated memory by the
  // time its count is read.
  ASSERT_TRUE(db->execute_batch("CREATE TABLE t (x TEXT); INSERT INTO t VALUES (hex(randomblob(4000)));"));
  // Starting from -1 shows that the zeros below were written by the call. The count belongs to the
  // whole process, not to this connection.
  sqlite3_int64 used = -1, highest = -1;
  ASSERT_EQ(sqlite3_status64(SQLITE_STATUS_MEMORY_USED, &used, &highest, 0), SQLITE_OK);
  EXPECT_EQ(used, 0);
  EXPECT_EQ(highest, 0);
}

TEST(SqliteOpen, UriNamesCarryTheirParameters) {
  TempFolder dir;
  const auto path = dir.path() / "u.sqlite";
  // The file has to exist first, since mode=ro never creates one.
  ASSERT_TRUE(Database::open(path, plain())->execute_batch("CREATE TABLE t (x)"));

  OpenOptions uri = plain();
  uri.uri_names = true;
  auto read_only = Database::open("file:" + path.string() + "?mode=ro", uri);
  ASSERT_TRUE(read_only) << read_only.error().display();
  // Opening read-only succeeds; it is the first write that is refused.
  auto write = read_only->execute_batch("INSERT INTO t VALUES (1)");
  ASSERT_FALSE(write);
  EXPECT_EQ(log_code(write.error()), "sqlite#ReadOnly");
}

TEST(SqliteOpen, PathsSQLiteCannotTakeAreLayerErrors) {
  struct Case {
    std::string name;
    std::string message;
  };
  // The explicit length 10 keeps the bytes after the NUL; without it the string would end at a. In
  // the second message the invalid byte 0xff is shown as the UTF-8 bytes of the replacement
  // character U+FFFD.
  const Case cases[] = {
      {std::string("a\0b.sqlite", 10), "database path holds a NUL character"},
      {"bad\xff.sqlite", "database path is not valid UTF-8: bad\xef\xbf\xbd.sqlite"},
  };
  for (const auto& c : cases) {
    auto db = Database::open(std::filesystem::path(c.name), plain());
    ASSERT_FALSE(db) << c.message;
    EXPECT_FALSE(db.error().from_library());
    EXPECT_EQ(db.error().display(), c.message);
    EXPECT_EQ(log_code(db.error()), "sqlite");
  }
}

TEST(SqliteErrors, ClassNamesComeFromThePrimaryCode) {
  // An extended code carries its primary code in the low eight bits: 517 is 2 * 256 + 5 and 2067
  // is 8 * 256 + 19. Codes without a class of their own, and numbers that are no SQLite code, such
  // as 99, share Unknown.
  const std::pair<int, std::string_view> cases[] = {
      {5, "DatabaseBusy"},
      {517, "DatabaseBusy"},  // SQLITE_BUSY_SNAPSHOT
      {6, "DatabaseLocked"},
      {11, "DatabaseCorrupt"},
      {19, "ConstraintViolation"},
      {2067, "ConstraintViolation"},  // _UNIQUE
      {26, "NotADatabase"},
      {25, "ParameterOutOfRange"},
      {1, "Unknown"},
      {16, "Unknown"},
      {24, "Unknown"},
      {99, "Unknown"},
  };
  for (const auto& [code, name] : cases) EXPECT_EQ(result_code_name(code), name) << code;
}

TEST(SqliteTransaction, RollsBackUnlessCommitted) {
  TempFolder dir;
  auto db = Database::open(dir.path() / "t.sqlite", plain());
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->execute_batch("CREATE TABLE t (x INTEGER)"));
  {
    // Immediate takes the write lock here rather than at the first write.
    auto tx = Transaction::begin(*db, Begin::immediate);
    ASSERT_TRUE(tx);
    EXPECT_TRUE(db->in_transaction());
    ASSERT_TRUE(db->execute_batch("INSERT INTO t VALUES (1)"));
  }
  // Leaving the scope without a commit has undone the insert and ended the transaction.
  EXPECT_FALSE(db->in_transaction());
  EXPECT_EQ(db->query_int("SELECT count(*) FROM t").value(), 0);
  {
    auto tx = Transaction::begin(*db);
    ASSERT_TRUE(db->execute_batch("INSERT INTO t VALUES (2)"));
    ASSERT_TRUE(tx->commit());
    EXPECT_FALSE(tx->commit());  // already ended
  }
  EXPECT_EQ(db->query_int("SELECT x FROM t").value(), 2);
  {
    // A transaction that someone else ended leaves the connection alone.
    auto tx = Transaction::begin(*db);
    // After the ROLLBACK the insert runs outside any transaction and is kept at once, so the end
    // of tx has nothing to undo.
    ASSERT_TRUE(db->execute_batch("ROLLBACK; INSERT INTO t VALUES (3)"));
  }
  // Rows 2 and 3: the first came from the commit, the second from after the manual rollback.
  EXPECT_EQ(db->query_int("SELECT count(*) FROM t").value(), 2);
}

TEST(SqliteTransaction, ASecondWriterIsRefusedBusyWithoutATimeout) {
  TempFolder dir;
  const auto path = dir.path() / "w.sqlite";
  auto first = Database::open(path, plain());
  auto second = Database::open(path, plain());
  ASSERT_TRUE(first && second);
  // The journal mode is stored in the file, so it holds for the second connection too. WAL is what
  // lets that one read below while the first holds the write lock.
  ASSERT_TRUE(first->execute_batch("PRAGMA journal_mode = WAL; CREATE TABLE t (x)"));
  auto holding = Transaction::begin(*first, Begin::immediate);
  ASSERT_TRUE(holding);
  auto refused = Transaction::begin(*second, Begin::immediate);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is_busy());
  EXPECT_EQ(log_code(refused.error()), "sqlite#DatabaseBusy");
  EXPECT_EQ(refused.error().display(), "database is locked");
  // WAL readers go on meanwhile.
  EXPECT_EQ(second->query_int("SELECT count(*) FROM t").value(), 0);
  ASSERT_TRUE(holding->commit());
  // The commit has freed the write lock, so the same request now succeeds; the unnamed transaction
  // ends with this statement.
  EXPECT_TRUE(Transaction::begin(*second, Begin::immediate));
}

}  // namespace
}  // namespace yolt::sqlite
