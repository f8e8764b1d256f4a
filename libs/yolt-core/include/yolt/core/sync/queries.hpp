#pragma once

// Content-addressed blobs beside the rows, their collection, and the read
// queries on `rows` that the record mappings and the device link use. Every
// query selecting rows reads them with `row_from_sql`; a damaged row fails
// the query.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "yolt/core/sync/store.hpp"

namespace yolt::sync {

using Bytes = std::vector<std::uint8_t>;

// The lower-case hex SHA-256 of `bytes`, the name a blob goes by.
std::string blob_hash(std::span<const std::uint8_t> bytes);

// Stores `bytes` under their hash (bytes already there stay) and gives the
// hash. Rows that name a new blob are best written with it in one batch
// (`apply_row_batch`), so that no collection runs in between.
StoreResult<std::string> put_blob(SyncStore& store, std::span<const std::uint8_t> bytes);
StoreResult<std::optional<Bytes>> get_blob(SyncStore& store, std::string_view hash);
StoreResult<bool> has_blob(SyncStore& store, std::string_view hash);
StoreResult<void> delete_blob(SyncStore& store, std::string_view hash);
// Deletes every blob no live row refers to, in one IMMEDIATE transaction
// (so outside any other); how many went.
StoreResult<std::size_t> gc_blobs(SyncStore& store);
// The hashes live rows refer to: blob rows' string values and live voice
// prints' keys.
StoreResult<std::set<std::string>> live_blob_hashes(SyncStore& store);

// Objects of a kind, once each, ascending.
StoreResult<std::vector<std::string>> list_objects(SyncStore& store, std::string_view kind);
// Ordered by field, then key.
StoreResult<std::vector<SyncRow>> rows_of_object(SyncStore& store, std::string_view kind, std::string_view object);
StoreResult<std::optional<SyncRow>> get_row(SyncStore& store, const RowKey& key);
// Whether the object's tombstone row exists, whatever its value.
StoreResult<bool> is_deleted(SyncStore& store, std::string_view kind, std::string_view object);
// The hashes of every live voice-print element, ascending.
StoreResult<std::vector<std::string>> print_hashes(SyncStore& store);
// The live print rows of every person naming `hash`.
StoreResult<std::vector<SyncRow>> rows_with_key(SyncStore& store, std::string_view hash);
// The voice-print blobs live print rows refer to and that are present.
StoreResult<std::map<std::string, Bytes>> blobs_of_field(SyncStore& store);

}  // namespace yolt::sync
