#pragma once

// The library's members and key epochs, kept as rows: one `device` object per
// member and one `epoch` object per library key, sealed to every live member
// separately, so that a removed device gets no key made after its removal.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "yolt/foundation/clock.hpp"
#include "yolt/core/sync/identity.hpp"
#include "yolt/core/sync/store.hpp"
#include "yolt/platform/files.hpp"

namespace yolt::sync {

// One member as its rows give it.
struct DeviceRecord {
  DeviceId device{};
  std::string name;
  std::string platform;
  std::string version;
  std::uint32_t proto = 0;
  std::uint32_t rank = 0;
  Key32 noise{};  // its X25519 public key
  std::optional<DeviceId> added_by;
  friend bool operator==(const DeviceRecord&, const DeviceRecord&) = default;
};

// An epoch key; wiped when it goes.
struct EpochKey {
  Key32 bytes{};
  EpochKey() = default;
  explicit EpochKey(const Key32& key) : bytes(key) {}
  EpochKey(const EpochKey&) = default;
  EpochKey& operator=(const EpochKey&) = default;
  ~EpochKey() { wipe(bytes); }
};

struct LibraryState {
  std::optional<std::string> library;  // meta `library`; none outside a library
  DeviceId me{};
  std::map<DeviceId, DeviceRecord> devices;  // live members
  std::set<DeviceId> removed;                // members with a tombstone
  std::map<std::string, EpochKey> keys;      // epoch name -> key this device opened
  std::optional<std::string> current;        // the newest epoch among `keys`
};

struct LinkError {
  enum class Kind { store, no_randomness, not_in_library };
  Kind kind = Kind::store;
  StoreError store;  // Kind::store

  static LinkError of(StoreError error) { return {Kind::store, std::move(error)}; }
  // The store error's own text, "no randomness from the OS", "not in a library".
  std::string display() const;
};

template <typename T>
using LinkResult = std::expected<T, LinkError>;

// Where the device link notes what it left out: the activity log in `folder`
// (the data home). Nothing secret is ever written there.
struct LinkLog {
  const Clock& clock;
  platform::Path folder;
};

// What this device states about itself in its rows.
struct DeviceInfo {
  std::string name;
  std::string platform;
  std::string version;
  std::uint32_t proto = 0;
  std::uint32_t rank = 0;
};

// The membership as the rows give it; malformed rows are passed over.
StoreResult<LibraryState> library_state_from_rows(SyncStore& store, const Identity& identity);

// The seven register edits of one device: noise, name, platform, version,
// proto, rank, added_by.
std::vector<RowEdit> device_rows(const DeviceId& device, const Key32& noise, const DeviceInfo& info,
                                 const DeviceId& added_by);

// A new library id in meta, this device's rows and the first epoch. Gives
// the library id.
LinkResult<std::string> create_library(SyncStore& store, const Identity& identity, const DeviceInfo& info, double now,
                                       const LinkLog& log);
// The device's tombstone, then a new epoch that is not sealed to it. This
// device's own id is taken too. Gives the new epoch's name; outside a
// library fails with not_in_library and writes nothing.
LinkResult<std::string> remove_device(SyncStore& store, const Identity& identity, const DeviceId& device, double now,
                                      const LinkLog& log);
// A new key, numbered one above the highest epoch of any device, sealed to
// every live member. A member whose `noise` key is of low order is left out
// and logged. Gives the epoch's name ("<n>-<this device's id>").
LinkResult<std::string> new_epoch(SyncStore& store, const Identity& identity, double now, const LinkLog& log);

// The associated data an epoch key is sealed under for `recipient`.
std::string epoch_seal_data(std::string_view library, std::string_view epoch, const DeviceId& recipient);

}  // namespace yolt::sync
