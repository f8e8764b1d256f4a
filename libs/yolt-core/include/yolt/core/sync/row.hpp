#pragma once

// The frame every synced fact is written into: the address of a row, its
// typed JSON value and version stamp, the order of two versions of a row and
// the canonical text of one operation with the running digest built from it.

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "yolt/foundation/json.hpp"

namespace yolt::sync {

using DeviceId = std::array<std::uint8_t, 32>;
using Digest = std::array<std::uint8_t, 16>;

// Which version of a row is newer: hybrid-clock milliseconds, the counter
// within them, then the writing device's bytes.
struct RowStamp {
  std::uint64_t ms = 0;
  std::uint32_t counter = 0;
  DeviceId device{};
  friend bool operator==(const RowStamp&, const RowStamp&) = default;
};

// "ms.counter.<64 hex digits>".
std::string stamp_text(const RowStamp& stamp);
// True when `b` is later than `a`; the one comparison of stamps.
bool stamp_is_later(const RowStamp& b, const RowStamp& a);

// The IEEE 754 total order of 64-bit floats (-NaN < -inf < ... < -0 < +0 <
// ... < +inf < NaN): every comparison of synced floats goes through it.
std::strong_ordering total_order(double a, double b);

// The stored `ty`: the numbers travel in the database, the names in the
// operation text.
enum class ValueType : std::uint8_t { register_ = 0, max = 1, set = 2, blob = 3, tombstone = 4 };

std::string_view value_type_name(ValueType type);
std::optional<ValueType> value_type_from_number(std::int64_t number);

// kind, object, field, key; key is empty for a single-valued field.
struct RowKey {
  std::string kind;
  std::string object;
  std::string field;
  std::string key;
  friend bool operator==(const RowKey&, const RowKey&) = default;
  friend auto operator<=>(const RowKey&, const RowKey&) = default;
};

RowKey row_key(std::string_view kind, std::string_view object, std::string_view field, std::string_view key = {});

// One change a record builder hands to the write path.
struct RowEdit {
  std::optional<RowStamp> prev;  // the version it replaces; the builders leave it empty
  RowKey key;
  json::Value value;
  ValueType ty = ValueType::register_;
};

// One row as stored.
struct SyncRow {
  std::optional<RowStamp> prev;
  RowKey key;
  json::Value value;
  DeviceId device{};
  std::uint64_t ms = 0;
  std::uint32_t counter = 0;
  std::uint64_t seq = 0;
  ValueType ty = ValueType::register_;

  RowStamp stamp() const { return {ms, counter, device}; }
};

// The type the row schema gives a field of a kind.
ValueType field_value_type(std::string_view kind, std::string_view field);

// True when version `b` supersedes the stored version `a` of the same row.
bool version_precedes(const SyncRow& a, const SyncRow& b);

// Same JSON value: objects with the same keys and same values, arrays
// element by element, integers by value, floats by the total order; an
// integer never equals a float (5 and 5.0 differ).
bool same_value(const json::Value& a, const json::Value& b);

// The compact text of a row value and of the operation text: keys in byte
// order, no white space, float exponents without "+" (1e16).
void write_value_text(const json::Value& value, std::string& out);
std::string value_text(const json::Value& value);

// The canonical text of writing `row` and the running digest after it: the
// first 16 bytes of SHA-256 over the previous digest and that text.
std::string sync_op_text(const SyncRow& row);
Digest encode_sync_op(const Digest& previous, const SyncRow& row);

// Which blob a row refers to: a blob row's hash text, or a live voice-print
// element's key.
std::optional<std::string> blob_reference(const RowKey& key, ValueType ty, const json::Value& value);

}  // namespace yolt::sync
