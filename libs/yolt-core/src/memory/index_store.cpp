/*
 * Sets up, opens and deletes the SQLite file behind the memory index, and turns its errors into
 * text. Opening goes from the folder to the connection to a retried set-up step, which compares
 * the file's user_version with memory_index_version and, on any difference, drops the tables and
 * creates them empty. The index must therefore be something that can be built again: a version
 * change, or a failure other than a lock in ensure_memory_index, discards its contents.
 */
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "index_internal.hpp"

#include "yolt/core/memory/forget.hpp"
#include "yolt/core/memory/index.hpp"
#include "yolt/platform/files.hpp"

namespace yolt {
namespace {

// The drops come first so that one batch serves both a new file and one of another version. The
// secure-delete insert has to stay last, because create_schema cuts it off by length.
constexpr std::string_view kSchema =
    "DROP TABLE IF EXISTS meetings;"
    "DROP TABLE IF EXISTS participants;"
    "DROP TABLE IF EXISTS items;"
    "DROP TABLE IF EXISTS passages;"
    "CREATE TABLE meetings(id TEXT PRIMARY KEY, started REAL, title TEXT, app TEXT, minutes REAL, left_out INTEGER, "
    "summary TEXT, stamp REAL);"
    "CREATE TABLE participants(meeting TEXT, label TEXT, person TEXT, name TEXT, source TEXT, seconds REAL);"
    "CREATE INDEX participants_person ON participants(person);"
    "CREATE TABLE items(id TEXT PRIMARY KEY, meeting TEXT, kind TEXT, owner_label TEXT, owner_person TEXT, "
    "to_people TEXT, text TEXT,\n"
    "                   due_said TEXT, due REAL, topic TEXT, quote TEXT, at REAL, confidence TEXT, done INTEGER);"
    "CREATE INDEX items_meeting ON items(meeting);"
    "CREATE VIRTUAL TABLE passages USING fts5(text, meeting UNINDEXED, at UNINDEXED, kind UNINDEXED, "
    "tokenize = 'unicode61 remove_diacritics 2');"
    "INSERT INTO passages(passages, rank) VALUES('secure-delete', 1);";

// Must match the end of kSchema character for character: only its size is used, and nothing
// compares the text.
constexpr std::string_view kSecureDeleteOption = "INSERT INTO passages(passages, rank) VALUES('secure-delete', 1);";

// The full-text option arrived with SQLite 3.42; older libraries refuse it.
bool library_has_fts_secure_delete() { return sqlite::library_version_number() >= 3042000; }

// Used twice: as SQLite's wait for a lock and as the deadline in set_up_waiting. An attempt begun
// just before the deadline can still wait in SQLite, so opening may take longer than five seconds.
constexpr std::chrono::milliseconds kBusyTimeout{5000};

sqlite::OpenOptions index_open_options() {
  sqlite::OpenOptions options;
  options.mode = sqlite::OpenOptions::Mode::read_write_create;
  options.uri_names = false;
  // Without SQLite's own mutex, two threads must not use one connection at the same time;
  // MemoryIndex carries a mutex for this.
  options.connection_mutex = false;
  options.extended_codes = true;
  options.busy_timeout = kBusyTimeout;
  return options;
}

using index_detail::sql;

// Creates the schema in one write transaction, so that of two connections
// opening a new file the second finds the first's tables and leaves them.
IndexResult<> create_schema(sqlite::Database& db) {
  // An immediate transaction takes the write lock before the version is read. With a deferred one,
  // two connections could both read the old version and both go on to create the tables.
  auto transaction = sql(sqlite::Transaction::begin(db, sqlite::Begin::immediate));
  if (!transaction) return std::unexpected(transaction.error());
  auto version = sql(db.user_version());
  if (!version) return std::unexpected(version.error());
  if (*version == memory_index_version) return {};
  std::string_view schema = memory_index_schema();
  if (!library_has_fts_secure_delete()) schema.remove_suffix(kSecureDeleteOption.size());
  // The version is written in the same transaction as the tables, so a failure part way leaves the
  // old number and the next open starts over.
  const std::string batch = fmt::format("{} PRAGMA user_version = {};", schema, memory_index_version);
  if (auto created = sql(db.execute_batch(batch)); !created) return created;
  return sql(transaction->commit());
}

bool busy(const IndexError& error) {
  return error.kind == IndexError::Kind::sqlite && (error.database.is_busy() || error.database.is_locked());
}

// The journal mode, then the schema when the file is new or of another
// version.
IndexResult<> set_up(sqlite::Database& db) {
  // Runs outside a transaction, since SQLite cannot switch to WAL inside one. WAL mode stays with
  // the file, but synchronous belongs to the connection and is set at each open.
  if (auto pragmas =
          sql(db.execute_batch("PRAGMA secure_delete = ON; PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;"));
      !pragmas) {
    return pragmas;
  }
  auto version = sql(db.user_version());
  if (!version) return std::unexpected(version.error());
  // The usual case ends here without taking the write lock; create_schema repeats the check once
  // it holds it.
  if (*version == memory_index_version) return {};
  return create_schema(db);
}

// Some of SQLite's lock steps on a file another connection is setting up
// at the same moment (changing the journal mode, a read that has to become
// a write) answer BUSY at once, without the busy handler: the setting up is
// tried again, with short pauses, for as long as the busy timeout.
IndexResult<> set_up_waiting(sqlite::Database& db) {
  const auto deadline = std::chrono::steady_clock::now() + kBusyTimeout;
  std::chrono::milliseconds pause{1};
  while (true) {
    auto done = set_up(db);
    if (done || !busy(done.error()) || std::chrono::steady_clock::now() >= deadline) return done;
    std::this_thread::sleep_for(pause);
    // Pauses run 1, 2, 4, 8, 16, 32 and then 50 ms each.
    pause = std::min(pause * 2, std::chrono::milliseconds{50});
  }
}

}  // namespace

IndexResult<sqlite::Database> open_index_connection(const Path& home, std::chrono::milliseconds busy_timeout) {
  auto options = index_open_options();
  options.busy_timeout = busy_timeout;
  return sql(sqlite::Database::open(memory_index_path(home), options));
}

CallLabels default_call_labels() { return CallLabels{"Untitled call", "Call on %@", "Known voice"}; }

IndexError IndexError::from(sqlite::Error error) {
  IndexError e;
  e.kind = Kind::sqlite;
  e.database = std::move(error);
  return e;
}

IndexError IndexError::from(platform::SysError error) {
  IndexError e;
  e.kind = Kind::io;
  e.system = std::move(error);
  return e;
}

std::string index_error_text(const IndexError& error) {
  switch (error.kind) {
    case IndexError::Kind::missing: return fmt::format("no index at {}", error.path);
    case IndexError::Kind::schema:
      return fmt::format("index schema {}, this reader knows {}", error.version, memory_index_version);
    case IndexError::Kind::sqlite: return fmt::format("sqlite: {}", error.database.display());
    case IndexError::Kind::io:
      return fmt::format("io: {}", error.system.code != 0 ? error.system.display() : error.system.message);
    case IndexError::Kind::json: return fmt::format("json: {}", error.json);
  }
  return {};
}

// Leaves out the path and message text that index_error_text includes: schema version 3 gives
// "schema#3", system code 13 gives "os#13".
std::string index_error_code(const IndexError& error) {
  switch (error.kind) {
    case IndexError::Kind::missing: return "missing";
    case IndexError::Kind::schema: return fmt::format("schema#{}", error.version);
    case IndexError::Kind::sqlite: return sqlite::log_code(error.database);
    case IndexError::Kind::io:
      // Errors of ours that carry no system number are invalid input.
      return error.system.code != 0 ? fmt::format("os#{}", error.system.code) : "io#InvalidInput";
    case IndexError::Kind::json: return "json";
  }
  return {};
}

std::string_view memory_index_schema() { return kSchema; }

// The mutex sits on the heap because a std::mutex cannot be moved, while open_memory_index returns
// the index by value.
MemoryIndex::MemoryIndex(Path home, CallLabels labels, sqlite::Database db)
    : home_(std::move(home)),
      labels_(std::move(labels)),
      mutex_(std::make_unique<std::mutex>()),
      db_(std::move(db)),
      fts_secure_delete_(library_has_fts_secure_delete()) {}

Path memory_index_path(const Path& home) {
  return home / std::string(memory_folder_name) / std::string(memory_index_file_name);
}

IndexResult<MemoryIndex> open_memory_index(const Path& home, const CallLabels& labels) {
  const Path path = memory_index_path(home);
  // SQLite creates a missing file but not its folders.
  if (auto made = create_folders(path.parent_path()); !made) return std::unexpected(IndexError::from(made.error()));
  // SQLite's create flag makes the missing file; it never truncates one that
  // another connection has just made.
  auto db = sql(sqlite::Database::open(path, index_open_options()));
  if (!db) return std::unexpected(db.error());
  if (auto ready = set_up_waiting(*db); !ready) return std::unexpected(ready.error());
  return MemoryIndex(home, labels, std::move(*db));
}

IndexResult<MemoryIndex> ensure_memory_index(const Path& home, const CallLabels& labels) {
  auto first = open_memory_index(home, labels);
  if (first) return first;
  const auto& error = first.error();
  if (error.kind == IndexError::Kind::sqlite && (error.database.is_busy() || error.database.is_locked())) {
    // A locked file is in use by another connection, not damaged, so it is kept and the error is
    // returned.
    return first;
  }
  // The failed attempt has already closed its connection. The second attempt's result is final,
  // error or not.
  delete_memory_index(home);
  return open_memory_index(home, labels);
}

void delete_memory_index(const Path& home) {
  const Path path = memory_index_path(home);
  // The side files go too, as a leftover -wal could be replayed into a new database of the same
  // name.
  for (std::string_view suffix : {"", "-wal", "-shm"}) {
    Path file = path;
    // Appends to the file name itself, where / would add a path component.
    file += std::string(suffix);
    (void)platform::remove_file(file);
  }
}

IndexResult<> checkpoint_index(MemoryIndex& index) {
  auto locked = index.lock();
  // TRUNCATE moves the log's pages into the main file and then cuts the -wal file to zero bytes.
  // The index stays locked to other threads meanwhile.
  return sql(locked->execute_batch("PRAGMA wal_checkpoint(TRUNCATE);"));
}

}  // namespace yolt
