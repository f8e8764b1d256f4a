#pragma once

// Sync stores for tests: a store in a temporary folder, device ids of one
// repeated byte, plain SQL beside the code under test, and the check that a
// device's rows form an unbroken digest chain.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "yolt/foundation/hex.hpp"
#include "yolt/core/sync/queries.hpp"
#include "yolt/core/sync/store.hpp"
#include "yolt/core/sync/write.hpp"
#include "yolt/platform/testing/temp_folder.hpp"

namespace yolt::sync::testing {

inline DeviceId device_of(std::uint8_t byte) {
  DeviceId id;
  id.fill(byte);
  return id;
}

inline SyncStore open_or_die(const std::filesystem::path& path, const DeviceId& device) {
  auto store = open_sync_store(path, device);
  if (!store) {
    ADD_FAILURE() << store.error().display();
    std::abort();
  }
  return std::move(*store);
}

inline void exec(SyncStore& store, const std::string& sql) {
  auto done = store.db.execute_batch(sql);
  ASSERT_TRUE(done) << sql << ": " << done.error().display();
}

inline std::string text_of(SyncStore& store, const std::string& sql) {
  auto text = store.db.query_text(sql);
  return text && *text ? **text : "<none>";
}

inline std::int64_t int_of(SyncStore& store, const std::string& sql) {
  return store.db.query_int(sql).value().value_or(-1);
}

inline RowEdit edit(std::string_view kind, std::string_view object, std::string_view field, json::Value value,
                    std::string_view key = {}) {
  return RowEdit{std::nullopt, row_key(kind, object, field, key), std::move(value), field_value_type(kind, field)};
}

// All rows of `device` in `rows`, by seq.
inline std::vector<SyncRow> rows_of_device(SyncStore& store, const DeviceId& device) {
  auto statement =
      store.db.prepare(std::string("SELECT ") + std::string(kRowColumns) + " FROM rows WHERE device = ?1 ORDER BY seq");
  EXPECT_TRUE(statement);
  EXPECT_TRUE(statement->bind_blob(1, device));
  std::vector<SyncRow> rows;
  while (statement->step().value()) rows.push_back(row_from_sql(*statement).value());
  return rows;
}

// Seq numbers 1..n without a gap or a repeat, stamps rising with them, and
// the digest chain over them equal to what the store keeps.
inline ::testing::AssertionResult chain_verifies(SyncStore& store, const std::vector<SyncRow>& rows) {
  Digest digest{};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].seq != i + 1) return ::testing::AssertionFailure() << "row " << i << " has seq " << rows[i].seq;
    if (i > 0 && !stamp_is_later(rows[i].stamp(), rows[i - 1].stamp())) {
      return ::testing::AssertionFailure() << "stamp of seq " << rows[i].seq << " is not later";
    }
    digest = encode_sync_op(digest, rows[i]);
  }
  const auto meta_seq = meta_get(store, "seq").value().value_or("");
  const auto meta_digest = meta_get(store, "digest").value().value_or("");
  const auto vector = load_vector(store).value();
  const auto line = vector.find(store.device);
  if (meta_seq != std::to_string(rows.size())) return ::testing::AssertionFailure() << "meta seq " << meta_seq;
  if (meta_digest != hex_encode(digest)) return ::testing::AssertionFailure() << "meta digest " << meta_digest;
  if (line == vector.end() || line->second != VectorEntry{rows.size(), digest}) {
    return ::testing::AssertionFailure() << "vector line differs";
  }
  if (store.seq != rows.size() || store.digest != digest) return ::testing::AssertionFailure() << "memory differs";
  return ::testing::AssertionSuccess();
}

}  // namespace yolt::sync::testing
