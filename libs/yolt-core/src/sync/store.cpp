/*
 * Opens the sync database, restores this device's clock and place in its sequence, and decodes
 * stored rows. Opening leads through load_store_state, which checks the version, creates the
 * tables and lets read_stored_state fill the SyncStore. If the file was last used under another
 * device id, it is taken over inside a write transaction. SQLite errors and malformed content come
 * back as StoreError, while unreadable clock text in meta falls back to zero.
 */
#include "yolt/core/sync/store.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <limits>

#include "store_internal.hpp"
#include "yolt/foundation/hex.hpp"
#include "yolt/core/library/library_files.hpp"

namespace yolt::sync {

using detail::run;
using detail::sql;
using detail::statement;

// Run on each open, hence IF NOT EXISTS throughout. rows keeps one version per key, while
// quarantine adds the stamp to its primary key and can hold several versions of the same row.
// row_from_sql reads columns by position in the order given here, so a reordering must be matched
// there.
const std::string_view kStoreSchema = R"(
CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT NOT NULL) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS rows (
  kind TEXT NOT NULL, object TEXT NOT NULL, field TEXT NOT NULL, key TEXT NOT NULL,
  ty INTEGER NOT NULL, value TEXT NOT NULL,
  ms INTEGER NOT NULL, counter INTEGER NOT NULL, device BLOB NOT NULL, seq INTEGER NOT NULL, prev TEXT,
  PRIMARY KEY (kind, object, field, key)) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS rows_origin ON rows (device, seq);
CREATE INDEX IF NOT EXISTS rows_key ON rows (field, key);
CREATE TABLE IF NOT EXISTS quarantine (
  kind TEXT NOT NULL, object TEXT NOT NULL, field TEXT NOT NULL, key TEXT NOT NULL,
  ty INTEGER NOT NULL, value TEXT NOT NULL,
  ms INTEGER NOT NULL, counter INTEGER NOT NULL, device BLOB NOT NULL, seq INTEGER NOT NULL, prev TEXT,
  PRIMARY KEY (kind, object, field, key, ms, counter, device)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS vector (origin BLOB PRIMARY KEY, seq INTEGER NOT NULL, digest BLOB NOT NULL) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS blobs (hash TEXT PRIMARY KEY, bytes BLOB NOT NULL) WITHOUT ROWID;
)";

namespace {

constexpr std::string_view kMetaGet = "SELECT value FROM meta WHERE key = ?1";
constexpr std::string_view kMetaPut = "INSERT OR REPLACE INTO meta (key, value) VALUES (?1, ?2)";
constexpr std::string_view kVectorPut = "INSERT OR REPLACE INTO vector (origin, seq, digest) VALUES (?1, ?2, ?3)";
constexpr std::string_view kVectorAll = "SELECT origin, seq, digest FROM vector";

constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();

struct Clock {
  std::uint64_t ms = 0;
  std::uint32_t counter = 0;
};

// "ms.counter", split at the first dot.
std::optional<Clock> parse_hlc(std::string_view text) {
  const auto dot = text.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  auto ms = detail::parse_unsigned(text.substr(0, dot), true, kU64Max);
  // The counter is all that follows the first dot: 1700.3 gives 1700 and 3, but 1700.3.1 fails
  // because 3.1 is not a whole number.
  auto counter = detail::parse_unsigned(text.substr(dot + 1), true, kU32Max);
  if (!ms || !counter) return std::nullopt;
  return Clock{*ms, static_cast<std::uint32_t>(*counter)};
}

std::optional<Digest> parse_digest(std::string_view text) {
  auto bytes = hex_decode(text);
  if (!bytes || bytes->size() != Digest{}.size()) return std::nullopt;
  Digest digest{};
  std::copy(bytes->begin(), bytes->end(), digest.begin());
  return digest;
}

}  // namespace

namespace detail {

// Accepts decimal digits only, with one leading plus if allowed, and the whole text must be used.
// With the plus allowed +7 gives 7, while ++7, an empty text, 7x and a number above max all give
// nothing.
std::optional<std::uint64_t> parse_unsigned(std::string_view text, bool plus_allowed, std::uint64_t max) {
  if (plus_allowed && !text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value > max) return std::nullopt;
  return value;
}

// Fills the clock, sequence and digest of the store, and returns whether the file already belongs
// to this device. It writes nothing, so load_store_state can call it again under the write lock.
StoreResult<bool> read_stored_state(SyncStore& store) {
  auto hlc = meta_get(store, "hlc");
  if (!hlc) return std::unexpected(hlc.error());
  // A missing or malformed clock starts at 0.0. It is taken over whichever device wrote it, unlike
  // the sequence and digest below.
  const Clock clock = (*hlc ? parse_hlc(**hlc) : std::nullopt).value_or(Clock{});
  store.ms = clock.ms;
  store.counter = clock.counter;

  auto stored_device = meta_get(store, "device");
  if (!stored_device) return std::unexpected(stored_device.error());
  // A new file has no device entry; the empty optional is unequal to any id, so it takes the path
  // for a foreign file.
  if (*stored_device == hex_encode(store.device)) {
    auto seq = meta_get(store, "seq");
    if (!seq) return std::unexpected(seq.error());
    auto digest = meta_get(store, "digest");
    if (!digest) return std::unexpected(digest.error());
    store.seq = (*seq ? parse_unsigned(**seq, false, kU64Max) : std::nullopt).value_or(0);
    store.digest = (*digest ? parse_digest(**digest) : std::nullopt).value_or(Digest{});
    return true;
  }
  // The seq and digest in meta belong to another device. This device's own place, if the file has
  // one, is in its vector entry; otherwise it starts from a default entry.
  auto vector = load_vector(store);
  if (!vector) return std::unexpected(vector.error());
  const auto found = vector->find(store.device);
  const VectorEntry entry = found == vector->end() ? VectorEntry{} : found->second;
  store.seq = entry.seq;
  store.digest = entry.digest;
  return false;
}

}  // namespace detail

std::string_view StoreError::log_name() const {
  switch (kind) {
    case Kind::sqlite: return "sqlite";
    case Kind::damaged: return "damaged";
    case Kind::schema: return "schema";
  }
  // Reached only for a value outside the enum. The switch has no default, so compilers can warn
  // when a new kind is not handled.
  return "sqlite";
}

std::string StoreError::display() const {
  switch (kind) {
    case Kind::sqlite: return fmt::format("sqlite: {}", sqlite.display());
    case Kind::damaged: return fmt::format("damaged store: {}", detail);
    case Kind::schema: return fmt::format("store schema {}, this Yolt knows {}", found, kStoreSchemaVersion);
  }
  return {};
}

std::string store_error_text(const StoreError& error) { return error.display(); }

StoreResult<SyncStore> open_sync_store(const std::filesystem::path& path, const DeviceId& device) {
  // A failure here shows in the open below.
  std::error_code ignored;
  const auto absolute = std::filesystem::absolute(path, ignored);
  (void)create_folders(absolute.parent_path());

  sqlite::OpenOptions options;
  options.mode = sqlite::OpenOptions::Mode::read_write_create;
  options.uri_names = true;
  options.connection_mutex = false;
  options.extended_codes = true;
  // Waits up to five seconds for another connection's lock before reporting busy.
  options.busy_timeout = std::chrono::milliseconds(5000);
  options.statement_cache = 32;
  // An absolute name: a relative path starting with "file:" must not become
  // a URI with parameters.
  auto db = sql(sqlite::Database::open(absolute.empty() ? path : absolute, options));
  if (!db) return std::unexpected(db.error());
  // With WAL, readers can go on while one connection writes. Under NORMAL a power cut may lose the
  // latest commits but does not corrupt the database.
  if (auto wal = sql(db->execute_batch("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL")); !wal) {
    return std::unexpected(wal.error());
  }
  return load_store_state(std::move(*db), device);
}

StoreResult<SyncStore> load_store_state(sqlite::Database db, const DeviceId& device) {
  auto version = sql(db.user_version());
  if (!version) return std::unexpected(version.error());
  // Checked before any write, so a file with a newer schema is refused unchanged.
  if (*version > kStoreSchemaVersion) return std::unexpected(StoreError::schema(*version));
  if (auto created = sql(db.execute_batch(kStoreSchema)); !created) return std::unexpected(created.error());
  if (auto set = sql(db.set_user_version(kStoreSchemaVersion)); !set) return std::unexpected(set.error());

  SyncStore store{std::move(db), device};
  auto matches = detail::read_stored_state(store);
  if (!matches) return std::unexpected(matches.error());
  // The usual case: the file already belongs to this device, and no write lock is taken for the
  // state.
  if (*matches) return store;

  // Taking the file over for this device: read again under the write lock,
  // so that the state written is the one another opener left.
  auto transaction = sql(sqlite::Transaction::begin(store.db, sqlite::Begin::immediate));
  if (!transaction) return std::unexpected(transaction.error());
  // Replaces the values from the first read, which another opener may have outdated before the
  // lock was held. If that opener made the same takeover, the answer is now true and nothing is
  // written.
  matches = detail::read_stored_state(store);
  if (!matches) return std::unexpected(matches.error());
  if (!*matches) {
    // The device and its clock state go into one transaction: a new id beside the old device's seq
    // and digest would make the next open continue the wrong sequence.
    if (auto put = meta_put(store, "device", hex_encode(store.device)); !put) return std::unexpected(put.error());
    if (auto saved = save_clock_state(store); !saved) return std::unexpected(saved.error());
  }
  if (auto committed = sql(transaction->commit()); !committed) return std::unexpected(committed.error());
  return store;
}

// Stores seq and digest twice, in meta for the current device and in vector under its id. The
// vector entry is what read_stored_state finds if the file passes to another device and back. It
// takes several statements and opens no transaction, so a caller that needs them to land together
// must hold one.
StoreResult<void> save_clock_state(SyncStore& store) {
  if (auto put = meta_put(store, "hlc", fmt::format("{}.{}", store.ms, store.counter)); !put) return put;
  if (auto put = meta_put(store, "seq", fmt::format("{}", store.seq)); !put) return put;
  if (auto put = meta_put(store, "digest", hex_encode(store.digest)); !put) return put;
  auto cached = sql(store.db.cached(kVectorPut));
  if (!cached) return std::unexpected(cached.error());
  auto& s = **cached;
  if (auto bound = sql(s.bind_blob(1, store.device)); !bound) return bound;
  // SQLite integers are signed 64-bit, so the unsigned value is stored by its bits; load_vector
  // casts it back.
  if (auto bound = sql(s.bind(2, static_cast<std::int64_t>(store.seq))); !bound) return bound;
  if (auto bound = sql(s.bind_blob(3, store.digest)); !bound) return bound;
  if (auto ran = sql(s.run()); !ran) return std::unexpected(ran.error());
  return {};
}

// An error means that the query failed; an absent key is a success holding an empty optional.
StoreResult<std::optional<std::string>> meta_get(SyncStore& store, std::string_view key) {
  auto cached = statement(store, kMetaGet, key);
  if (!cached) return std::unexpected(cached.error());
  auto row = sql((*cached)->step());
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<std::string>();
  auto value = sql((*cached)->column_text(0));
  if (!value) return std::unexpected(value.error());
  return std::optional<std::string>(std::move(*value));
}

StoreResult<void> meta_put(SyncStore& store, std::string_view key, std::string_view value) {
  auto ran = run(store, kMetaPut, key, value);
  if (!ran) return std::unexpected(ran.error());
  return {};
}

StoreResult<std::map<DeviceId, VectorEntry>> load_vector(SyncStore& store) {
  auto cached = sql(store.db.cached(kVectorAll));
  if (!cached) return std::unexpected(cached.error());
  auto& s = **cached;
  std::map<DeviceId, VectorEntry> out;
  for (;;) {
    auto row = sql(s.step());
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    auto origin = sql(s.column_blob(0));
    if (!origin) return std::unexpected(origin.error());
    auto seq = sql(s.column_int(1));
    if (!seq) return std::unexpected(seq.error());
    auto digest = sql(s.column_blob(2));
    if (!digest) return std::unexpected(digest.error());
    // The sizes are checked before the copies, because the targets are fixed arrays and a longer
    // blob would write past their end. One bad entry fails the whole load.
    if (origin->size() != DeviceId{}.size()) return std::unexpected(StoreError::damaged("vector origin"));
    if (digest->size() != Digest{}.size()) return std::unexpected(StoreError::damaged("vector digest"));
    DeviceId id{};
    std::copy(origin->begin(), origin->end(), id.begin());
    VectorEntry entry{static_cast<std::uint64_t>(*seq), {}};
    std::copy(digest->begin(), digest->end(), entry.digest.begin());
    out.emplace(id, entry);
  }
  return out;
}

// Expects a statement that selects the eleven columns in table order, from kind at 0 to prev at
// 10, and is already on a row. It only collects raw values; decode_row_values does the checks.
StoreResult<SyncRow> row_from_sql(const sqlite::Statement& s) {
  RawRow raw;
  std::string* texts[] = {&raw.kind, &raw.object, &raw.field, &raw.key};
  for (int column = 0; column < 4; ++column) {
    auto text = sql(s.column_text(column));
    if (!text) return std::unexpected(text.error());
    *texts[column] = std::move(*text);
  }
  std::int64_t* integers[] = {&raw.ty, &raw.ms, &raw.counter, &raw.seq};
  // The positions skip 5, the value text, and 8, the device blob, which are read separately below.
  constexpr int kIntegerColumns[] = {4, 6, 7, 9};
  for (int i = 0; i < 4; ++i) {
    auto value = sql(s.column_int(kIntegerColumns[i]));
    if (!value) return std::unexpected(value.error());
    *integers[i] = *value;
  }
  auto value = sql(s.column_text(5));
  if (!value) return std::unexpected(value.error());
  raw.value = std::move(*value);
  auto device = sql(s.column_blob(8));
  if (!device) return std::unexpected(device.error());
  raw.device = std::move(*device);
  // The only column of a row that may be null.
  auto prev = sql(s.column_optional_text(10));
  if (!prev) return std::unexpected(prev.error());
  raw.prev = std::move(*prev);
  return decode_row_values(std::move(raw));
}

// Checks the type, the JSON, the device length and the previous stamp. Any of them being wrong
// makes the row a damaged store error instead of a partly filled row.
StoreResult<SyncRow> decode_row_values(RawRow raw) {
  const auto ty = value_type_from_number(raw.ty);
  if (!ty) return std::unexpected(StoreError::damaged(fmt::format("type {}", raw.ty)));
  auto value = json::parse_value(raw.value);
  if (!value) return std::unexpected(StoreError::damaged(value.error().message));
  if (raw.device.size() != DeviceId{}.size()) return std::unexpected(StoreError::damaged("device id"));
  SyncRow row;
  // A null prev simply leaves row.prev empty, but text that is present and does not parse counts
  // as damage.
  if (raw.prev) {
    row.prev = parse_prev_stamp(*raw.prev);
    if (!row.prev) return std::unexpected(StoreError::damaged(fmt::format("prev {}", *raw.prev)));
  }
  row.key = RowKey{std::move(raw.kind), std::move(raw.object), std::move(raw.field), std::move(raw.key)};
  row.value = std::move(*value);
  std::copy(raw.device.begin(), raw.device.end(), row.device.begin());
  row.ms = static_cast<std::uint64_t>(raw.ms);
  row.counter = static_cast<std::uint32_t>(static_cast<std::uint64_t>(raw.counter));
  row.seq = static_cast<std::uint64_t>(raw.seq);
  row.ty = *ty;
  return row;
}

// The reverse of stamp_text. In 1700.3.ab… the dots are at 4 and 6, so the counter is the one
// character from position 5, and the rest is the device in hex.
std::optional<RowStamp> parse_prev_stamp(std::string_view text) {
  const auto first = text.find('.');
  if (first == std::string_view::npos) return std::nullopt;
  const auto second = text.find('.', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  auto ms = detail::parse_unsigned(text.substr(0, first), true, kU64Max);
  auto counter = detail::parse_unsigned(text.substr(first + 1, second - first - 1), true, kU32Max);
  auto device = parse_hex32(text.substr(second + 1));
  if (!ms || !counter || !device) return std::nullopt;
  return RowStamp{*ms, static_cast<std::uint32_t>(*counter), *device};
}

// The decoded length must be exactly that of a DeviceId, so shortened or longer hex gives nothing.
std::optional<DeviceId> parse_hex32(std::string_view text) {
  auto bytes = hex_decode(text);
  if (!bytes || bytes->size() != DeviceId{}.size()) return std::nullopt;
  DeviceId id{};
  std::copy(bytes->begin(), bytes->end(), id.begin());
  return id;
}

}  // namespace yolt::sync
