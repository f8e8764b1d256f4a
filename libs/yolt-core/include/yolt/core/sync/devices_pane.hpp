#pragma once

// The view models of the devices pane and the add-device dialog, built from
// what the commands gather (no file or store is read here), with every text
// from the tables, and their JSON: compact, keys in the order given below.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "qev/words/words.hpp"
#include "yolt/foundation/button.hpp"
#include "yolt/core/sync/pairing.hpp"
#include "yolt/core/sync/row.hpp"

namespace yolt::sync {

// Whose wording the texts take: Windows looks in the overlay table first.
enum class InterfacePlatform { windows, macos };

enum class DeviceKind { mac, phone, pc };
// "mac", "phone", "pc".
std::string_view device_kind_text(DeviceKind kind);
// mac for "macos", phone for "ios" and "android", pc for anything else.
DeviceKind device_kind_of_platform(std::string_view platform);

struct DeviceEntry {
  std::optional<double> last_sync;  // seconds since 1970
  std::optional<double> last_seen;
  std::string name;
  DeviceId device{};
  bool me = false;
  bool syncing = false;
  bool away = false;  // not reachable on the local network
  DeviceKind kind = DeviceKind::pc;
};

struct DeviceRow {
  std::string device;  // hex
  std::string name;
  DeviceKind kind = DeviceKind::pc;
  std::string_view state;  // "me", "syncing", "synced", "never", "silent"
  std::string status;
  std::optional<std::string> away;
  std::optional<Button> remove;  // none on this device's row
};

struct VoicesSwitch {
  bool on = false;
  std::string title;
  std::string says;
};

struct RemovalConfirm {
  std::string device;
  std::string title;
  std::string says;
  std::vector<Button> buttons;
};

struct DevicesPane {
  std::string lang;
  std::string title;
  std::optional<std::string> says;  // the intro, when this device is alone
  std::vector<DeviceRow> rows;
  Button add;
  std::optional<VoicesSwitch> voices;
  std::optional<RemovalConfirm> confirm;
};

// Within the 60 days after the last sign of a device it is not "silent".
inline constexpr double kSilentAfterSeconds = 5'184'000;
// How long a pairing code works.
inline constexpr double kPairingCodeSeconds = 600;

DevicesPane build_devices_pane(const qev::words::Words& words, InterfacePlatform platform,
                               std::vector<DeviceEntry> entries, bool voices_shared,
                               const std::optional<DeviceId>& pending_removal, double now);
// This device first, then by lower-cased name (byte order, a prefix first),
// then by id.
bool device_row_before(const DeviceEntry& a, const DeviceEntry& b);
// A short number of days: "3d", "3 d", "3j", "3天", "1 dia".
std::string days_text(std::string_view language, std::int64_t days);
std::string localize_for_platform(const qev::words::Words& words, InterfacePlatform platform, std::string_view key,
                                  std::initializer_list<qev::words::TextArg> args = {});

// What the add-device dialog shows.
struct PairingOffer {
  PairingCode code;
  std::string link;
};
struct PairingCheck {
  std::string name;  // the other device's
  std::string code;  // the text both devices show
};
struct PairingJoined {
  std::string name;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> progress;  // calls done, calls in all
};
struct PairingRefused {};
using PairingState = std::variant<PairingOffer, PairingCheck, PairingJoined, PairingRefused>;

enum class LocalNetwork { granted, not_asked, denied };

struct LocalNetworkBlock {
  std::string_view state;  // "granted", "not_asked", "denied"
  std::string title;
  std::string status;
  std::string why;
  std::optional<std::string> how;
  std::optional<Button> button;
};

struct PairingView {
  std::string_view state;  // "code", "hidden", "expired", "check", "joined", "refused"
  std::optional<std::string> says;
  std::optional<std::string> qr;
  std::optional<double> ends;
  std::vector<std::string> notes;
  std::optional<std::string> digits;
  std::optional<std::string> progress;
  std::vector<Button> buttons;
  std::optional<LocalNetworkBlock> local_network;
};

struct AddDeviceDialog {
  std::string lang;
  std::string title;
  PairingView pairing;
};

// `later`: the dialog may be put off ("Not Now") rather than cancelled.
PairingView build_add_device_dialog(const qev::words::Words& words, InterfacePlatform platform,
                                    const PairingState& state, bool hidden, std::optional<LocalNetwork> local_network,
                                    double now, bool later);
// The dialog as the commands answer it (`later` off).
AddDeviceDialog add_device_dialog(const qev::words::Words& words, InterfacePlatform platform, const PairingState& state,
                                  bool hidden, std::optional<LocalNetwork> local_network, double now);

Button cancel_button(const qev::words::Words& words, InterfacePlatform platform);
Button not_now_button(const qev::words::Words& words, InterfacePlatform platform);
// The `refused` view.
PairingView pairing_code_notice(const qev::words::Words& words, InterfacePlatform platform, bool later);
LocalNetworkBlock local_network_notice(const qev::words::Words& words, InterfacePlatform platform, LocalNetwork state);

void write_devices_pane(const DevicesPane& pane, std::string& out);
void write_add_device_dialog(const AddDeviceDialog& dialog, std::string& out);

}  // namespace yolt::sync
