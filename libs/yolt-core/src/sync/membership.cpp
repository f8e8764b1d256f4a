/*
 * Keeps a library's membership in rows: which devices belong, and the epoch keys shared among
 * them. library_state_from_rows rebuilds the picture for one device, opening the epoch keys sealed
 * to it. new_epoch starts from that picture, draws a fresh key and seals a copy to the devices it
 * lists. create_library and remove_device both end in new_epoch, so the library id and the device
 * rows must be written before it runs.
 */
#include "yolt/core/sync/membership.hpp"

#include <cstring>

#include "sync/identity_internal.hpp"
#include "yolt/core/library/activity_log.hpp"
#include "yolt/core/constants.hpp"
#include "yolt/foundation/hex.hpp"
#include "yolt/core/sync/queries.hpp"
#include "yolt/core/sync/write.hpp"
#include "yolt/platform/system.hpp"

namespace yolt::sync {
namespace {

constexpr std::string_view kDevice = "device";
constexpr std::string_view kEpoch = "epoch";

std::optional<Key32> key_of_hex(const json::Value& value) {
  if (!value.is_string()) return std::nullopt;
  return parse_hex32(value.get_ref<const std::string&>());
}

std::string string_or_empty(const json::Value* value) {
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

// A non-negative JSON integer (5, not 5.0 or "5").
std::optional<std::uint64_t> natural_of(const json::Value& value) {
  // The unsigned case comes first because values above the signed 64-bit maximum would not survive
  // the signed read below.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  return std::nullopt;
}

// Missing, negative and non-integer values become 0. Larger numbers keep their low 32 bits, so
// 4294967301 reads as 5.
std::uint32_t low32_or_zero(const json::Value* value) {
  if (!value) return 0;
  return static_cast<std::uint32_t>(natural_of(*value).value_or(0));
}

// Borrows the text without copying, so callers keep the string in a named variable while the span
// is in use.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

RowEdit register_edit(std::string_view kind, std::string_view object, std::string_view field, json::Value value) {
  return RowEdit{std::nullopt, row_key(kind, object, field), std::move(value), ValueType::register_};
}

// Sorts device objects into removed and current ones. Objects whose name is not a 32-byte hex id
// are ignored; a store error ends the read.
StoreResult<void> read_devices(SyncStore& store, LibraryState& state) {
  auto objects = list_objects(store, kDevice);
  if (!objects) return std::unexpected(objects.error());
  for (const auto& object : *objects) {
    const auto id = parse_hex32(object);
    if (!id) continue;
    auto deleted = is_deleted(store, kDevice, object);
    if (!deleted) return std::unexpected(deleted.error());
    if (*deleted) {
      state.removed.insert(*id);
      continue;
    }
    auto rows = rows_of_object(store, kDevice, object);
    if (!rows) return std::unexpected(rows.error());
    // Points into rows, which must stay unchanged while the map is used. If a field occurs twice,
    // the first row wins.
    std::map<std::string, const json::Value*, std::less<>> fields;
    for (const auto& row : *rows) fields.emplace(row.key.field, &row.value);
    auto field = [&](std::string_view name) -> const json::Value* {
      const auto found = fields.find(name);
      return found == fields.end() ? nullptr : found->second;
    };
    const json::Value* noise_value = field("noise");
    const auto noise = noise_value ? key_of_hex(*noise_value) : std::nullopt;
    // Without a readable noise key there is nothing to seal an epoch to, so the device is left out
    // of the state.
    if (!noise) continue;
    DeviceRecord record;
    record.device = *id;
    record.noise = *noise;
    record.name = string_or_empty(field("name"));
    record.platform = string_or_empty(field("platform"));
    record.version = string_or_empty(field("version"));
    record.proto = low32_or_zero(field("proto"));
    record.rank = low32_or_zero(field("rank"));
    if (const json::Value* adder = field("added_by")) record.added_by = key_of_hex(*adder);
    state.devices.emplace(*id, std::move(record));
  }
  return {};
}

// Collects the epoch keys this device can open and picks the current epoch among those. An epoch
// that lacks a box for this device, or whose box does not open, is skipped without an error.
StoreResult<void> read_epochs(SyncStore& store, const Identity& identity, LibraryState& state) {
  auto objects = list_objects(store, kEpoch);
  if (!objects) return std::unexpected(objects.error());
  const std::string me = hex_encode(identity.device);
  const Key32 own_public = sealing_public_key(identity);
  struct Newest {
    std::uint64_t made = 0;
    RowStamp stamp;
  };
  std::optional<Newest> newest;
  for (const auto& epoch : *objects) {
    auto made = get_row(store, row_key(kEpoch, epoch, "made"));
    if (!made) return std::unexpected(made.error());
    auto sealed = get_row(store, row_key(kEpoch, epoch, "sealed", me));
    if (!sealed) return std::unexpected(sealed.error());
    if (!*made || !*sealed || !(*sealed)->value.is_string()) continue;
    const auto box = hex_decode((*sealed)->value.get_ref<const std::string&>());
    if (!box) continue;
    // Must be byte for byte the string new_epoch used when sealing, so both sides build it with
    // epoch_seal_data.
    const std::string data = epoch_seal_data(state.library.value_or(""), epoch, identity.device);
    auto key = detail::open_sealed_box_as(identity.sealing_secret, own_public, *box, bytes_of(data));
    if (!key) continue;
    // The length is checked before the fixed 32-byte copy below; the opened bytes are wiped on
    // both paths.
    if (key->size() != 32) {
      wipe(*key);
      continue;
    }
    Key32 bytes{};
    std::memcpy(bytes.data(), key->data(), 32);
    wipe(*key);
    state.keys.emplace(epoch, EpochKey(bytes));
    wipe(bytes);

    const Newest candidate{natural_of((*made)->value).value_or(0), (*made)->stamp()};
    // The highest made number wins. Two devices can both create number 4 without having seen each
    // other's epoch; then the later stamp of the made row decides. A made value that is not a
    // natural number counts as 0.
    const bool later = !newest || candidate.made > newest->made ||
                       (candidate.made == newest->made && stamp_is_later(candidate.stamp, newest->stamp));
    if (later) {
      newest = candidate;
      state.current = epoch;
    }
  }
  return {};
}

}  // namespace

std::string LinkError::display() const {
  switch (kind) {
    case Kind::no_randomness: return "no randomness from the OS";
    case Kind::not_in_library: return "not in a library";
    case Kind::store: break;
  }
  return store.display();
}

// Ties a sealed key to one library, epoch and recipient. For library "ab" and epoch "3-cd" the
// result is the prefix, then "ab/3-cd/", then the recipient in hex. Changing this layout would
// stop existing boxes from opening.
std::string epoch_seal_data(std::string_view library, std::string_view epoch, const DeviceId& recipient) {
  std::string data(kEpochSealPrefix);
  data += library;
  data += '/';
  data += epoch;
  data += '/';
  data += hex_encode(recipient);
  return data;
}

// The library id has to be in the state before read_epochs, which builds the seal data from it.
// Having no library is not an error; the field just stays empty.
StoreResult<LibraryState> library_state_from_rows(SyncStore& store, const Identity& identity) {
  LibraryState state;
  state.me = identity.device;
  auto library = meta_get(store, "library");
  if (!library) return std::unexpected(library.error());
  state.library = std::move(*library);
  if (auto read = read_devices(store, state); !read) return std::unexpected(read.error());
  if (auto read = read_epochs(store, identity, state); !read) return std::unexpected(read.error());
  return state;
}

// Only builds the edits; the caller writes them. The first device of a library is recorded as
// added by itself.
std::vector<RowEdit> device_rows(const DeviceId& device, const Key32& noise, const DeviceInfo& info,
                                 const DeviceId& added_by) {
  const std::string object = hex_encode(device);
  std::vector<RowEdit> edits;
  edits.reserve(7);
  edits.push_back(register_edit(kDevice, object, "noise", hex_encode(noise)));
  edits.push_back(register_edit(kDevice, object, "name", info.name));
  edits.push_back(register_edit(kDevice, object, "platform", info.platform));
  edits.push_back(register_edit(kDevice, object, "version", info.version));
  edits.push_back(register_edit(kDevice, object, "proto", info.proto));
  edits.push_back(register_edit(kDevice, object, "rank", info.rank));
  edits.push_back(register_edit(kDevice, object, "added_by", hex_encode(added_by)));
  return edits;
}

LinkResult<std::string> create_library(SyncStore& store, const Identity& identity, const DeviceInfo& info, double now,
                                       const LinkLog& log) {
  std::array<std::uint8_t, 16> id{};
  if (!platform::fill_random(id)) return std::unexpected(LinkError{LinkError::Kind::no_randomness, {}});
  const std::string library = hex_encode(id);
  // Saved before the epoch is made, since new_epoch refuses to run without a library id.
  if (auto put = meta_put(store, "library", library); !put) return std::unexpected(LinkError::of(put.error()));
  // The device must have its own row by the time new_epoch runs, because keys are sealed only to
  // devices found in the rows.
  auto rows = device_rows(identity.device, sealing_public_key(identity), info, identity.device);
  if (auto wrote = apply_row_batch(store, now, std::move(rows)); !wrote) {
    return std::unexpected(LinkError::of(wrote.error()));
  }
  if (auto epoch = new_epoch(store, identity, now, log); !epoch) return std::unexpected(epoch.error());
  return library;
}

LinkResult<std::string> remove_device(SyncStore& store, const Identity& identity, const DeviceId& device, double now,
                                      const LinkLog& log) {
  // Outside a library the new epoch would fail after the tombstone was
  // written, and the row would travel into a library made later.
  auto library = meta_get(store, "library");
  if (!library) return std::unexpected(LinkError::of(library.error()));
  if (!*library) return std::unexpected(LinkError{LinkError::Kind::not_in_library, {}});
  std::vector<RowEdit> edits;
  edits.push_back(
      RowEdit{std::nullopt, row_key(kDevice, hex_encode(device), "deleted"), json::Value(true), ValueType::tombstone});
  if (auto wrote = apply_row_batch(store, now, std::move(edits)); !wrote) {
    return std::unexpected(LinkError::of(wrote.error()));
  }
  // The tombstone is already written, so the state new_epoch reads no longer lists the device and
  // the new key is not sealed to it.
  return new_epoch(store, identity, now, log);
}

// Returns the new epoch's name. The made row and the sealed copies go to the store in one batch.
LinkResult<std::string> new_epoch(SyncStore& store, const Identity& identity, double now, const LinkLog& log) {
  auto state = library_state_from_rows(store, identity);
  if (!state) return std::unexpected(LinkError::of(state.error()));
  if (!state->library) return std::unexpected(LinkError{LinkError::Kind::not_in_library, {}});

  auto epochs = list_objects(store, kEpoch);
  if (!epochs) return std::unexpected(LinkError::of(epochs.error()));
  // Counts epochs this device cannot open as well. Made numbers 1 and 4 give 5, and a library with
  // no epochs starts at 1.
  std::uint64_t highest = 0;
  for (const auto& epoch : *epochs) {
    auto made = get_row(store, row_key(kEpoch, epoch, "made"));
    if (!made) return std::unexpected(LinkError::of(made.error()));
    if (*made) highest = std::max(highest, natural_of((*made)->value).value_or(0));
  }
  const std::uint64_t number = highest + 1;
  // The device id in the name keeps two devices that reach the same number from writing to the
  // same epoch object.
  const std::string name = std::to_string(number) + "-" + hex_encode(identity.device);

  Key32 key{};
  if (!platform::fill_random(key)) return std::unexpected(LinkError{LinkError::Kind::no_randomness, {}});
  std::vector<RowEdit> edits;
  edits.push_back(register_edit(kEpoch, name, "made", number));
  for (const auto& [device, record] : state->devices) {
    const std::string data = epoch_seal_data(*state->library, name, device);
    auto box = detail::seal_box_checked(record.noise, key, bytes_of(data));
    if (!box && box.error() == detail::SealFailure::low_order_key) {
      // Sealing to it would use a key anyone can compute: leave it out and
      // say so, without the key.
      write_log_event(log.clock, log.folder, "epoch member skipped",
                      {{"device", hex_encode(device)}, {"epoch", name}, {"reason", "low-order key"}});
      continue;
    }
    if (!box) {
      wipe(key);
      return std::unexpected(LinkError{LinkError::Kind::no_randomness, {}});
    }
    // Keyed by the recipient's hex id, which is the key read_epochs looks up for its own device.
    edits.push_back(RowEdit{std::nullopt, row_key(kEpoch, name, "sealed", hex_encode(device)),
                            json::Value(hex_encode(*box)), ValueType::set});
  }
  // From here on the edits hold just the sealed copies, so the plain key is wiped before the
  // write, whether or not that succeeds.
  wipe(key);
  if (auto wrote = apply_row_batch(store, now, std::move(edits)); !wrote) {
    return std::unexpected(LinkError::of(wrote.error()));
  }
  return name;
}

}  // namespace yolt::sync
