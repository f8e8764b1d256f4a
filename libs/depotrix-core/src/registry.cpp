/*
 * Opens the registry database, creating it when needed, and brings its tables up to the schema
 * this code knows. open_registry prepares the folder, takes the init lock, opens SQLite and calls
 * migrate_registry, which checks compatibility before it changes any table. The lock makes openers
 * of the same store take turns, and one transaction covers the whole schema change. The store_meta
 * table carries the version numbers as text, and the database's user_version holds the schema
 * version too.
 */
#include <charconv>

#include "depotrix/registry.hpp"
#include "registry_internal.hpp"
#include "yolt/platform/file_lock.hpp"
#include "yolt/platform/files.hpp"

namespace depotrix {

// Shared with the other programs of the store: word for word, one column per
// line.
const std::string_view kRegistryTables = R"(CREATE TABLE IF NOT EXISTS models (
  uid TEXT PRIMARY KEY,
  slug TEXT NOT NULL,
  family TEXT NOT NULL,
  modality TEXT NOT NULL,
  format TEXT NOT NULL,
  quant TEXT,
  params_b REAL,
  min_ram_gb REAL,
  backends_json TEXT NOT NULL,
  tags_json TEXT NOT NULL,
  license TEXT,
  source_uri TEXT NOT NULL,
  pinned_rev TEXT NOT NULL,
  latest_rev TEXT,
  total_bytes INTEGER NOT NULL,
  installed_at INTEGER NOT NULL,
  verified_at INTEGER NOT NULL,
  view_path TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_models_slug ON models(slug);
CREATE INDEX IF NOT EXISTS idx_models_modality ON models(modality);
CREATE TABLE IF NOT EXISTS model_files (
  model_uid TEXT NOT NULL REFERENCES models(uid) ON DELETE CASCADE,
  rel_path TEXT NOT NULL,
  sha256 TEXT NOT NULL,
  bytes INTEGER NOT NULL,
  source_url TEXT NOT NULL,
  PRIMARY KEY (model_uid, rel_path)
);
CREATE INDEX IF NOT EXISTS idx_model_files_sha256 ON model_files(sha256);
CREATE TABLE IF NOT EXISTS app_usage (
  model_uid TEXT NOT NULL REFERENCES models(uid) ON DELETE CASCADE,
  app_id TEXT NOT NULL,
  app_name TEXT,
  pinned INTEGER NOT NULL DEFAULT 0,
  first_used_at INTEGER NOT NULL,
  last_used_at INTEGER NOT NULL,
  access_count INTEGER NOT NULL DEFAULT 1,
  PRIMARY KEY (model_uid, app_id)
);
CREATE TABLE IF NOT EXISTS access_log (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  model_uid TEXT NOT NULL,
  app_id TEXT NOT NULL,
  event TEXT NOT NULL,
  ts INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_access_log_model ON access_log(model_uid, ts);
CREATE TABLE IF NOT EXISTS capability_aliases (
  slot TEXT PRIMARY KEY,
  model_uid TEXT NOT NULL REFERENCES models(uid) ON DELETE CASCADE,
  updated_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS model_deps (
  child_uid TEXT NOT NULL REFERENCES models(uid) ON DELETE CASCADE,
  parent_uid TEXT NOT NULL REFERENCES models(uid) ON DELETE RESTRICT,
  PRIMARY KEY (child_uid, parent_uid)
);
)";

// Kept apart from the other tables because a version 2 store needs only this one added.
const std::string_view kRegistryMeta = R"(CREATE TABLE IF NOT EXISTS store_meta (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
)";

namespace {

constexpr std::string_view kUpsertMeta =
    "INSERT INTO store_meta (key, value) VALUES (?1, ?2) "
    "ON CONFLICT(key) DO UPDATE SET value = excluded.value";

// The whole text must be one number: "-5" and "+5" are read, while "5 " or a value outside 64 bits
// gives nothing.
std::optional<std::int64_t> parse_signed_decimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  // Through the unsigned magnitude, so that the lowest value still reads.
  std::uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  constexpr std::uint64_t kMax = static_cast<std::uint64_t>(INT64_MAX);
  if (!negative && magnitude > kMax) return std::nullopt;
  // The negative range reaches one further than the positive one: a magnitude of 2^63 is allowed
  // only with a minus sign.
  if (negative && magnitude > kMax + 1) return std::nullopt;
  // 2^63 doesn't fit in a signed 64-bit integer, so the lowest value is returned directly instead
  // of being negated.
  if (negative) return magnitude == kMax + 1 ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
  return static_cast<std::int64_t>(magnitude);
}

// The schema number here is literal text, separate from kRegistrySchemaVersion, which
// migrate_registry puts in user_version. A change of schema has to update both.
StoreResult<void> write_meta_keys(Registry& registry) {
  const std::pair<std::string_view, std::string_view> keys[] = {
      {"format_version", "1"},
      {"schema_version", "3"},
      {"min_compatible_version", "1"},
      {"updated_by_version", kStoreLibraryVersion},
  };
  for (const auto& [key, value] : keys) {
    if (auto done = run(registry.db, kUpsertMeta, key, value); !done) return std::unexpected(done.error());
  }
  // Ignored when the key exists, so the version that created the metadata stays, while the upsert
  // above replaces updated_by_version on each run.
  if (auto done = run(registry.db, "INSERT OR IGNORE INTO store_meta (key, value) VALUES ('created_by_version', ?1)",
                      kStoreLibraryVersion);
      !done) {
    return std::unexpected(done.error());
  }
  return {};
}

}  // namespace

// A missing key and a value that isn't a number both give an empty optional; only a database
// failure is an error. migrate_registry reads the empty case as 1.
StoreResult<std::optional<std::int64_t>> read_store_meta_number(Registry& registry, std::string_view key) {
  auto statement = prepare(registry.db, "SELECT value FROM store_meta WHERE key = ?1", key);
  if (!statement) return std::unexpected(statement.error());
  auto row = sql(statement->step());
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<std::int64_t>();
  auto text = sql(statement->column_text(0));
  if (!text) return std::unexpected(text.error());
  return parse_signed_decimal(*text);
}

// Returns Incompatible before writing anything when the store needs newer code. Otherwise it does
// nothing for a current or newer schema and upgrades an older one.
StoreResult<void> migrate_registry(Registry& registry) {
  auto version = sql(registry.db.user_version());
  if (!version) return std::unexpected(version.error());
  const std::int64_t v = *version;

  // Asked first because a new or older database has no store_meta table, and selecting from a
  // missing table is an error.
  auto has_meta =
      sql(registry.db.query_int("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'store_meta'"));
  if (!has_meta) return std::unexpected(has_meta.error());
  if (*has_meta) {
    auto format = read_store_meta_number(registry, "format_version");
    if (!format) return std::unexpected(format.error());
    const std::int64_t f = format->value_or(1);
    if (f > kStoreFormatVersion) {
      return std::unexpected(StoreError{StoreError::Incompatible{f, f, kStoreFormatVersion}});
    }
    auto required = read_store_meta_number(registry, "min_compatible_version");
    if (!required) return std::unexpected(required.error());
    const std::int64_t r = required->value_or(1);
    // This compares the lowest schema version a program must know, not the store's own version. A
    // store with a higher user_version therefore passes as long as this requirement is within
    // reach.
    if (r > kRegistrySchemaVersion) {
      return std::unexpected(StoreError{StoreError::Incompatible{v, r, kRegistrySchemaVersion}});
    }
  }
  // A newer schema that still accepts readers of this one is used as it is.
  if (v >= kRegistrySchemaVersion) return {};

  // An immediate transaction takes the write lock at the start, so no other connection can write
  // between these steps.
  auto transaction = sql(yolt::sqlite::Transaction::begin(registry.db, yolt::sqlite::Begin::immediate));
  if (!transaction) return std::unexpected(transaction.error());
  // Version 2 stores already have every table but store_meta.
  if (v != 2) {
    // Reached by a new database, whose user_version is 0, and by older ones other than version 2.
    // IF NOT EXISTS leaves tables that are already there, and their rows, as they are.
    if (auto done = sql(registry.db.execute_batch(kRegistryTables)); !done) return done;
  }
  if (auto done = sql(registry.db.execute_batch(kRegistryMeta)); !done) return done;
  if (auto done = write_meta_keys(registry); !done) return done;
  // SQLite keeps user_version in the database file under the same transaction, so the number and
  // the tables it describes take effect together at the commit.
  if (auto done = sql(registry.db.set_user_version(kRegistrySchemaVersion)); !done) return done;
  return sql(transaction->commit());
}

// The order matters: the folder must exist before the lock file can be created in it, and the lock
// must be held before the database is opened and migrated.
StoreResult<Registry> open_registry(const Path& path) {
  if (path.has_parent_path()) {
    if (auto made = yolt::platform::make_folder_tree(path.parent_path()); !made) {
      return std::unexpected(io_error(made.error()));
    }
  }
  Path lock_path = path;
  // The extension is replaced, not appended to: "registry.sqlite" gives
  // "registry.sqlite.init.lock". Programs that share a store must arrive at the same name to
  // exclude each other.
  lock_path.replace_extension("sqlite.init.lock");
  auto lock = yolt::platform::LockFile::open(lock_path);
  if (!lock) return std::unexpected(io_error(std::move(lock.error())));
  // Waits for another opener to finish instead of failing, so two programs that start on a new
  // store set it up one after the other.
  if (auto locked = lock->lock(yolt::platform::LockMode::exclusive, yolt::platform::LockWait::wait); !locked) {
    return std::unexpected(io_error(std::move(locked.error().error)));
  }
  // SQLite reads names that start with "file:" as URIs; an absolute path
  // never does.
  auto full = yolt::platform::absolute_path(path);
  if (!full) return std::unexpected(io_error(full.error()));
  const Path& absolute = *full;

  yolt::sqlite::OpenOptions options;
  options.mode = yolt::sqlite::OpenOptions::Mode::read_write_create;
  options.uri_names = true;
  // SQLite then doesn't serialise calls on this connection, so two threads must not use one
  // Registry at the same time.
  options.connection_mutex = false;
  // The init lock covers only opening. Later, a statement that meets another connection's lock
  // waits up to five seconds before it fails as busy.
  options.busy_timeout = std::chrono::milliseconds(5000);
  options.statement_cache = 0;  // every statement is prepared for its one use
  auto db = sql(yolt::sqlite::Database::open(absolute, options));
  if (!db) return std::unexpected(db.error());
  if (auto done = sql(db->execute_batch("PRAGMA journal_mode = WAL; PRAGMA foreign_keys = ON;")); !done) {
    return std::unexpected(done.error());
  }
  // The database's folder becomes the store's home, from which get_model builds view paths. Being
  // absolute, it survives a change of working folder.
  Registry registry{std::move(*db), absolute.parent_path()};
  if (auto migrated = migrate_registry(registry); !migrated) return std::unexpected(migrated.error());
  return registry;  // the init lock goes with `lock`
}

}  // namespace depotrix
