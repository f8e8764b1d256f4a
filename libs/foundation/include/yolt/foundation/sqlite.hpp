#pragma once

// A small layer over the system's SQLite library: connections opened with the
// caller's name and settings, prepared statements with positional
// parameters, a per-connection statement cache and transactions that roll
// back unless committed. Every failure is a value (`sqlite::Error`).

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace yolt::sqlite {

// A failure. `code` is SQLite's extended result code when the library
// reported one, 0 for a failure of this layer (a wrong number of parameters,
// no row where one was needed, a value of the wrong type, a name SQLite
// cannot take).
struct Error {
  int code = 0;
  std::string message;

  bool from_library() const { return code != 0; }
  int primary_code() const { return code & 0xff; }
  bool is_busy() const { return primary_code() == 5; }    // SQLITE_BUSY
  bool is_locked() const { return primary_code() == 6; }  // SQLITE_LOCKED
  // The library's message ("database is locked") or this layer's.
  const std::string& display() const { return message; }
};

// The name of a primary result code's class: "DatabaseBusy" for 5,
// "NotADatabase" for 26, "Unknown" for 1, 16, 24 and codes without a name.
std::string_view result_code_name(int code);
// The activity-log code of a failure: "sqlite#" and the class name for a
// library failure, "sqlite" for a failure of this layer.
std::string log_code(const Error& error);

template <typename T>
using Result = std::expected<T, Error>;

// SQLite's own version number (3040001 for 3.40.1) of the running library.
int library_version_number();

struct OpenOptions {
  enum class Mode { read_only, read_write, read_write_create };
  Mode mode = Mode::read_write_create;
  // Names that start with "file:" are URIs (query parameters and all).
  bool uri_names = false;
  // SQLite's per-connection mutex; off when one thread at a time uses it.
  bool connection_mutex = false;
  bool extended_codes = true;
  // How long a statement waits for another connection's lock; zero fails
  // at once.
  std::chrono::milliseconds busy_timeout{0};
  // Prepared statements kept for `Database::cached`.
  std::size_t statement_cache = 16;
};

// A database name for a file path: the path as UTF-8 text, refused when it
// is not valid UTF-8 or holds a NUL character.
Result<std::string> file_name(const std::filesystem::path& path);

class Statement;
class CachedStatement;

// One connection. Move-only; closed when it goes (its statements first).
class Database {
 public:
  static Result<Database> open(const std::string& name, const OpenOptions& options);
  static Result<Database> open(const std::filesystem::path& path, const OpenOptions& options);

  Database(Database&&) noexcept;
  Database& operator=(Database&&) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();

  // Runs every statement of `sql` in order, stopping at the first failure;
  // result rows are dropped.
  Result<void> execute_batch(std::string_view sql);
  // Prepares one statement for a single use.
  Result<Statement> prepare(std::string_view sql);
  // A statement from this connection's cache (prepared on first use); it
  // goes back reset and unbound when the handle goes. Kept until the
  // connection closes or the cache is full.
  Result<CachedStatement> cached(std::string_view sql);

  // Shorthands over one statement of one use: the first column of the first
  // row, none when there is no row.
  Result<std::optional<std::int64_t>> query_int(std::string_view sql);
  Result<std::optional<std::string>> query_text(std::string_view sql);

  Result<std::int64_t> user_version();
  Result<void> set_user_version(std::int64_t version);

  std::int64_t last_insert_rowid() const;
  // Rows changed by the last INSERT, UPDATE or DELETE.
  std::int64_t changes() const;
  bool in_transaction() const;

  sqlite3* raw() const;

 private:
  struct Connection;
  explicit Database(std::unique_ptr<Connection> connection);
  std::unique_ptr<Connection> connection_;
  friend class CachedStatement;
};

enum class ColumnType { integer, real, text, blob, null };

struct Null {};

// A prepared statement. Parameters are numbered from 1, columns from 0.
// Move-only; finalised when it goes. Must not outlive its Database.
class Statement {
 public:
  Statement(Statement&&) noexcept;
  Statement& operator=(Statement&&) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  Result<void> bind(int index, std::int64_t value);
  Result<void> bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  Result<void> bind(int index, double value);
  Result<void> bind(int index, std::string_view text);
  Result<void> bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  Result<void> bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Result<void> bind(int index, Null);
  Result<void> bind_blob(int index, std::span<const std::uint8_t> bytes);
  template <typename T>
  Result<void> bind(int index, const std::optional<T>& value) {
    return value ? bind(index, *value) : bind(index, Null{});
  }
  // Binds ?1, ?2, ... in order; the count must match the statement's.
  template <typename... Args>
  Result<void> bind_all(const Args&... args) {
    if (auto counted = check_parameter_count(sizeof...(Args)); !counted) return counted;
    int index = 0;
    Result<void> result;
    ((result ? (result = bind(++index, args), 0) : 0), ...);
    return result;
  }

  // True when a row is ready, false when the statement is done.
  Result<bool> step();
  // Steps to the end; the rows changed.
  Result<std::int64_t> run();
  // Back to the start, bindings kept.
  void reset();
  void clear_bindings();

  int column_count() const;
  ColumnType column_type(int column) const;
  // Each refuses a value of another storage class (NULL included) with a
  // layer error naming the column; the optional forms take NULL as none.
  // Reals accept an INTEGER value.
  Result<std::int64_t> column_int(int column) const;
  Result<std::optional<std::int64_t>> column_optional_int(int column) const;
  Result<double> column_real(int column) const;
  Result<std::optional<double>> column_optional_real(int column) const;
  Result<std::string> column_text(int column) const;
  Result<std::optional<std::string>> column_optional_text(int column) const;
  Result<std::vector<std::uint8_t>> column_blob(int column) const;

 private:
  friend class Database;
  friend class CachedStatement;
  Statement(sqlite3* db, sqlite3_stmt* statement) : db_(db), statement_(statement) {}
  Result<void> check_parameter_count(int count) const;
  Result<void> check_bind(int rc) const;
  Error column_error(int column, std::string_view wanted) const;

  sqlite3* db_ = nullptr;
  sqlite3_stmt* statement_ = nullptr;
};

// A statement lent by the connection's cache; use it through `->`.
class CachedStatement {
 public:
  CachedStatement(CachedStatement&&) noexcept;
  CachedStatement& operator=(CachedStatement&&) = delete;
  CachedStatement(const CachedStatement&) = delete;
  CachedStatement& operator=(const CachedStatement&) = delete;
  ~CachedStatement();

  Statement* operator->() { return &statement_; }
  Statement& operator*() { return statement_; }

 private:
  friend class Database;
  CachedStatement(Database::Connection* owner, std::string sql, Statement statement)
      : owner_(owner), sql_(std::move(sql)), statement_(std::move(statement)) {}
  Database::Connection* owner_ = nullptr;
  std::string sql_;
  Statement statement_;
};

enum class Begin { deferred, immediate, exclusive };

// An open transaction. Rolls back when it goes uncommitted, unless the
// connection already left it (SQLite rolls back by itself on some errors).
// Move-only; must not outlive its Database.
class Transaction {
 public:
  static Result<Transaction> begin(Database& db, Begin how = Begin::deferred);

  Transaction(Transaction&&) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  Result<void> commit();
  // Rolls back now; a failure of the rollback is ignored.
  void rollback();

 private:
  explicit Transaction(Database& db) : db_(&db) {}
  Database* db_ = nullptr;
};

}  // namespace yolt::sqlite
