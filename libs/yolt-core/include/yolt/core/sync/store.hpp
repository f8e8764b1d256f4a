#pragma once

// The sync database (store.sqlite in the library's sync folder): opening
// with the schema gate, this device's state (hybrid clock, sequence number,
// running digest) kept in `meta` and `vector`, and the reading back of a
// stored row. The engine works on the same file at the same time.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "yolt/foundation/sqlite.hpp"
#include "yolt/core/sync/row.hpp"

namespace yolt::sync {

inline constexpr std::int64_t kStoreSchemaVersion = 1;

// The schema batch, run on every open; it creates only what is missing.
extern const std::string_view kStoreSchema;

// The columns every row query selects, in the order `row_from_sql` reads.
inline constexpr std::string_view kRowColumns = "kind, object, field, key, ty, value, ms, counter, device, seq, prev";

struct StoreError {
  enum class Kind { sqlite, damaged, schema };
  Kind kind = Kind::sqlite;
  sqlite::Error sqlite;    // Kind::sqlite
  std::string detail;      // Kind::damaged
  std::int64_t found = 0;  // Kind::schema: the stored user_version

  static StoreError of(sqlite::Error error) { return {Kind::sqlite, std::move(error), {}, 0}; }
  static StoreError damaged(std::string detail) { return {Kind::damaged, {}, std::move(detail), 0}; }
  static StoreError schema(std::int64_t found) { return {Kind::schema, {}, {}, found}; }

  // "sqlite", "damaged", "schema": the kind's name in the activity log.
  std::string_view log_name() const;
  std::string display() const;
};

// "sqlite: {}", "damaged store: {}", "store schema {}, this Yolt knows 1".
std::string store_error_text(const StoreError& error);

template <typename T>
using StoreResult = std::expected<T, StoreError>;

// The open store, used by one thread at a time. The clock, seq and digest
// equal what the file holds for this device after every call that returns.
struct SyncStore {
  sqlite::Database db;
  DeviceId device{};
  std::uint64_t ms = 0;
  std::uint32_t counter = 0;
  Digest digest{};
  std::uint64_t seq = 0;
};

// Opens (creating its folder and the file when missing) the store at `path`
// for this device: WAL, synchronous NORMAL, a busy timeout of 5 seconds.
StoreResult<SyncStore> open_sync_store(const std::filesystem::path& path, const DeviceId& device);
// The second half of opening: the schema gate and the schema, then this
// device's state from `meta` (or from its `vector` line when `meta` was last
// written under another device id, which it then takes over).
StoreResult<SyncStore> load_store_state(sqlite::Database db, const DeviceId& device);
// Writes the clock, seq and digest to `meta` and this device's `vector` line.
// The write path calls it inside its transaction.
StoreResult<void> save_clock_state(SyncStore& store);

StoreResult<std::optional<std::string>> meta_get(SyncStore& store, std::string_view key);
StoreResult<void> meta_put(SyncStore& store, std::string_view key, std::string_view value);

struct VectorEntry {
  std::uint64_t seq = 0;
  Digest digest{};
  friend bool operator==(const VectorEntry&, const VectorEntry&) = default;
};
// Every origin's newest known operation, ordered by origin.
StoreResult<std::map<DeviceId, VectorEntry>> load_vector(SyncStore& store);

// The columns of one stored row as SQLite gave them.
struct RawRow {
  std::string kind, object, field, key;
  std::int64_t ty = 0;
  std::string value;
  std::int64_t ms = 0;
  std::int64_t counter = 0;
  std::vector<std::uint8_t> device;
  std::int64_t seq = 0;
  std::optional<std::string> prev;
};

// Reads the current result row of a query selecting `kRowColumns`; a column
// of another storage class is a Sqlite error.
StoreResult<SyncRow> row_from_sql(const sqlite::Statement& statement);
// Damaged details: "type {}", the JSON reader's message, "device id",
// "prev {}".
StoreResult<SyncRow> decode_row_values(RawRow raw);

std::optional<RowStamp> parse_prev_stamp(std::string_view text);
std::optional<DeviceId> parse_hex32(std::string_view text);

}  // namespace yolt::sync
