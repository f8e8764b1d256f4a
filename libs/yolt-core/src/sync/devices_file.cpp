/*
 * Maintains sync/devices.json in the library, a JSON listing of this device and the other live
 * devices known to the sync store. write_devices_file drives the work: store rows become a
 * DevicesFile, that value is compared with what the file on disk parses to, and the text is
 * written only when they differ or the file is missing. Reading is lenient, so a file that can't
 * be read or parsed counts as an empty listing, while store and write failures go up to the
 * caller.
 */
#include "yolt/core/sync/devices_file.hpp"

#include <array>

#include "record/record_read.hpp"
#include "yolt/foundation/hex.hpp"
#include "yolt/foundation/json_write.hpp"
#include "yolt/core/library/library_files.hpp"
#include "yolt/core/sync/queries.hpp"

namespace yolt::sync {
namespace {

using detail::into;
using json::Reader;
using json::Result;

// The order of keys here fixes the positions the record callbacks switch on, so moving a key
// without changing its case would put its value in another field.
constexpr std::array<std::string_view, 2> kFileKeys = {"me", "devices"};
const json::RecordShape kFileShape{"DevicesFile", kFileKeys, kFileKeys, 0};
constexpr std::array<std::string_view, 3> kDeviceKeys = {"id", "name", "platform"};
const json::RecordShape kDeviceShape{"Device", kDeviceKeys, kDeviceKeys, 0};

Result<DeviceSummary> read_device(Reader& reader) {
  DeviceSummary device;
  auto r = json::read_record(reader, kDeviceShape, [&](std::size_t position, Reader& in) -> Result<void> {
    switch (position) {
      case 0: return into(device.id, json::read_string(in));
      case 1: return into(device.name, json::read_string(in));
      default: return into(device.platform, json::read_string(in));
    }
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return device;
}

Result<DevicesFile> read_document(std::string_view bytes) {
  auto reader = json::byte_reader(bytes);
  DevicesFile file;
  auto r = json::read_record(*reader, kFileShape, [&](std::size_t position, Reader& in) -> Result<void> {
    if (position == 0) return into(file.me, json::read_string(in));
    // Starting from an empty list means that a further call for this key would replace the devices
    // and not append to them.
    file.devices.clear();
    return json::read_array(in, [&](Reader& element) -> Result<void> {
      auto device = read_device(element);
      if (!device) return std::unexpected(std::move(device.error()));
      file.devices.push_back(std::move(*device));
      return {};
    });
  });
  if (!r) return std::unexpected(std::move(r.error()));
  // The document is accepted only if finish agrees too, even when the record itself was read
  // without error.
  if (auto done = json::finish(*reader); !done) return std::unexpected(std::move(done.error()));
  return file;
}

// The first row of `field` whose value is not null, when it is a non-empty text.
std::string first_text(const std::vector<SyncRow>& rows, std::string_view field) {
  for (const auto& row : rows) {
    if (row.key.field != field || row.value.is_null()) continue;
    // A first non-null value that isn't text ends the search with an empty result; later rows for
    // the field are not tried.
    return row.value.is_string() ? row.value.get<std::string>() : std::string();
  }
  return {};
}

void write_member(std::string_view indent, std::string_view key, std::string_view value, std::string& out) {
  out += indent;
  json::write_compact_string(key, out);
  out += ": ";
  json::write_compact_string(value, out);
}

platform::Path file_path(const platform::Path& library) { return library / "sync" / "devices.json"; }

}  // namespace

DevicesFile read_devices_file(const platform::Path& library) {
  auto bytes = platform::read_whole_file(file_path(library));
  if (!bytes) return {};
  auto file = read_document(*bytes);
  return file ? std::move(*file) : DevicesFile{};
}

// Any store error abandons the whole listing, so a partial one is never returned. Objects that
// merely fail a check are skipped instead.
StoreResult<DevicesFile> devices_from_rows(SyncStore& store) {
  DevicesFile file;
  file.me = hex_encode(store.device);
  auto objects = list_objects(store, "device");
  if (!objects) return std::unexpected(objects.error());
  for (const auto& id : *objects) {
    if (!parse_hex32(id)) continue;
    auto deleted = is_deleted(store, "device", id);
    if (!deleted) return std::unexpected(deleted.error());
    if (*deleted) continue;
    auto rows = rows_of_object(store, "device", id);
    if (!rows) return std::unexpected(rows.error());
    std::string name = first_text(*rows, "name");
    // A device needs both a noise value and a name to be listed, but its platform may be empty.
    if (first_text(*rows, "noise").empty() || name.empty()) continue;
    file.devices.push_back(DeviceSummary{id, std::move(name), first_text(*rows, "platform")});
  }
  return file;
}

// The layout is built by hand with two-space steps and no newline at the end. Each separator is
// written before the element that needs it, so no comma trails the last device.
std::string devices_file_text(const DevicesFile& file) {
  std::string out = "{\n";
  write_member("  ", "me", file.me, out);
  out += ",\n  ";
  json::write_compact_string("devices", out);
  out += ": [";
  for (std::size_t i = 0; i < file.devices.size(); ++i) {
    const DeviceSummary& device = file.devices[i];
    out += i == 0 ? "\n    {\n" : ",\n    {\n";
    write_member("      ", "id", device.id, out);
    out += ",\n";
    write_member("      ", "name", device.name, out);
    out += ",\n";
    write_member("      ", "platform", device.platform, out);
    out += "\n    }";
  }
  // With no devices the brackets stay together as []; otherwise the closing one goes on its own
  // line.
  if (!file.devices.empty()) out += "\n  ";
  out += "]\n}";
  return out;
}

std::expected<void, DevicesFileError> write_devices_file(SyncStore& store, const platform::Path& library) {
  auto rows = devices_from_rows(store);
  if (!rows) return std::unexpected(DevicesFileError{rows.error().display()});
  const platform::Path path = file_path(library);
  // Parsed values are compared, not text, so a file that differs only in spacing is left as it is.
  if (read_devices_file(library) == *rows && platform::path_exists(path)) return {};
  // The sync folder may not exist yet in a library, so it is made before the file is written.
  if (auto made = create_folders(path.parent_path()); !made) {
    return std::unexpected(DevicesFileError{made.error().display()});
  }
  if (auto written = write_file_atomic(path, devices_file_text(*rows)); !written) {
    return std::unexpected(DevicesFileError{written.error().display()});
  }
  return {};
}

}  // namespace yolt::sync
