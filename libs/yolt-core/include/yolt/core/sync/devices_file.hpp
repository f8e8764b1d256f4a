#pragma once

// `devices.json` in the library's sync folder: a plain summary of the
// library's devices, rewritten from the device rows and read back only to
// see whether a rewrite is needed.

#include <expected>
#include <string>
#include <vector>

#include "yolt/core/sync/store.hpp"
#include "yolt/platform/files.hpp"

namespace yolt::sync {

struct DeviceSummary {
  std::string id;  // the object text of its rows, as stored
  std::string name;
  std::string platform;  // empty when it has none
  friend bool operator==(const DeviceSummary&, const DeviceSummary&) = default;
};

struct DevicesFile {
  std::string me;  // this device's id, lower-case hex
  std::vector<DeviceSummary> devices;
  friend bool operator==(const DevicesFile&, const DevicesFile&) = default;
};

// A file error, or a store error carried as its text ("sqlite: ...").
struct DevicesFileError {
  std::string message;
  const std::string& display() const { return message; }
};

// The file's document; anything missing or malformed reads as the empty one.
DevicesFile read_devices_file(const platform::Path& library);
// Devices with a 64-hex-digit id, no tombstone, and a `noise` and a `name`
// that are non-empty texts, in id order.
StoreResult<DevicesFile> devices_from_rows(SyncStore& store);
// The file's bytes: two-space pretty JSON, keys in the order me, devices and
// id, name, platform, no final line feed.
std::string devices_file_text(const DevicesFile& file);
// Rewrites the file (whole-file write) unless it exists and already says
// what the rows say.
std::expected<void, DevicesFileError> write_devices_file(SyncStore& store, const platform::Path& library);

}  // namespace yolt::sync
