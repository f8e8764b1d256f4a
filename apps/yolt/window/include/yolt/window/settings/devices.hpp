#pragma once
// The window side of the devices pane: the pane read from this computer's
// sync store, its answer and the pairing sheet's, and the two helpers the
// devices commands share (this computer's name, its identity). Exchanging
// rows with other devices is the engine's work, never this process's.

#include <optional>
#include <string>

#include "qev/words/words.hpp"
#include "yolt/core/sync/devices_pane.hpp"
#include "yolt/core/sync/identity.hpp"
#include "yolt/platform/files.hpp"
#include "yolt/platform/system.hpp"
#include "yolt/webview/invoke.hpp"
#include "yolt/window/commands/models_shapes.hpp"

namespace yolt::window {

// The wording the devices texts take in this build.
inline constexpr sync::InterfacePlatform devices_platform = sync::InterfacePlatform::windows;
// The name of a computer that tells none.
inline constexpr std::string_view fallback_device_name = "Windows PC";

// The pane over `store.sqlite` in the data home's `sync` folder. With no
// store, or any failure reading it, the pane of an unsynced computer (no
// rows, the introduction, no voices switch). Never creates the store; may
// create `identity.key` when the store exists. Never fails.
sync::DevicesPane load_devices_pane(const platform::Path& home, const qev::words::Words& words, double now,
                                    const std::optional<sync::DeviceId>& removing);

void reply_devices_pane(webview::Resolver& resolver, const Outcome<sync::DevicesPane>& pane);
void reply_pairing_sheet(webview::Resolver& resolver, const Outcome<sync::AddDeviceDialog>& sheet);

// COMPUTERNAME, else HOSTNAME (each when set and valid UTF-8), trimmed; a
// blank value, or neither, reads the trimmed `hostname_file`; else
// "Windows PC". A set but blank COMPUTERNAME goes straight to the file.
std::string device_name(const platform::Environment& env, const platform::Path& hostname_file = "/etc/hostname");

// This computer's identity from the data home's `sync` folder, made when the
// file is missing or of the wrong length. Errors: "create sync dir: ...",
// "read identity: ...", "write identity: ...".
Outcome<sync::Identity> load_device_identity(const platform::Path& home);

}  // namespace yolt::window
