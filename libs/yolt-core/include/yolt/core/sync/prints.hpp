#pragma once
// Voice prints travel as content-addressed blobs: the model name's bytes,
// then the numbers as little-endian 32-bit floats. A person's `prints` row
// is keyed by the blob hash and its value names the model, the count of
// numbers, when the print was heard and the device that heard it.
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "yolt/core/sync/queries.hpp"
#include "yolt/core/sync/row.hpp"

namespace yolt::sync {

using PrintNumbers = std::vector<float>;
// From a print's blob hash to the hex id of the device that heard it.
using HeardBy = std::function<std::string(std::string_view hash)>;

Bytes print_blob_bytes(std::string_view model, std::span<const float> print);
// {by, dims, heard_at (null when not finite), model}.
json::Value print_row_value(std::string_view model, std::uint64_t dims, double heard_at, std::string_view by);
// One set edit per print; the last gets `last_heard` and each earlier one a
// millisecond less, so ordering by heard_at gives the list order back.
std::vector<RowEdit> print_edits(std::string_view person_id, std::span<const PrintNumbers> prints, double last_heard,
                                 std::string_view model, const HeardBy& heard_by);
// The numbers of a blob read with its row value; none unless the blob starts
// with the value's model and holds exactly `dims` numbers.
std::optional<PrintNumbers> parse_print_meta(const json::Value& value, std::span<const std::uint8_t> blob);
struct PrintMeta {
  std::string model;
  double heard_at = 0;
};
std::optional<PrintMeta> print_row_meta(const json::Value& value);
// The value's `by` when it is 32 bytes of hex, else the row's own device.
DeviceId print_row_heard_by(const SyncRow& row);
// Who heard the print: a person row naming it, else the first call (by id)
// whose voices hold it; none when nothing does.
StoreResult<std::optional<DeviceId>> print_heard_by(SyncStore& store, std::string_view hash, std::string_view model);
// Deletes the blobs of prints and call voices this device did not hear
// itself; the rows stay. Gives how many blobs went.
StoreResult<std::size_t> drop_foreign_prints(SyncStore& store);
const SyncRow* voice_prints_row(std::span<const SyncRow> rows);

// A JSON number as a 64-bit float (integers to the nearest); none otherwise.
std::optional<double> number_of(const json::Value& value);
// The float as a JSON float, or null when it is not finite.
json::Value finite_or_null(double number);

}  // namespace yolt::sync
