#pragma once

// Statement helpers of the sync store: SQLite's failures as StoreError,
// statements from the connection's cache.

#include <utility>

#include "yolt/core/sync/store.hpp"

namespace yolt::sync::detail {

template <typename T>
StoreResult<T> sql(sqlite::Result<T>&& result) {
  if (!result) return std::unexpected(StoreError::of(std::move(result.error())));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

// A cached statement with its parameters bound.
template <typename... Args>
StoreResult<sqlite::CachedStatement> statement(SyncStore& store, std::string_view text, const Args&... args) {
  auto cached = sql(store.db.cached(text));
  if (!cached) return cached;
  if (auto bound = sql((*cached)->bind_all(args...)); !bound) return std::unexpected(bound.error());
  return cached;
}

// Runs one cached statement to its end; the rows changed.
template <typename... Args>
StoreResult<std::int64_t> run(SyncStore& store, std::string_view text, const Args&... args) {
  auto cached = statement(store, text, args...);
  if (!cached) return std::unexpected(cached.error());
  return sql((*cached)->run());
}

// Every row a cached statement selects, read with `row_from_sql`; a damaged
// row fails the whole read.
StoreResult<std::vector<SyncRow>> rows_of(sqlite::CachedStatement cached);

inline std::span<const std::uint8_t> bytes_of(const DeviceId& id) { return id; }

// The clock, seq and digest the file holds for `store.device`, read into the
// store; `device_matches` says whether `meta` names this device.
StoreResult<bool> read_stored_state(SyncStore& store);

// Decimal, optionally after one "+".
std::optional<std::uint64_t> parse_unsigned(std::string_view text, bool plus_allowed, std::uint64_t max);

}  // namespace yolt::sync::detail
