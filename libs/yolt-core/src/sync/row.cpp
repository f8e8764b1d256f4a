/*
 * Defines how versions of a row are ordered, compared and turned into text. version_precedes
 * decides which of two versions gives way, using the stamps, the value types and, for max values,
 * a total order of floats. sync_op_text writes a row in a fixed form, and encode_sync_op hashes
 * that text onto the previous digest, so each digest depends on the ones before it. Any change to
 * that text therefore changes the digests that follow.
 */
#include "yolt/core/sync/row.hpp"

#include <sodium.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "yolt/foundation/hex.hpp"
#include "yolt/foundation/json_write.hpp"

namespace yolt::sync {
namespace {

// Indexed by the number of the ValueType, so the order must match the enum. These names also go
// into the hashed text.
constexpr std::string_view kTypeNames[] = {"register", "max", "set", "blob", "tombstone"};

// Maps a double to an integer that sorts the same way. As raw bits -1.0 is 0xBFF0… and lies below
// -2.0 at 0xC000…; after the flip they are 0xC00F… and 0xBFFF…, so -2.0 comes first. -0.0 becomes
// -1, just below +0.0 at 0.
std::int64_t total_order_key(double x) {
  auto bits = std::bit_cast<std::int64_t>(x);
  // Negative floats order backwards by their bits: flip all but the sign.
  if (bits < 0) bits ^= std::numeric_limits<std::int64_t>::max();
  return bits;
}

// The number of a max version; anything that is not a number is below all.
double max_number(const json::Value& value) {
  // Unsigned is tested first because is_number_integer is true for unsigned values too, and
  // reading a large one as signed would turn it negative.
  if (value.is_number_unsigned()) return static_cast<double>(value.get<std::uint64_t>());
  if (value.is_number_integer()) return static_cast<double>(value.get<std::int64_t>());
  if (value.is_number_float()) return value.get<double>();
  return -std::numeric_limits<double>::infinity();
}

// The signs are compared before the values: read as unsigned, a signed -1 would equal
// 18446744073709551615.
bool same_integer(const json::Value& a, const json::Value& b) {
  const bool a_negative = !a.is_number_unsigned() && a.get<std::int64_t>() < 0;
  const bool b_negative = !b.is_number_unsigned() && b.get<std::int64_t>() < 0;
  if (a_negative != b_negative) return false;
  if (a_negative) return a.get<std::int64_t>() == b.get<std::int64_t>();
  return a.get<std::uint64_t>() == b.get<std::uint64_t>();
}

}  // namespace

// Gives ms.counter.device, for example 1700.3. followed by the device in hex; parse_prev_stamp
// reads the same form.
std::string stamp_text(const RowStamp& stamp) {
  std::string out = std::to_string(stamp.ms);
  out.push_back('.');
  out += std::to_string(stamp.counter);
  out.push_back('.');
  out += hex_encode(stamp.device);
  return out;
}

// True if b is later than a. The device breaks a tie of ms and counter, so two different stamps
// are never left unordered.
bool stamp_is_later(const RowStamp& b, const RowStamp& a) {
  if (b.ms != a.ms) return b.ms > a.ms;
  if (b.counter != a.counter) return b.counter > a.counter;
  // std::array of uint8_t compares as unsigned bytes, first difference first.
  return b.device > a.device;
}

std::strong_ordering total_order(double a, double b) { return total_order_key(a) <=> total_order_key(b); }

std::string_view value_type_name(ValueType type) { return kTypeNames[static_cast<std::size_t>(type)]; }

std::optional<ValueType> value_type_from_number(std::int64_t number) {
  // The bounds match kTypeNames, so a number accepted here is a valid index in value_type_name.
  if (number < 0 || number > 4) return std::nullopt;
  return static_cast<ValueType>(number);
}

RowKey row_key(std::string_view kind, std::string_view object, std::string_view field, std::string_view key) {
  return RowKey{std::string(kind), std::string(object), std::string(field), std::string(key)};
}

ValueType field_value_type(std::string_view kind, std::string_view field) {
  // Tested before the kind, so a deletion is a tombstone for any object. Fields not named below
  // are plain registers.
  if (field == "deleted") return ValueType::tombstone;
  if (kind == "person") {
    if (field == "links" || field == "prints") return ValueType::set;
    if (field == "lastHeard") return ValueType::max;
    return ValueType::register_;
  }
  if (kind == "meeting") {
    if (field == "take" || field == "voice_prints") return ValueType::blob;
    if (field == "notes/versions" || field == "notes/conflicts") return ValueType::set;
    return ValueType::register_;
  }
  if (kind == "library") {
    if (field == "dictionary" || field == "forgotten" || field == "same_as") return ValueType::set;
  }
  return ValueType::register_;
}

// True if b replaces a. Two versions with the same stamp do not replace each other.
bool version_precedes(const SyncRow& a, const SyncRow& b) {
  const RowStamp sa = a.stamp();
  const RowStamp sb = b.stamp();
  if (sa == sb) return false;
  const bool a_tomb = a.ty == ValueType::tombstone;
  const bool b_tomb = b.ty == ValueType::tombstone;
  if (a_tomb && !b_tomb) return false;  // nothing replaces a deletion but a newer deletion
  if (!a_tomb && b_tomb) return true;
  if (a.ty == ValueType::max && b.ty == ValueType::max) {
    // The larger number wins whatever the stamps say: if a holds 5 with a later stamp and b holds
    // 7, b still replaces a. Equal numbers fall through to the stamps.
    const auto order = total_order(max_number(b.value), max_number(a.value));
    if (order != 0) return order > 0;
  }
  return stamp_is_later(sb, sa);
}

bool same_value(const json::Value& a, const json::Value& b) {
  const bool a_int = a.is_number_integer();  // signed or unsigned
  const bool b_int = b.is_number_integer();
  // An integer never equals a float here, so 1 and 1.0 differ, while a signed and an unsigned 1
  // are the same.
  if (a_int || b_int) return a_int && b_int && same_integer(a, b);
  if (a.is_number_float() || b.is_number_float()) {
    // The total order separates 0.0 from -0.0 and lets a NaN equal itself when the bits match,
    // which == would not do.
    return a.is_number_float() && b.is_number_float() && total_order(a.get<double>(), b.get<double>()) == 0;
  }
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), same_value);
  }
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    // Walks both objects in step, so the pairs must come in the same order from each.
    for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
      if (ia.key() != ib.key() || !same_value(ia.value(), ib.value())) return false;
    }
    return true;
  }
  return a == b;
}

void write_value_text(const json::Value& value, std::string& out) {
  json::write_compact(value, out, json::ExponentSign::negative_only);
}

std::string value_text(const json::Value& value) {
  std::string out;
  write_value_text(value, out);
  return out;
}

std::string sync_op_text(const SyncRow& row) {
  std::string out;
  out.reserve(192 + row.key.object.size() + row.key.key.size());
  out += "[{\"kind\":";
  json::write_compact_string(row.key.kind, out);
  out += ",\"object\":";
  json::write_compact_string(row.key.object, out);
  out += ",\"field\":";
  json::write_compact_string(row.key.field, out);
  // An empty key is left out altogether instead of being written as an empty string.
  if (!row.key.key.empty()) {
    out += ",\"key\":";
    json::write_compact_string(row.key.key, out);
  }
  out += "},\"";
  out += value_type_name(row.ty);
  out += "\",";
  write_value_text(row.value, out);
  out += ",{\"ms\":";
  json::write_integer(row.ms, out);
  out += ",\"counter\":";
  json::write_integer(static_cast<std::uint64_t>(row.counter), out);
  out += ",\"device\":\"";
  out += hex_encode(row.device);
  out += "\"},";
  json::write_integer(row.seq, out);
  out.push_back(']');
  return out;
}

// Hashes the raw bytes of the previous digest, then the text. The result is the start of the
// SHA-256 hash, cut to the size of Digest, which may not exceed the hash's 32 bytes.
Digest encode_sync_op(const Digest& previous, const SyncRow& row) {
  const std::string text = sync_op_text(row);
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  crypto_hash_sha256_update(&state, previous.data(), previous.size());
  crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  std::array<unsigned char, crypto_hash_sha256_BYTES> hash{};
  crypto_hash_sha256_final(&state, hash.data());
  Digest next{};
  std::copy_n(hash.begin(), next.size(), next.begin());
  return next;
}

std::optional<std::string> blob_reference(const RowKey& key, ValueType ty, const json::Value& value) {
  if (ty == ValueType::blob && value.is_string()) return value.get<std::string>();
  // As the collection's query finds prints: by kind and field, whatever the type.
  if (key.kind == "person" && key.field == "prints" && !value.is_null()) return key.key;
  return std::nullopt;
}

}  // namespace yolt::sync
