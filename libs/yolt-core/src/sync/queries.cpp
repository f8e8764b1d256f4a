/*
 * Runs the store's SQL for rows and blobs and turns the results into typed values. Blobs are
 * stored under the SHA-256 of their content, so equal bytes share one entry, and rows refer to
 * them by that hash. Most queries follow one path: bind a cached statement, step through it with
 * each_row, and pass the first error on to the caller. gc_blobs compares the stored hashes with
 * those that rows still name and deletes the rest.
 */
#include "yolt/core/sync/queries.hpp"

#include <sodium.h>

#include <array>

#include "store_internal.hpp"
#include "yolt/foundation/hex.hpp"

namespace yolt::sync {

using detail::run;
using detail::sql;
using detail::statement;

namespace {

// The hash is derived from the bytes, so a conflict means the content is already there and can be
// ignored.
constexpr std::string_view kBlobPut = "INSERT OR IGNORE INTO blobs (hash, bytes) VALUES (?1, ?2)";
constexpr std::string_view kBlobGet = "SELECT bytes FROM blobs WHERE hash = ?1";
constexpr std::string_view kBlobHas = "SELECT 1 FROM blobs WHERE hash = ?1";
constexpr std::string_view kBlobDelete = "DELETE FROM blobs WHERE hash = ?1";
constexpr std::string_view kBlobHashes = "SELECT hash FROM blobs";

constexpr std::string_view kListObjects = "SELECT DISTINCT object FROM rows WHERE kind = ?1 ORDER BY object";
constexpr std::string_view kRowsOfObject =
    "SELECT kind, object, field, key, ty, value, ms, counter, device, seq, prev FROM rows "
    "WHERE kind = ?1 AND object = ?2 ORDER BY field, key";
constexpr std::string_view kGetRow =
    "SELECT kind, object, field, key, ty, value, ms, counter, device, seq, prev FROM rows "
    "WHERE kind = ?1 AND object = ?2 AND field = ?3 AND key = ?4";
// Tests only whether the row exists; its value is not looked at.
constexpr std::string_view kIsDeleted =
    "SELECT 1 FROM rows WHERE kind = ?1 AND object = ?2 AND field = ?3 AND key = ''";
// Values are stored as JSON text, so comparing with 'null' leaves out removed prints. DISTINCT is
// needed because several people can hold the same print.
constexpr std::string_view kPrintHashes =
    "SELECT DISTINCT key FROM rows WHERE field = ?1 AND kind = ?2 AND value != 'null' ORDER BY key";
constexpr std::string_view kRowsWithKey =
    "SELECT kind, object, field, key, ty, value, ms, counter, device, seq, prev FROM rows "
    "WHERE field = ?1 AND key = ?2 AND kind = ?3 AND value != 'null'";
// The inner join drops prints whose blob is not stored, so a missing hash in the result means
// there is no blob to decode.
constexpr std::string_view kBlobsOfField =
    "SELECT DISTINCT b.hash, b.bytes FROM rows r JOIN blobs b ON b.hash = r.key\n"
    "             WHERE r.kind = ?1 AND r.field = ?2 AND r.value != 'null'";
constexpr std::string_view kBlobRows =
    "SELECT kind, object, field, key, ty, value, ms, counter, device, seq, prev FROM rows WHERE ty = ?1";

// Every result row of a bound statement through `read`.
template <typename Read>
StoreResult<void> each_row(sqlite::CachedStatement& cached, Read&& read) {
  // Ends at the first step without a row, or at once when the step or `read` fails.
  for (;;) {
    auto row = sql(cached->step());
    if (!row) return std::unexpected(row.error());
    if (!*row) return {};
    if (auto done = read(*cached); !done) return done;
  }
}

// Takes the statement by value, so it is released when this returns and not held by the caller.
StoreResult<std::vector<std::string>> texts_of(sqlite::CachedStatement cached) {
  std::vector<std::string> out;
  auto done = each_row(cached, [&](sqlite::Statement& s) -> StoreResult<void> {
    auto text = sql(s.column_text(0));
    if (!text) return std::unexpected(text.error());
    out.push_back(std::move(*text));
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return out;
}

// One step is enough, since only the presence of a row matters.
StoreResult<bool> any_row(sqlite::CachedStatement cached) { return sql(cached->step()); }

}  // namespace

namespace detail {

// One unreadable row fails the whole call; no partial list is returned.
StoreResult<std::vector<SyncRow>> rows_of(sqlite::CachedStatement cached) {
  std::vector<SyncRow> out;
  auto done = each_row(cached, [&](sqlite::Statement& s) -> StoreResult<void> {
    auto row = row_from_sql(s);
    if (!row) return std::unexpected(row.error());
    out.push_back(std::move(*row));
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return out;
}

}  // namespace detail

using detail::rows_of;

// Gives 64 hex characters for the 32-byte digest. This text is the key in the blobs table and in
// print rows, so changing its form would cut stored rows off from their blobs.
std::string blob_hash(std::span<const std::uint8_t> bytes) {
  std::array<std::uint8_t, crypto_hash_sha256_BYTES> hash{};
  crypto_hash_sha256(hash.data(), bytes.data(), bytes.size());
  return hex_encode(hash);
}

StoreResult<std::string> put_blob(SyncStore& store, std::span<const std::uint8_t> bytes) {
  std::string hash = blob_hash(bytes);
  // Parameter 2 starts as null only to fill its place and is bound to the real bytes next, before
  // the statement runs.
  auto cached = statement(store, kBlobPut, hash, sqlite::Null{});
  if (!cached) return std::unexpected(cached.error());
  if (auto bound = sql((*cached)->bind_blob(2, bytes)); !bound) return std::unexpected(bound.error());
  if (auto ran = sql((*cached)->run()); !ran) return std::unexpected(ran.error());
  // The hash comes back whether the blob was added or already there, so storing the same bytes
  // twice is harmless.
  return hash;
}

// Tells three outcomes apart: an error, a successful empty optional for an unknown hash, and the
// bytes.
StoreResult<std::optional<Bytes>> get_blob(SyncStore& store, std::string_view hash) {
  auto cached = statement(store, kBlobGet, hash);
  if (!cached) return std::unexpected(cached.error());
  auto row = sql((*cached)->step());
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<Bytes>();
  auto bytes = sql((*cached)->column_blob(0));
  if (!bytes) return std::unexpected(bytes.error());
  return std::optional<Bytes>(std::move(*bytes));
}

StoreResult<bool> has_blob(SyncStore& store, std::string_view hash) {
  auto cached = statement(store, kBlobHas, hash);
  if (!cached) return std::unexpected(cached.error());
  return any_row(std::move(*cached));
}

// Deleting an unknown hash succeeds too, as the SQL then simply matches nothing.
StoreResult<void> delete_blob(SyncStore& store, std::string_view hash) {
  auto ran = run(store, kBlobDelete, hash);
  if (!ran) return std::unexpected(ran.error());
  return {};
}

// Collects hashes from two sources. Rows of blob type name their blob through blob_reference,
// while print rows have the set type and carry the hash as their key, so the first query misses
// them. Leaving out either source would make gc_blobs delete blobs still in use.
StoreResult<std::set<std::string>> live_blob_hashes(SyncStore& store) {
  auto cached = statement(store, kBlobRows, static_cast<std::int64_t>(ValueType::blob));
  if (!cached) return std::unexpected(cached.error());
  auto blob_rows = rows_of(std::move(*cached));
  if (!blob_rows) return std::unexpected(blob_rows.error());
  std::set<std::string> live;
  for (const auto& row : *blob_rows) {
    if (auto hash = blob_reference(row.key, row.ty, row.value)) live.insert(std::move(*hash));
  }
  auto prints = print_hashes(store);
  if (!prints) return std::unexpected(prints.error());
  live.insert(prints->begin(), prints->end());
  return live;
}

// Returns the number of blobs deleted. The commit comes after the last delete, and an error on the
// way returns without reaching it.
StoreResult<std::size_t> gc_blobs(SyncStore& store) {
  // Under the write lock from the start: a batch of another connection
  // cannot name a blob between the reading of live hashes and the deletes.
  auto transaction = sql(sqlite::Transaction::begin(store.db, sqlite::Begin::immediate));
  if (!transaction) return std::unexpected(transaction.error());
  auto live = live_blob_hashes(store);
  if (!live) return std::unexpected(live.error());
  auto cached = sql(store.db.cached(kBlobHashes));
  if (!cached) return std::unexpected(cached.error());
  // The hashes are read into a list before the first delete, so the table is not being scanned
  // while entries leave it.
  auto stored = texts_of(std::move(*cached));
  if (!stored) return std::unexpected(stored.error());
  std::size_t deleted = 0;
  for (const auto& hash : *stored) {
    if (live->contains(hash)) continue;
    if (auto gone = delete_blob(store, hash); !gone) return std::unexpected(gone.error());
    ++deleted;
  }
  if (auto committed = sql(transaction->commit()); !committed) return std::unexpected(committed.error());
  return deleted;
}

StoreResult<std::vector<std::string>> list_objects(SyncStore& store, std::string_view kind) {
  auto cached = statement(store, kListObjects, kind);
  if (!cached) return std::unexpected(cached.error());
  return texts_of(std::move(*cached));
}

StoreResult<std::vector<SyncRow>> rows_of_object(SyncStore& store, std::string_view kind, std::string_view object) {
  auto cached = statement(store, kRowsOfObject, kind, object);
  if (!cached) return std::unexpected(cached.error());
  return rows_of(std::move(*cached));
}

// A row whose value is null still counts as found; the empty optional means that there is no row
// under this key.
StoreResult<std::optional<SyncRow>> get_row(SyncStore& store, const RowKey& key) {
  auto cached = statement(store, kGetRow, key.kind, key.object, key.field, key.key);
  if (!cached) return std::unexpected(cached.error());
  auto found = sql((*cached)->step());
  if (!found) return std::unexpected(found.error());
  if (!*found) return std::optional<SyncRow>();
  auto row = row_from_sql(**cached);
  if (!row) return std::unexpected(row.error());
  return std::optional<SyncRow>(std::move(*row));
}

// Looks for a "deleted" row with an empty key, the kind person_delete_edits creates.
StoreResult<bool> is_deleted(SyncStore& store, std::string_view kind, std::string_view object) {
  auto cached = statement(store, kIsDeleted, kind, object, "deleted");
  if (!cached) return std::unexpected(cached.error());
  return any_row(std::move(*cached));
}

// Sorted and without duplicates, because the query itself orders and filters the keys.
StoreResult<std::vector<std::string>> print_hashes(SyncStore& store) {
  auto cached = statement(store, kPrintHashes, "prints", "person");
  if (!cached) return std::unexpected(cached.error());
  return texts_of(std::move(*cached));
}

// Returns several rows when more than one person holds the print, and skips those with a null
// value.
StoreResult<std::vector<SyncRow>> rows_with_key(SyncStore& store, std::string_view hash) {
  auto cached = statement(store, kRowsWithKey, "prints", hash, "person");
  if (!cached) return std::unexpected(cached.error());
  return rows_of(std::move(*cached));
}

// Loads all stored print blobs into memory at once, keyed by hash, which spares
// build_people_from_rows a query per print.
StoreResult<std::map<std::string, Bytes>> blobs_of_field(SyncStore& store) {
  auto cached = statement(store, kBlobsOfField, "person", "prints");
  if (!cached) return std::unexpected(cached.error());
  std::map<std::string, Bytes> out;
  auto done = each_row(*cached, [&](sqlite::Statement& s) -> StoreResult<void> {
    auto hash = sql(s.column_text(0));
    if (!hash) return std::unexpected(hash.error());
    auto bytes = sql(s.column_blob(1));
    if (!bytes) return std::unexpected(bytes.error());
    out.emplace(std::move(*hash), std::move(*bytes));
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return out;
}

}  // namespace yolt::sync
