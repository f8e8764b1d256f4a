/*
 * Opens SQLite connections, runs SQL on them and keeps idle prepared statements for reuse. A
 * Database owns one Connection; cached() takes a statement out of its idle list or prepares a new
 * one, and the CachedStatement's destructor hands it back. Both CachedStatement and Transaction
 * hold plain pointers, so they must end before the Database does, and a Database must not be moved
 * while a Transaction is open on it. Failures come back as Result values, while a Transaction that
 * was not committed rolls back in its destructor.
 */
#include <fmt/format.h>

#include <climits>
#include <mutex>
#include <utility>

#include "internal.hpp"
#include "yolt/platform/utf8.hpp"

namespace yolt::sqlite {

// Lives on the heap, so its address survives a move of the Database and the owner pointers of
// cached statements stay good.
struct Database::Connection {
  sqlite3* db = nullptr;
  std::size_t cache_limit = 0;
  // Idle cached statements, the most recently returned last.
  std::vector<std::pair<std::string, sqlite3_stmt*>> idle;

  ~Connection() {
    for (auto& entry : idle) sqlite3_finalize(entry.second);
    // _v2: statements a caller still holds keep the connection until they go.
    sqlite3_close_v2(db);
  }

  void give_back(std::string sql, sqlite3_stmt* statement) {
    // The reset ends a run that was not stepped to its end, which could otherwise hold a lock. It
    // leaves the bindings in place, so they are cleared separately, lest the next user inherit old
    // values.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    if (cache_limit == 0) {
      sqlite3_finalize(statement);
      return;
    }
    // The front is the one returned longest ago: with a limit of 2 and A, B idle, returning C
    // drops A.
    if (idle.size() >= cache_limit) {
      sqlite3_finalize(idle.front().second);
      idle.erase(idle.begin());
    }
    idle.emplace_back(std::move(sql), statement);
  }
};

Result<std::string> file_name(const std::filesystem::path& path) {
  std::string name = path.string();
  // SQLite takes the name as a C string and would stop at the NUL, opening a different file.
  if (name.find('\0') != std::string::npos) {
    return std::unexpected(layer_error("database path holds a NUL character"));
  }
  if (!platform::is_valid_utf8(name)) {
    return std::unexpected(
        layer_error(fmt::format("database path is not valid UTF-8: {}", platform::lossy_utf8(name))));
  }
  return name;
}

namespace {

// SQLite counts every allocation under one process-wide mutex unless told
// otherwise before it starts; nothing here reads those counts, and
// connections working side by side (a person's card runs three) would
// queue on it for each allocation. Told once, before the first connection;
// should SQLite have been started already by someone else, it keeps
// counting, which changes nothing but the speed.
void configure_before_first_open() {
  static std::once_flag once;
  std::call_once(once, [] { (void)sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

}  // namespace

Database::Database(std::unique_ptr<Connection> connection) : connection_(std::move(connection)) {}
// Defaulted here, where Connection is complete, as the unique_ptr needs that to destroy it.
Database::Database(Database&&) noexcept = default;
Database& Database::operator=(Database&&) noexcept = default;
Database::~Database() = default;

Result<Database> Database::open(const std::string& name, const OpenOptions& options) {
  if (name.find('\0') != std::string::npos) {
    return std::unexpected(layer_error("database name holds a NUL character"));
  }
  configure_before_first_open();
  int flags = 0;
  switch (options.mode) {
    case OpenOptions::Mode::read_only: flags = SQLITE_OPEN_READONLY; break;
    // Without the create flag a missing file is an error. SQLite may still open a write-protected
    // file read-only, so success does not prove that writing will work.
    case OpenOptions::Mode::read_write: flags = SQLITE_OPEN_READWRITE; break;
    case OpenOptions::Mode::read_write_create: flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE; break;
  }
  if (options.uri_names) flags |= SQLITE_OPEN_URI;
  // Without the mutex the caller must keep two threads from using the connection at the same time.
  flags |= options.connection_mutex ? SQLITE_OPEN_FULLMUTEX : SQLITE_OPEN_NOMUTEX;

  auto connection = std::make_unique<Connection>();
  // Even a failed open usually leaves a handle, which holds the error message and must be closed.
  // The Connection does that on return, after the error has been read.
  const int rc = sqlite3_open_v2(name.c_str(), &connection->db, flags, nullptr);
  if (rc != SQLITE_OK) {
    Error error = library_error(connection->db, rc);
    // Keeps a failed open from carrying the code for success.
    if (error.code == SQLITE_OK) error.code = rc;
    return std::unexpected(std::move(error));
  }
  connection->cache_limit = options.statement_cache;
  sqlite3_extended_result_codes(connection->db, options.extended_codes ? 1 : 0);
  const auto timeout = options.busy_timeout.count();
  // SQLite takes an int here, so a longer wait is cut to INT_MAX. Zero or less turns waiting off.
  if (sqlite3_busy_timeout(connection->db, timeout > INT_MAX ? INT_MAX : static_cast<int>(timeout)) != SQLITE_OK) {
    return std::unexpected(library_error(connection->db, SQLITE_ERROR));
  }
  return Database(std::move(connection));
}

Result<Database> Database::open(const std::filesystem::path& path, const OpenOptions& options) {
  auto name = file_name(path);
  if (!name) return std::unexpected(std::move(name.error()));
  return open(*name, options);
}

sqlite3* Database::raw() const { return connection_->db; }

namespace {

// A comment does not count as blank, so prepare() refuses text with a comment after the semicolon.
bool only_blank(const char* at, const char* end) {
  for (; at < end; ++at) {
    if (*at != ' ' && *at != '\t' && *at != '\n' && *at != '\r') return false;
  }
  return true;
}

}  // namespace

// Compiles and runs one statement at a time, as a later one may need a table an earlier one
// creates. Rows are dropped. It stops at the first error, and what ran before stays done unless a
// transaction is open around it.
Result<void> Database::execute_batch(std::string_view sql) {
  sqlite3* db = raw();
  const char* at = sql.data();
  const char* end = sql.data() + sql.size();
  while (at < end) {
    if (end - at > INT_MAX) return std::unexpected(layer_error("statement text too long"));
    sqlite3_stmt* statement = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db, at, static_cast<int>(end - at), &statement, &tail);
    if (rc != SQLITE_OK) return std::unexpected(library_error(db, rc));
    at = tail;
    if (statement == nullptr) continue;  // only a comment or white space
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) {
      // Read before the finalize, which can change the connection's error state.
      Error error = library_error(db, rc);
      sqlite3_finalize(statement);
      return std::unexpected(std::move(error));
    }
    sqlite3_finalize(statement);
  }
  return {};
}

Result<Statement> Database::prepare(std::string_view sql) {
  if (sql.size() > INT_MAX) return std::unexpected(layer_error("statement text too long"));
  sqlite3* db = raw();
  sqlite3_stmt* statement = nullptr;
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &statement, &tail);
  if (rc != SQLITE_OK) return std::unexpected(library_error(db, rc));
  // Empty text or a lone comment compiles without an error but gives no statement.
  if (statement == nullptr) return std::unexpected(layer_error("no statement in the text"));
  Statement prepared(db, statement);
  // A second statement would silently never run.
  if (!only_blank(tail, sql.data() + sql.size())) {
    return std::unexpected(layer_error("more than one statement in the text"));
  }
  return prepared;
}

// The text must match exactly. A statement leaves the list while in use, so two holders of the
// same SQL get separate ones, and both may later be idle side by side.
Result<CachedStatement> Database::cached(std::string_view sql) {
  auto& idle = connection_->idle;
  for (auto it = idle.rbegin(); it != idle.rend(); ++it) {
    if (it->first == sql) {
      auto entry = std::move(*it);
      // A reverse iterator's base() points one element further on, so the next one's base() is the
      // entry itself.
      idle.erase(std::next(it).base());
      return CachedStatement(connection_.get(), std::move(entry.first), Statement(raw(), entry.second));
    }
  }
  auto prepared = prepare(sql);
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  return CachedStatement(connection_.get(), std::string(sql), std::move(*prepared));
}

// Clears the source's owner, so that the statement is handed back once and not twice.
CachedStatement::CachedStatement(CachedStatement&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)),
      sql_(std::move(other.sql_)),
      statement_(std::move(other.statement_)) {}

CachedStatement::~CachedStatement() {
  if (owner_ != nullptr && statement_.statement_ != nullptr) {
    // The exchange leaves the member empty before it is destroyed, as the handle now belongs to
    // the cache.
    owner_->give_back(std::move(sql_), std::exchange(statement_.statement_, nullptr));
  }
}

// Reads the first column of the first row and ignores the rest. An empty optional means there was
// no row.
Result<std::optional<std::int64_t>> Database::query_int(std::string_view sql) {
  auto statement = prepare(sql);
  if (!statement) return std::unexpected(std::move(statement.error()));
  auto row = statement->step();
  if (!row) return std::unexpected(std::move(row.error()));
  if (!*row) return std::optional<std::int64_t>();
  auto value = statement->column_int(0);
  if (!value) return std::unexpected(std::move(value.error()));
  return std::optional<std::int64_t>(*value);
}

Result<std::optional<std::string>> Database::query_text(std::string_view sql) {
  auto statement = prepare(sql);
  if (!statement) return std::unexpected(std::move(statement.error()));
  auto row = statement->step();
  if (!row) return std::unexpected(std::move(row.error()));
  if (!*row) return std::optional<std::string>();
  auto value = statement->column_text(0);
  if (!value) return std::unexpected(std::move(value.error()));
  return std::optional<std::string>(std::move(*value));
}

Result<std::int64_t> Database::user_version() {
  auto version = query_int("PRAGMA user_version");
  if (!version) return std::unexpected(std::move(version.error()));
  return version->value_or(0);
}

Result<void> Database::set_user_version(std::int64_t version) {
  return execute_batch(fmt::format("PRAGMA user_version = {}", version));
}

std::int64_t Database::last_insert_rowid() const { return sqlite3_last_insert_rowid(raw()); }
std::int64_t Database::changes() const { return sqlite3_changes64(raw()); }
// SQLite turns autocommit off while a transaction is open.
bool Database::in_transaction() const { return sqlite3_get_autocommit(raw()) == 0; }

// A deferred transaction takes its locks at the first read or write; an immediate one asks for the
// write lock now, so a busy database shows here and not half way through.
Result<Transaction> Transaction::begin(Database& db, Begin how) {
  std::string_view sql = "BEGIN DEFERRED";
  if (how == Begin::immediate) sql = "BEGIN IMMEDIATE";
  if (how == Begin::exclusive) sql = "BEGIN EXCLUSIVE";
  if (auto begun = db.execute_batch(sql); !begun) return std::unexpected(std::move(begun.error()));
  return Transaction(db);
}

Transaction::Transaction(Transaction&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Transaction::~Transaction() { rollback(); }

Result<void> Transaction::commit() {
  if (db_ == nullptr) return std::unexpected(layer_error("transaction already ended"));
  // If the commit fails, db_ stays set, so the caller can try again or let the destructor roll
  // back.
  if (auto done = db_->execute_batch("COMMIT"); !done) return done;
  db_ = nullptr;
  return {};
}

void Transaction::rollback() {
  // Cleared first, so a second call does nothing. SQLite ends the transaction itself after some
  // errors, and a ROLLBACK would then fail, hence the check.
  Database* db = std::exchange(db_, nullptr);
  if (db != nullptr && db->in_transaction()) (void)db->execute_batch("ROLLBACK");
}

}  // namespace yolt::sqlite
