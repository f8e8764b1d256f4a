/*
 * Writes a batch of row edits in one transaction, giving each row it keeps a clock stamp, the next
 * sequence number and a place in the running digest. apply_row_batch copies the clock, sequence
 * and digest held in memory; write_batch reloads them from the file, advances them edit by edit
 * and saves them before the commit. If write_batch fails, the copy is put back, so memory does not
 * run ahead of the file. Blobs are collected after the commit, when a write may have freed one.
 */
#include "yolt/core/sync/write.hpp"

#include <cmath>
#include <limits>

#include "store_internal.hpp"
#include "yolt/foundation/hex.hpp"

namespace yolt::sync {

using detail::run;
using detail::sql;

namespace {

constexpr std::string_view kInsertRow =
    "INSERT OR REPLACE INTO rows (kind, object, field, key, ty, value, ms, counter, device, seq, prev) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)";
constexpr std::string_view kDeleteFields = "DELETE FROM rows WHERE kind = ?1 AND object = ?2 AND field != ?3";
constexpr std::string_view kDeleteQuarantined =
    "DELETE FROM quarantine WHERE kind = ?1 AND object = ?2 AND field != ?3";

// The batch's wall time in milliseconds, saturated; negative and NaN give 0.
std::uint64_t wall_milliseconds(double now) {
  const double ms = std::floor(now * 1000.0);
  // The negated test also catches NaN, for which a plain ms < 0 would be false.
  if (!(ms >= 0)) return 0;
  // This is 2 to the 64th, the first double too large for the result. Casting it would be
  // undefined, and the largest uint64 has no exact double to compare with.
  if (ms >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(ms);
}

struct State {
  std::uint64_t ms = 0;
  std::uint32_t counter = 0;
  std::uint64_t seq = 0;
  Digest digest{};
};

State state_of(const SyncStore& store) { return {store.ms, store.counter, store.seq, store.digest}; }

void restore(SyncStore& store, const State& state) {
  store.ms = state.ms;
  store.counter = state.counter;
  store.seq = state.seq;
  store.digest = state.digest;
}

// Moves the clock past its last stamp even when the wall clock stands still or runs back. From ms
// 1000 and counter 3, a wall of 1005 gives 1005 and 0, while 990 gives 1000 and 4; a full counter
// carries into ms, giving 1001 and 0.
void tick(SyncStore& store, bool usable, std::uint64_t wall) {
  if (usable && wall > store.ms) {
    store.ms = wall;
    store.counter = 0;
  } else if (store.counter < std::numeric_limits<std::uint32_t>::max()) {
    ++store.counter;
  } else {
    ++store.ms;
    store.counter = 0;
  }
}

StoreResult<void> insert_row(SyncStore& store, const SyncRow& row) {
  auto cached = sql(store.db.cached(kInsertRow));
  if (!cached) return std::unexpected(cached.error());
  auto& s = **cached;
  const std::string value = value_text(row.value);
  sqlite::Result<void> bound = s.bind(1, row.key.kind);
  if (bound) bound = s.bind(2, row.key.object);
  if (bound) bound = s.bind(3, row.key.field);
  if (bound) bound = s.bind(4, row.key.key);
  if (bound) bound = s.bind(5, static_cast<std::int64_t>(row.ty));
  if (bound) bound = s.bind(6, value);
  if (bound) bound = s.bind(7, static_cast<std::int64_t>(row.ms));
  if (bound) bound = s.bind(8, static_cast<std::int64_t>(row.counter));
  if (bound) bound = s.bind_blob(9, row.device);
  if (bound) bound = s.bind(10, static_cast<std::int64_t>(row.seq));
  if (bound) bound = row.prev ? s.bind(11, stamp_text(*row.prev)) : s.bind(11, sqlite::Null{});
  if (!bound) return std::unexpected(StoreError::of(std::move(bound.error())));
  if (auto ran = sql(s.run()); !ran) return std::unexpected(ran.error());
  return {};
}

// A tombstone removes the object's other fields, kept or quarantined.
StoreResult<void> delete_other_fields(SyncStore& store, const RowKey& key) {
  // The row with field "deleted" is spared, so a tombstone must carry that field name: under
  // another one, these deletes would take the row just inserted.
  for (auto text : {kDeleteFields, kDeleteQuarantined}) {
    if (auto ran = run(store, text, key.kind, key.object, "deleted"); !ran) return std::unexpected(ran.error());
  }
  return {};
}

// Whether writing `row` over `stored` may leave a blob without a referrer.
bool may_free_blob(const std::optional<SyncRow>& stored, const SyncRow& row) {
  if (row.ty == ValueType::tombstone) return true;
  if (!stored) return false;
  auto before = blob_reference(stored->key, stored->ty, stored->value);
  return before && before != blob_reference(row.key, row.ty, row.value);
}

StoreResult<std::vector<SyncRow>> write_batch(SyncStore& store, double now, std::vector<RowEdit> edits,
                                              std::span<const Bytes> blobs, bool& collect) {
  // Immediate takes the write lock now, so no other connection can change the stored state between
  // the read below and the commit.
  auto transaction = sql(sqlite::Transaction::begin(store.db, sqlite::Begin::immediate));
  if (!transaction) return std::unexpected(transaction.error());

  // Another connection under this device id (the engine) may have written
  // since this store last looked: continue its sequence and digest, and
  // never let the clock go back.
  const RowStamp memory{store.ms, store.counter, {}};
  auto meta_names_device = detail::read_stored_state(store);
  if (!meta_names_device) return std::unexpected(meta_names_device.error());
  // With 2000 and 1 in memory and 1500 and 7 in the file, the clock returns to 2000 and 1, but seq
  // and digest stay the file's.
  if (stamp_is_later(memory, RowStamp{store.ms, store.counter, {}})) {
    store.ms = memory.ms;
    store.counter = memory.counter;
  }

  for (const auto& bytes : blobs) {
    if (auto put = put_blob(store, bytes); !put) return std::unexpected(put.error());
  }

  const std::uint64_t wall = wall_milliseconds(now);
  // Infinity saturates in wall_milliseconds, so it is refused here; otherwise one such time would
  // push the clock to its end.
  const bool usable = std::isfinite(now) && now > 0;
  std::vector<SyncRow> written;
  written.reserve(edits.size());
  for (auto& edit : edits) {
    if (edit.ty != ValueType::tombstone) {
      auto deleted = is_deleted(store, edit.key.kind, edit.key.object);
      if (!deleted) return std::unexpected(deleted.error());
      if (*deleted) continue;
    }
    auto stored = get_row(store, edit.key);
    if (!stored) return std::unexpected(stored.error());
    // An unchanged value costs neither a tick nor a sequence number. A repeated tombstone does not
    // stop here.
    if (*stored && edit.ty != ValueType::tombstone && (*stored)->ty == edit.ty &&
        same_value((*stored)->value, edit.value)) {
      continue;
    }
    // The tick stays even when the edit is dropped below.
    tick(store, usable, wall);
    // The row takes seq + 1 while store.seq waits until the row is accepted, so a dropped edit
    // leaves no gap in the sequence. The edit's prev, key and value are moved out and must not be
    // read after this.
    SyncRow row{std::move(edit.prev),
                std::move(edit.key),
                std::move(edit.value),
                store.device,
                store.ms,
                store.counter,
                store.seq + 1,
                edit.ty};
    if (*stored && !version_precedes(**stored, row)) continue;
    if (may_free_blob(*stored, row)) collect = true;
    store.seq = row.seq;
    store.digest = encode_sync_op(store.digest, row);
    if (auto inserted = insert_row(store, row); !inserted) return std::unexpected(inserted.error());
    if (row.ty == ValueType::tombstone) {
      if (auto cleared = delete_other_fields(store, row.key); !cleared) return std::unexpected(cleared.error());
    }
    written.push_back(std::move(row));
  }

  // The state goes in with the rows, so that the next opening never reuses
  // a sequence number the file already holds.
  if (!*meta_names_device) {
    if (auto put = meta_put(store, "device", hex_encode(store.device)); !put) return std::unexpected(put.error());
  }
  // Saved even when no row was written, since the ticks of dropped edits may have moved the clock.
  if (auto saved = save_clock_state(store); !saved) return std::unexpected(saved.error());
  if (auto committed = sql(transaction->commit()); !committed) return std::unexpected(committed.error());
  return written;
}

}  // namespace

StoreResult<std::vector<SyncRow>> apply_row_batch(SyncStore& store, double now, std::vector<RowEdit> edits,
                                                  std::span<const Bytes> blobs) {
  const State start = state_of(store);
  bool collect = false;
  auto written = write_batch(store, now, std::move(edits), blobs, collect);
  if (!written) {
    restore(store, start);
    return written;
  }
  // The rows are already committed here: an error from the collection does not undo them, and the
  // advanced state is kept to match the file.
  if (collect) {
    if (auto collected = gc_blobs(store); !collected) return std::unexpected(collected.error());
  }
  return written;
}

}  // namespace yolt::sync
