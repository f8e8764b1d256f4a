/*
 * Builds the devices pane from the sync store under the home folder and supplies the identity and
 * display name of this computer. read_devices_pane goes from store file to identity to open store
 * to device rows, in that order, since the store is opened with the identity's device id. When one
 * of these steps fails, load_devices_pane falls back to a pane with no devices, so the page gets a
 * pane and not an error. load_device_identity does report its errors, for callers that go on to
 * change the store.
 */
#include "yolt/window/settings/devices.hpp"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <utility>
#include <vector>

#include "yolt/foundation/hex.hpp"
#include "yolt/core/library/library_files.hpp"
#include "yolt/core/sync/membership.hpp"
#include "yolt/core/sync/store.hpp"
#include "yolt/platform/utf8.hpp"

namespace yolt::window {
namespace {

// The result is a view into the argument, so it must not outlive that text. For " pc\n" first is 1
// and the last kept position 2, giving a length of 2 - 1 + 1 = 2.
std::string_view trimmed(std::string_view text) {
  constexpr std::string_view space = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// "last_sync:<id>" as seconds since 1970; none when absent or no number.
std::optional<double> last_sync_of(sync::SyncStore& store, const sync::DeviceId& device) {
  const auto value = sync::meta_get(store, "last_sync:" + hex_encode(device));
  // The outer level is a failed read, the inner one a missing row; both mean that no sync time is
  // known.
  if (!value || !*value) return std::nullopt;
  const std::string& text = **value;
  double seconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  // The number must fill the whole text, so "12.5x" is refused. from_chars also accepts "inf" and
  // "nan", which the last test keeps out of the pane.
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(seconds)) return std::nullopt;
  return seconds;
}

std::optional<sync::DevicesPane> read_devices_pane(const platform::Path& home, const qev::words::Words& words,
                                                   double now, const std::optional<sync::DeviceId>& removing) {
  const platform::Path path = home / "sync" / "store.sqlite";
  // Tested before the identity is loaded, because load_device_identity creates the sync folder;
  // looking at the pane without a store leaves the disk alone.
  if (!platform::path_exists(path)) return std::nullopt;
  auto identity = load_device_identity(home);
  if (!identity) return std::nullopt;
  auto store = sync::open_sync_store(path, identity->device);
  if (!store) return std::nullopt;
  auto state = sync::library_state_from_rows(*store, *identity);
  if (!state) return std::nullopt;
  const auto voices = sync::meta_get(*store, "voices");
  // Sharing is off for the exact text "off" alone. A failed read or a missing row counts as on, in
  // line with the `true` that load_devices_pane passes in its fallback.
  const bool shared = !(voices && *voices && **voices == "off");

  std::vector<sync::DeviceEntry> entries;
  for (const auto& [id, record] : state->devices) {
    sync::DeviceEntry entry;
    entry.name = record.name;
    entry.device = id;
    entry.me = id == identity->device;
    entry.kind = sync::device_kind_of_platform(record.platform);
    entry.last_sync = last_sync_of(*store, id);
    entry.last_seen = entry.last_sync;
    entries.push_back(std::move(entry));
  }
  return sync::build_devices_pane(words, devices_platform, std::move(entries), shared, removing, now);
}

}  // namespace

sync::DevicesPane load_devices_pane(const platform::Path& home, const qev::words::Words& words, double now,
                                    const std::optional<sync::DeviceId>& removing) {
  if (auto pane = read_devices_pane(home, words, now, removing)) return std::move(*pane);
  return sync::build_devices_pane(words, devices_platform, {}, true, removing, now);
}

void reply_devices_pane(webview::Resolver& resolver, const Outcome<sync::DevicesPane>& pane) {
  reply_with(resolver, pane, sync::write_devices_pane);
}

void reply_pairing_sheet(webview::Resolver& resolver, const Outcome<sync::AddDeviceDialog>& sheet) {
  reply_with(resolver, sheet, sync::write_add_device_dialog);
}

std::string device_name(const platform::Environment& env, const platform::Path& hostname_file) {
  auto usable = [&env](std::string_view name) -> std::optional<std::string> {
    auto value = env.get(name);
    if (!value || !platform::is_valid_utf8(*value)) return std::nullopt;
    return std::string(trimmed(*value));
  };
  // A variable that is set but blank yields an empty string, not none. HOSTNAME is therefore tried
  // when COMPUTERNAME is unset or not UTF-8, while a blank COMPUTERNAME leads straight to the
  // hostname file.
  auto name = usable("COMPUTERNAME");
  if (!name) name = usable("HOSTNAME");
  if (name && !name->empty()) return std::move(*name);
  if (auto file = platform::read_whole_file(hostname_file)) {
    if (const auto text = trimmed(*file); !text.empty()) return std::string(text);
  }
  return std::string(fallback_device_name);
}

Outcome<sync::Identity> load_device_identity(const platform::Path& home) {
  const platform::Path folder = home / "sync";
  if (auto made = create_folders(folder); !made) return std::unexpected("create sync dir: " + made.error().display());
  // A file that is there but cannot be read now is kept: replacing it would
  // cost this computer its place in the library over a passing error.
  if (auto bytes = platform::read_whole_file(folder / "identity.key"); bytes) {
    // The key was read just to prove that the file can be read; the copy is wiped so that the
    // secret does not linger in freed memory.
    sync::wipe({reinterpret_cast<std::uint8_t*>(bytes->data()), bytes->size()});
  } else if (bytes.error().code != ENOENT) {
    return std::unexpected("read identity: " + bytes.error().display());
  }
  // Reached when the key file is readable or does not exist, the two states in which loading may
  // go on.
  auto identity = sync::load_identity(home);
  if (!identity) return std::unexpected("write identity: " + identity.error().display());
  return std::move(*identity);
}

}  // namespace yolt::window
