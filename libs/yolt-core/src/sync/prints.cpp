/*
 * Converts voice prints between float vectors, blob bytes and row values, and works out which
 * device heard a print. A blob is the model name followed by four bytes per number, and its hash
 * is the key of the print's row, so the writing and reading functions must keep the same layout.
 * Prints are found in two places, person rows and the voice blobs of meetings, and both
 * print_heard_by and drop_foreign_prints go through the two.
 */
#include "yolt/core/sync/prints.hpp"

#include <bit>
#include <cmath>
#include <cstring>

#include "store_internal.hpp"
#include "yolt/foundation/hex.hpp"
#include "yolt/core/record/voice.hpp"

namespace yolt::sync {
namespace {

using detail::rows_of;
using detail::sql;
using detail::statement;

constexpr std::string_view kCallVoiceRows =
    "SELECT kind, object, field, key, ty, value, ms, counter, device, seq, prev FROM rows "
    "WHERE field = ?1 AND kind = ?2 AND value != 'null' ORDER BY object";

StoreResult<std::vector<SyncRow>> call_voice_rows(SyncStore& store) {
  auto cached = statement(store, kCallVoiceRows, "voice_prints", "meeting");
  if (!cached) return std::unexpected(cached.error());
  return rows_of(std::move(*cached));
}

}  // namespace

// Unsigned values are tested first so that those above the signed 64-bit range are not read as
// signed. Integers beyond 2^53 may be rounded.
std::optional<double> number_of(const json::Value& value) {
  if (value.is_number_unsigned()) return static_cast<double>(value.get<std::uint64_t>());
  if (value.is_number_integer()) return static_cast<double>(value.get<std::int64_t>());
  if (value.is_number_float()) return value.get<double>();
  return std::nullopt;
}

// JSON can hold neither infinity nor NaN, so they become null, which number_of reads as no number.
json::Value finite_or_null(double number) { return std::isfinite(number) ? json::Value(number) : json::Value(); }

Bytes print_blob_bytes(std::string_view model, std::span<const float> print) {
  Bytes out(model.begin(), model.end());
  out.reserve(model.size() + 4 * print.size());
  for (float number : print) {
    auto bits = std::bit_cast<std::uint32_t>(number);
    // Shifting writes the lowest byte first on every machine, so equal prints hash alike
    // everywhere: 1.0f gives 00 00 80 3F.
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(bits >> shift));
  }
  return out;
}

json::Value print_row_value(std::string_view model, std::uint64_t dims, double heard_at, std::string_view by) {
  json::Value value = json::Value::object();
  value["by"] = std::string(by);
  value["dims"] = dims;
  value["heard_at"] = finite_or_null(heard_at);
  value["model"] = std::string(model);
  return value;
}

std::vector<RowEdit> print_edits(std::string_view person_id, std::span<const PrintNumbers> prints, double last_heard,
                                 std::string_view model, const HeardBy& heard_by) {
  std::vector<RowEdit> edits;
  const auto n = prints.size();
  for (std::size_t i = 0; i < n; ++i) {
    std::string hash = blob_hash(print_blob_bytes(model, prints[i]));
    std::string by = heard_by(hash);
    // Spaces the prints a thousandth apart and ends at last_heard, so sorting by time restores
    // their order. Three prints with last_heard 50 get 49.998, 49.999 and 50.
    double heard_at = static_cast<double>(n - 1 - i) * (-0.001) + last_heard;
    edits.push_back(RowEdit{std::nullopt, row_key("person", person_id, "prints", hash),
                            print_row_value(model, prints[i].size(), heard_at, by), ValueType::set});
  }
  return edits;
}

// Decodes a blob only if it fits its row: it must begin with the row's model name, and the rest
// must hold exactly the stated number of floats.
std::optional<PrintNumbers> parse_print_meta(const json::Value& value, std::span<const std::uint8_t> blob) {
  if (!value.is_object()) return std::nullopt;
  auto model = value.find("model");
  if (model == value.end() || !model->is_string()) return std::nullopt;
  const auto& name = model->get_ref<const std::string&>();
  if (blob.size() < name.size() || std::memcmp(blob.data(), name.data(), name.size()) != 0) return std::nullopt;
  auto dims = value.find("dims");
  if (dims == value.end() || !dims->is_number_integer()) return std::nullopt;
  // A negative count has to be refused before the unsigned read below, where it would turn into a
  // huge number.
  if (!dims->is_number_unsigned() && dims->get<std::int64_t>() < 0) return std::nullopt;
  auto count = dims->get<std::uint64_t>();
  auto rest = blob.subspan(name.size());
  // The division comes first so that 4 * count cannot overflow. With 10 bytes left, a count of 2
  // passes it but fails the exact test, as 8 is not 10.
  if (count > rest.size() / 4 || rest.size() != 4 * count) return std::nullopt;
  PrintNumbers out(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t bits = 0;
    // Takes the bytes from highest to lowest, undoing the order written by print_blob_bytes.
    for (int b = 3; b >= 0; --b) bits = (bits << 8) | rest[4 * i + static_cast<std::size_t>(b)];
    out[i] = std::bit_cast<float>(bits);
  }
  return out;
}

std::optional<PrintMeta> print_row_meta(const json::Value& value) {
  if (!value.is_object()) return std::nullopt;
  auto model = value.find("model");
  auto heard_at = value.find("heard_at");
  if (model == value.end() || !model->is_string() || heard_at == value.end()) return std::nullopt;
  auto number = number_of(*heard_at);
  if (!number) return std::nullopt;
  return PrintMeta{model->get<std::string>(), *number};
}

// "by" counts only if it is hex for exactly 32 bytes; otherwise the device that wrote the row is
// taken.
DeviceId print_row_heard_by(const SyncRow& row) {
  if (row.value.is_object()) {
    auto by = row.value.find("by");
    if (by != row.value.end() && by->is_string()) {
      auto bytes = hex_decode(by->get_ref<const std::string&>());
      if (bytes && bytes->size() == 32) {
        DeviceId id;
        std::copy(bytes->begin(), bytes->end(), id.begin());
        return id;
      }
    }
  }
  return row.device;
}

StoreResult<std::optional<DeviceId>> print_heard_by(SyncStore& store, std::string_view hash, std::string_view model) {
  auto rows = rows_with_key(store, hash);
  if (!rows) return std::unexpected(rows.error());
  // A person row answers at once, and meetings are searched only when no such row exists.
  if (!rows->empty()) return print_row_heard_by(rows->front());
  auto calls = call_voice_rows(store);
  if (!calls) return std::unexpected(calls.error());
  for (const auto& row : *calls) {
    if (!row.value.is_string()) continue;
    auto blob = get_blob(store, row.value.get_ref<const std::string&>());
    // A blob that is absent or cannot be read is passed over and the search goes on.
    if (!blob || !*blob) continue;
    const auto& bytes = **blob;
    auto voices = read_meeting_voices(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!voices) continue;
    for (const auto& [label, print] : *voices) {
      // A meeting blob holds several voices, so each print's hash is computed anew. The model is
      // part of the hashed bytes, so only a print under the given model can match.
      if (blob_hash(print_blob_bytes(model, print)) == hash) return row.device;
    }
  }
  return std::nullopt;
}

// Deletes the blobs of prints this device did not hear and returns how many went; the rows
// themselves stay. The hashes are all gathered before the first delete, and deletes made before a
// later failure are not undone here.
StoreResult<std::size_t> drop_foreign_prints(SyncStore& store) {
  auto hashes = print_hashes(store);
  if (!hashes) return std::unexpected(hashes.error());
  std::vector<std::string> foreign;
  for (const auto& hash : *hashes) {
    auto rows = rows_with_key(store, hash);
    if (!rows) return std::unexpected(rows.error());
    bool heard_here = false;
    // One row naming this device is enough to keep the blob, even if other people's rows with the
    // same hash name another.
    for (const auto& row : *rows) heard_here = heard_here || print_row_heard_by(row) == store.device;
    if (!heard_here) foreign.push_back(hash);
  }
  auto calls = call_voice_rows(store);
  if (!calls) return std::unexpected(calls.error());
  for (const auto& row : *calls) {
    if (row.device != store.device && row.value.is_string()) foreign.push_back(row.value.get<std::string>());
  }
  std::size_t dropped = 0;
  for (const auto& hash : foreign) {
    auto present = has_blob(store, hash);
    if (!present) return std::unexpected(present.error());
    // A hash can be listed twice, or its blob may not be stored, so only blobs really present are
    // counted.
    if (!*present) continue;
    if (auto gone = delete_blob(store, hash); !gone) return std::unexpected(gone.error());
    ++dropped;
  }
  return dropped;
}

// The returned pointer refers into `rows` and is valid only as long as they are.
const SyncRow* voice_prints_row(std::span<const SyncRow> rows) {
  for (const auto& row : rows) {
    if (row.key.field == "voice_prints" && !row.value.is_null()) return &row;
  }
  return nullptr;
}

}  // namespace yolt::sync
