/*
 * Exercises prepared statements on in-memory databases: binding parameters, stepping through rows,
 * reading columns by type, and lending statements from a cache. Parameters are numbered from 1 and
 * columns from 0, and a column can be read once step has answered true. Reads are strict about the
 * stored type, apart from integers read as reals, and a mismatch comes back as an error rather
 * than a converted value.
 */
#include <gtest/gtest.h>

#include <string>

#include "yolt/foundation/sqlite.hpp"

namespace yolt::sqlite {
namespace {

// Each open of :memory: makes a separate, empty database, so the tests share no tables. It aborts
// on failure because gtest's ASSERT macros work only in functions that return void.
Database memory_db() {
  auto db = Database::open(std::string(":memory:"), OpenOptions{});
  if (!db) std::abort();
  return std::move(*db);
}

TEST(SqliteStatement, BindsAndReadsEveryStorageClass) {
  Database db = memory_db();
  // Columns without a declared type convert nothing, so each value keeps the storage class it was
  // bound with.
  ASSERT_TRUE(db.execute_batch("CREATE TABLE t (i, r, s, b, n)"));
  auto insert = db.prepare("INSERT INTO t VALUES (?1, ?2, ?3, ?4, ?5)");
  ASSERT_TRUE(insert);
  const std::uint8_t bytes[] = {0, 1, 255};
  ASSERT_TRUE(insert->bind(1, std::int64_t{-9'000'000'000}));
  ASSERT_TRUE(insert->bind(2, 2.5));
  // The length 3 carries the NUL inside the text; a plain C string would stop after a.
  ASSERT_TRUE(insert->bind(3, std::string_view("a\0b", 3)));
  ASSERT_TRUE(insert->bind_blob(4, bytes));
  // An empty optional is bound as NULL.
  ASSERT_TRUE(insert->bind(5, std::optional<std::string>()));
  EXPECT_EQ(insert->run().value(), 1);
  EXPECT_EQ(db.last_insert_rowid(), 1);

  auto row = db.prepare("SELECT i, r, s, b, n FROM t");
  ASSERT_TRUE(row && row->step().value());
  EXPECT_EQ(row->column_int(0).value(), -9'000'000'000);
  EXPECT_EQ(row->column_real(0).value(), -9e9);  // an integer reads as a real
  EXPECT_EQ(row->column_real(1).value(), 2.5);
  EXPECT_EQ(row->column_text(2).value(), std::string("a\0b", 3));
  EXPECT_EQ(row->column_blob(3).value(), std::vector<std::uint8_t>(bytes, bytes + 3));
  EXPECT_EQ(row->column_optional_text(4).value(), std::nullopt);
  EXPECT_EQ(row->column_optional_int(4).value(), std::nullopt);
  EXPECT_EQ(row->column_optional_real(1).value(), 2.5);
  // False without an error means that the rows are used up.
  EXPECT_FALSE(row->step().value());
}

TEST(SqliteStatement, WrongTypesCountsAndTextsAreRefused) {
  Database db = memory_db();
  ASSERT_TRUE(db.execute_batch("CREATE TABLE t (a, b); INSERT INTO t VALUES ('x', NULL)"));
  auto row = db.prepare("SELECT a, b FROM t");
  ASSERT_TRUE(row && row->step().value());
  // There are two columns, so index 2 is one past the last.
  const std::pair<Result<std::int64_t>, std::string> cases[] = {
      {row->column_int(0), "invalid column type Text at index 0, expected Integer"},
      {row->column_int(1), "invalid column type Null at index 1, expected Integer"},
      {row->column_int(2), "invalid column index: 2"},
  };
  for (const auto& [result, message] : cases) {
    ASSERT_FALSE(result) << message;
    EXPECT_EQ(result.error().display(), message);
    EXPECT_EQ(log_code(result.error()), "sqlite");
  }
  EXPECT_FALSE(row->column_real(0));
  EXPECT_FALSE(row->column_text(1));
  // The optional form lets NULL through but still refuses text.
  EXPECT_FALSE(row->column_optional_int(0));

  auto two = db.prepare("SELECT ?1, ?2");
  ASSERT_TRUE(two);
  auto counted = two->bind_all(std::int64_t{1});
  ASSERT_FALSE(counted);
  EXPECT_EQ(counted.error().display(), "wrong number of parameters: the statement takes 2, 1 given");
  EXPECT_TRUE(two->bind_all(1, "x"));

  auto several = db.prepare("SELECT 1; DELETE FROM t");
  ASSERT_FALSE(several);
  EXPECT_EQ(several.error().display(), "more than one statement in the text");
  // The refusal comes before anything runs: the row that the second statement would have deleted
  // is still there.
  EXPECT_EQ(db.query_int("SELECT count(*) FROM t").value(), 1);
  // A closing semicolon followed by blanks does not count as a second statement.
  EXPECT_TRUE(db.prepare("SELECT 1;  \n"));

  auto syntax = db.prepare("SELEC 1");
  ASSERT_FALSE(syntax);
  EXPECT_EQ(log_code(syntax.error()), "sqlite#Unknown");
  EXPECT_EQ(syntax.error().display(), "near \"SELEC\": syntax error");

  auto unique = db.execute_batch("CREATE TABLE u (k PRIMARY KEY); INSERT INTO u VALUES (1), (1)");
  ASSERT_FALSE(unique);
  // The extended code is kept: 1555 is 6 * 256 + 19, and its primary code 19 gives the class
  // below.
  EXPECT_EQ(unique.error().code, 1555);  // SQLITE_CONSTRAINT_PRIMARYKEY
  EXPECT_EQ(log_code(unique.error()), "sqlite#ConstraintViolation");
}

TEST(SqliteStatement, CachedStatementsComeBackResetAndUnbound) {
  Database db = memory_db();
  ASSERT_TRUE(db.execute_batch("CREATE TABLE t (x); INSERT INTO t VALUES (1), (2), (3)"));
  constexpr std::string_view sql = "SELECT x FROM t WHERE x >= ?1 ORDER BY x";
  {
    auto lent = db.cached(sql);
    ASSERT_TRUE(lent);
    // With ?1 as 2, rows 2 and 3 match and the ordering puts 2 first.
    ASSERT_TRUE((*lent)->bind(1, 2));
    ASSERT_TRUE((*lent)->step().value());
    EXPECT_EQ((*lent)->column_int(0).value(), 2);
    // A second use while the first is lent gets a statement of its own.
    auto other = db.cached(sql);
    ASSERT_TRUE(other && (*other)->bind(1, 3) && (*other)->step().value());
    EXPECT_EQ((*other)->column_int(0).value(), 3);
  }
  // Both lent statements went back at the end of the scope above, while they were bound and in the
  // middle of their rows.
  auto again = db.cached(sql);
  ASSERT_TRUE(again);
  // Unbound ?1 is NULL, and x >= NULL matches nothing: the old binding is gone.
  EXPECT_FALSE((*again)->step().value());
  (*again)->reset();
  // SQLite refuses to bind to a statement that has been stepped and not reset, so the reset has to
  // come first.
  ASSERT_TRUE((*again)->bind(1, 1) && (*again)->step().value());
  EXPECT_EQ((*again)->column_int(0).value(), 1);
}

}  // namespace
}  // namespace yolt::sqlite
