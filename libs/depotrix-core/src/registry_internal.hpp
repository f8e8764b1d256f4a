#pragma once

// Statement helpers of the registry code: SQLite's failures as StoreError.

#include <utility>

#include "depotrix/registry.hpp"

namespace depotrix {

template <typename T>
StoreResult<T> sql(yolt::sqlite::Result<T>&& result) {
  if (!result) return std::unexpected(sqlite_error(std::move(result.error())));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

template <typename... Args>
StoreResult<yolt::sqlite::Statement> prepare(yolt::sqlite::Database& db, std::string_view text, const Args&... args) {
  auto statement = sql(db.prepare(text));
  if (!statement) return statement;
  if (auto bound = sql(statement->bind_all(args...)); !bound) return std::unexpected(bound.error());
  return statement;
}

// Runs one statement to its end; the rows changed.
template <typename... Args>
StoreResult<std::int64_t> run(yolt::sqlite::Database& db, std::string_view text, const Args&... args) {
  auto statement = prepare(db, text, args...);
  if (!statement) return std::unexpected(statement.error());
  return sql(statement->run());
}

}  // namespace depotrix
