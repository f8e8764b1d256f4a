/*
 * Answers the devices pane's commands: show the pane, remove a device, switch voice sharing and
 * offer a pairing code. A command takes the app and its arguments, calls a helper that returns an
 * Outcome, and turns that into a reply or a rejection. The changing helpers begin with open_store,
 * which loads the identity before it opens the store with that identity's device id. Removing a
 * device and switching voices end in reply_pane, which reads the store afresh, so the page shows
 * what was really stored.
 */
#include "settings/devices_commands.hpp"

#include <algorithm>
#include <utility>

#include "yolt/core/constants.hpp"
#include "yolt/foundation/hex.hpp"
#include "yolt/core/sync/membership.hpp"
#include "yolt/core/sync/pairing.hpp"
#include "yolt/core/sync/prints.hpp"
#include "yolt/core/sync/store.hpp"
#include "yolt/window/settings/devices.hpp"
#include "yolt/window/settings/settings_general.hpp"
#include "yolt/window/commands/arguments.hpp"

#include "commands/command_helpers.hpp"

namespace yolt::window {
namespace {

using State = std::shared_ptr<const Yolt>;

// Hexadecimal digit pairs (either case) of exactly 32 bytes.
std::optional<sync::DeviceId> device_id_of(std::string_view text) {
  const auto bytes = hex_decode(text);
  // The size must be checked before the copy, which writes into a fixed array with no bound of its
  // own: 33 decoded bytes would run past its end.
  if (!bytes || bytes->size() != sync::DeviceId().size()) return std::nullopt;
  sync::DeviceId id{};
  std::copy(bytes->begin(), bytes->end(), id.begin());
  return id;
}

// The identity and the open store every changing command starts with.
struct Opened {
  sync::Identity identity;
  sync::SyncStore store;
};

Outcome<Opened> open_store(const platform::Path& home) {
  auto identity = load_device_identity(home);
  if (!identity) return std::unexpected(identity.error());
  auto store = sync::open_sync_store(home / "sync" / "store.sqlite", identity->device);
  if (!store) return std::unexpected(sync::store_error_text(store.error()));
  return Opened{std::move(*identity), std::move(*store)};
}

// Called after a change has succeeded. No device is passed as being removed, so a removal that was
// pending on the page ends with this reply.
void reply_pane(webview::InvokeRequest& request, const Yolt& app) {
  reply_devices_pane(request.resolver, load_devices_pane(app.home, app.words, app.clock->now(), std::nullopt));
}

Outcome<void> remove_device(const Yolt& app, const sync::DeviceId& device) {
  auto opened = open_store(app.home);
  if (!opened) return std::unexpected(opened.error());
  const sync::LinkLog log{*app.clock, app.home};
  auto removed = sync::remove_device(opened->store, opened->identity, device, app.clock->now(), log);
  if (!removed) return std::unexpected(removed.error().display());
  return {};
}

Outcome<void> set_voices(const platform::Path& home, bool on) {
  auto opened = open_store(home);
  if (!opened) return std::unexpected(opened.error());
  // A failed write returns before prints are dropped, so they are kept for as long as the stored
  // switch has not changed. read_devices_pane later compares this value with "off".
  if (auto put = sync::meta_put(opened->store, "voices", on ? "on" : "off"); !put) {
    return std::unexpected(sync::store_error_text(put.error()));
  }
  // The switch is saved; prints a failed drop leaves behind stay unused.
  if (!on) (void)sync::drop_foreign_prints(opened->store);
  return {};
}

Outcome<sync::AddDeviceDialog> add_code(const Yolt& app, const std::string& computer) {
  auto opened = open_store(app.home);
  if (!opened) return std::unexpected(opened.error());
  const double now = app.clock->now();
  auto library = sync::meta_get(opened->store, "library");
  // A failed read must not pass for a missing library, or the block below would try to create one
  // where one may already exist.
  if (!library) return std::unexpected(sync::store_error_text(library.error()));
  if (!*library) {
    // A library that cannot be made here does not keep the code from showing.
    const sync::DeviceInfo me{computer, std::string(kDevicePlatform), std::string(program_version), kDeviceProto,
                              kDeviceRank};
    (void)sync::create_library(opened->store, opened->identity, me, now, sync::LinkLog{*app.clock, app.home});
  }
  const auto stated = sync::read_listener_port(opened->store);
  // The default port stands in both for a failed read and for a port that was not stored.
  const std::uint16_t port = stated && *stated ? **stated : kDefaultListenerPort;
  // The offer is made in two steps because the link is derived from the code: it starts with an
  // empty link, which the next line fills in. The same `now` goes into the code and the dialog, so
  // both count from one instant.
  sync::PairingOffer offer{sync::new_pairing_code(now, sync::pairing_host_label(computer), port), {}};
  offer.link = sync::format_pairing_link(sync::pairing_link_payload(offer.code, opened->identity));
  return sync::add_device_dialog(app.words, devices_platform, sync::PairingState(std::move(offer)), false, std::nullopt,
                                 now);
}

}  // namespace

void devices_pane_command(webview::InvokeRequest request, const CommandEnv&) {
  const State app = take_app(request);
  if (!app) return;
  auto removing = Arguments(request).optional_text("removing");
  if (!take_argument(request, removing)) return;
  // A malformed id is treated as no id here, since it affects just what the pane shows.
  // devices_remove_command rejects the same input, because there it would decide what gets
  // removed.
  const auto asked = *removing ? device_id_of(**removing) : std::nullopt;
  reply_devices_pane(request.resolver, load_devices_pane(app->home, app->words, app->clock->now(), asked));
}

void devices_remove_command(webview::InvokeRequest request, const CommandEnv&) {
  const State app = take_app(request);
  if (!app) return;
  auto device = Arguments(request).text("device");
  if (!take_argument(request, device)) return;
  const auto id = device_id_of(*device);
  if (!id) {
    request.resolver.reject("invalid device id");
    return;
  }
  if (auto removed = remove_device(*app, *id); !removed) {
    request.resolver.reject(removed.error());
    return;
  }
  reply_pane(request, *app);
}

void devices_set_voices_command(webview::InvokeRequest request, const CommandEnv&) {
  const State app = take_app(request);
  if (!app) return;
  auto on = Arguments(request).boolean("on");
  if (!take_argument(request, on)) return;
  if (auto set = set_voices(app->home, *on); !set) {
    request.resolver.reject(set.error());
    return;
  }
  reply_pane(request, *app);
}

void devices_add_code_command(webview::InvokeRequest request, const CommandEnv& env) {
  const State app = take_app(request);
  if (!app) return;
  // The name source is optional and calling an empty std::function would throw, hence the test
  // before the call.
  const std::string computer = env.device_name ? env.device_name() : std::string(fallback_device_name);
  // An error from add_code travels inside the Outcome, so there is no separate rejection here.
  reply_pairing_sheet(request.resolver, add_code(*app, computer));
}

}  // namespace yolt::window
