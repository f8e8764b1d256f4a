/*
 * Turns device records and pairing state into view structs with localized text, and writes those
 * structs as JSON. The two halves are separate: the builders choose states, texts and buttons, and
 * the writers emit what they are given. State names and button ids go out as fixed strings, while
 * titles and statuses pass through localize_for_platform. The time comes in as `now` in seconds,
 * on the same scale as the stored times, and no clock is read here.
 */
#include "yolt/core/sync/devices_pane.hpp"

#include <algorithm>
#include <cmath>

#include "qev/words/clock.hpp"
#include "yolt/foundation/hex.hpp"
#include "yolt/foundation/json_members.hpp"
#include "yolt/foundation/json_write.hpp"
#include "yolt/foundation/unicode.hpp"

namespace yolt::sync {
namespace {

using qev::words::TextArg;
using qev::words::Words;

// Picks the largest fitting unit and rounds down, except that anything under two minutes shows as
// one minute. So 30 seconds gives 1 minute, 3599 gives 59 minutes, 7199 gives 1 hour and 90000
// gives 1 day.
std::string elapsed_text(const Words& words, double elapsed) {
  // A sync time later than `now` gives a negative span. That, NaN and infinity all become zero,
  // since casting a non-finite double to an integer is undefined.
  if (!std::isfinite(elapsed) || elapsed < 0) elapsed = 0;
  if (elapsed < 3600) {
    const auto minutes = std::max<std::int64_t>(1, static_cast<std::int64_t>(elapsed / 60));
    return qev::words::format_time_unit(words.language, minutes, false);
  }
  if (elapsed < 86400)
    return qev::words::format_time_unit(words.language, static_cast<std::int64_t>(elapsed / 3600), true);
  // Far beyond any real clock the count would not fit; keep it in range.
  const double days = std::min(std::floor(elapsed / 86400), 9.2e18);
  // The cap in `days` lies just under the largest 64-bit integer, about 9.22e18, so this cast
  // stays defined.
  return days_text(words.language, static_cast<std::int64_t>(days));
}

// Gives the later of the two times, the one that is present, or nothing when neither is.
std::optional<double> latest_known(const DeviceEntry& entry) {
  if (entry.last_sync && entry.last_seen) {
    // std::max returns its first argument when a comparison with NaN fails, so a NaN last_sync
    // would hide a good last_seen. A NaN in last_seen needs no such check, because last_sync then
    // wins by the same rule.
    if (std::isnan(*entry.last_sync)) return entry.last_seen;
    return std::max(*entry.last_sync, *entry.last_seen);
  }
  return entry.last_sync ? entry.last_sync : entry.last_seen;
}

// The order of the branches is the priority of the states: this device, then a running sync, then
// long silence, then the last sync. Silence is judged by the latest contact of either kind, but
// the synced text counts from last_sync alone. A device seen yesterday and last synced 90 days ago
// therefore reads as synced 90 days ago, not as silent.
DeviceRow row_of(const Words& words, InterfacePlatform platform, const DeviceEntry& entry, double now) {
  auto text = [&](std::string_view key, std::initializer_list<TextArg> args = {}) {
    return localize_for_platform(words, platform, key, args);
  };
  DeviceRow row;
  row.device = hex_encode(entry.device);
  row.name = entry.name;
  row.kind = entry.kind;
  const auto latest = latest_known(entry);
  if (entry.me) {
    row.state = "me";
    row.status = text(entry.kind == DeviceKind::phone ? "This iPhone" : "This Mac");
  } else if (entry.syncing) {
    row.state = "syncing";
    row.status = text("Syncing…");
  } else if (latest && now - *latest >= kSilentAfterSeconds) {
    row.state = "silent";
    row.status = text("Not seen for 60 days");
  } else if (entry.last_sync) {
    row.state = "synced";
    row.status = text("Synced %@ ago", {elapsed_text(words, now - *entry.last_sync)});
  } else {
    // Also reached by a device that was seen recently but has no sync time.
    row.state = "never";
    row.status = text("Not synced yet");
  }
  // The Wi-Fi hint would be out of place beside the other states, so it is tied to these two state
  // strings. Renaming a state above means changing it here as well.
  if ((row.state == "synced" || row.state == "never") && entry.away) {
    row.away = text("Syncs when %@ is on the same Wi-Fi", {entry.name});
  }
  // This device can't be removed from its own list; build_devices_pane applies the same rule to
  // the confirmation.
  if (!entry.me) row.remove = Button{"remove", text("Remove…"), ButtonRole::plain};
  return row;
}

void write_row(const DeviceRow& row, std::string& out) {
  json::Members m(out);
  m.text("device", row.device);
  m.text("name", row.name);
  m.text("kind", device_kind_text(row.kind));
  m.text("state", row.state);
  m.text("status", row.status);
  m.optional_text("away", row.away);
  m.optional_value("remove", row.remove, write_button);
  m.close();
}

void write_buttons(const std::vector<Button>& buttons, std::string& out) {
  json::write_list(buttons, out, write_button);
}

void write_local_network(const LocalNetworkBlock& block, std::string& out) {
  json::Members m(out);
  m.text("state", block.state);
  m.text("title", block.title);
  m.text("status", block.status);
  m.text("why", block.why);
  m.optional_text("how", block.how);
  m.optional_value("button", block.button, write_button);
  m.close();
}

// Notes and buttons are written as plain values and not as optional ones, so their keys are there
// even when the lists are empty.
void write_pairing(const PairingView& view, std::string& out) {
  json::Members m(out);
  m.text("state", view.state);
  m.optional_text("says", view.says);
  m.optional_text("qr", view.qr);
  m.optional_number("ends", view.ends);
  m.value("notes", [&](std::string& o) {
    json::write_list(view.notes, o,
                     [](const std::string& note, std::string& s) { json::write_compact_string(note, s); });
  });
  m.optional_text("digits", view.digits);
  m.optional_text("progress", view.progress);
  m.value("buttons", [&](std::string& o) { write_buttons(view.buttons, o); });
  m.optional_value("local_network", view.local_network, write_local_network);
  m.close();
}

}  // namespace

std::string_view device_kind_text(DeviceKind kind) {
  switch (kind) {
    case DeviceKind::mac: return "mac";
    case DeviceKind::phone: return "phone";
    case DeviceKind::pc: break;
  }
  // Shared by pc and by any value outside the enumerators, so the function returns a name in every
  // case.
  return "pc";
}

// Matching is exact and case-sensitive. Any other text, the empty one included, counts as a pc.
DeviceKind device_kind_of_platform(std::string_view platform) {
  if (platform == "macos") return DeviceKind::mac;
  if (platform == "ios" || platform == "android") return DeviceKind::phone;
  return DeviceKind::pc;
}

// Windows takes its text from localize and the other platforms from localize_base. Builders here
// go through this function, so one key can read differently by platform without the callers
// knowing.
std::string localize_for_platform(const Words& words, InterfacePlatform platform, std::string_view key,
                                  std::initializer_list<TextArg> args) {
  return platform == InterfacePlatform::windows ? qev::words::localize(words, key, args)
                                                : qev::words::localize_base(words, key, args);
}

// Puts this device first, then orders by name without regard to case, so "alpha" comes before
// "Beta". Equal names fall back to the device id, which keeps the order the same however the
// entries arrive.
bool device_row_before(const DeviceEntry& a, const DeviceEntry& b) {
  if (a.me != b.me) return a.me;
  const std::string an = unicode::lower_case(a.name), bn = unicode::lower_case(b.name);
  if (an != bn) return an < bn;
  return a.device < b.device;
}

// Language codes must match exactly, and an unlisted one gets the short form with "d", as in "3d".
// Only Portuguese has a separate singular: 1 gives "1 dia", while 0 and 2 give "0 dias" and "2
// dias".
std::string days_text(std::string_view language, std::int64_t days) {
  const std::string n = std::to_string(days);
  if (language == "zh-Hans" || language == "zh-Hant") return n + "天";
  if (language == "es") return n + " d";
  if (language == "fr") return n + "j";
  if (language == "it") return n + " g";
  if (language == "ja") return n + "日";
  if (language == "ko") return n + "일";
  if (language == "pt") return days == 1 ? "1 dia" : n + " dias";
  return n + "d";
}

// Takes the entries by value because it sorts them in place. The pane has two shapes, an
// invitation when there is no other device, and rows with the voices switch when there is one.
DevicesPane build_devices_pane(const Words& words, InterfacePlatform platform, std::vector<DeviceEntry> entries,
                               bool voices_shared, const std::optional<DeviceId>& pending_removal, double now) {
  auto text = [&](std::string_view key, std::initializer_list<TextArg> args = {}) {
    return localize_for_platform(words, platform, key, args);
  };
  DevicesPane pane;
  pane.lang = words.language;
  pane.title = text("Devices");
  pane.add = Button{"add", text("Add a Device…"), ButtonRole::plain};
  // True for an empty list as well as for one holding only this device. In both cases no rows are
  // built, not even for this device.
  const bool alone = std::none_of(entries.begin(), entries.end(), [](const DeviceEntry& e) { return !e.me; });
  if (alone) {
    pane.says = text(
        "Sync your notes with your iPhone and your other computers, device to device over your network. Never "
        "through a server.");
  } else {
    std::stable_sort(entries.begin(), entries.end(), device_row_before);
    for (const auto& entry : entries) pane.rows.push_back(row_of(words, platform, entry, now));
    pane.voices = VoicesSwitch{
        voices_shared, text("Recognize voices on all my devices"),
        text("Voice prints go to your devices only, encrypted. Off, each device keeps the prints it heard.")};
  }
  // The confirmation is looked up afresh on each build. An id that has left the entries, or that
  // names this device, simply leaves `confirm` unset, so a stale request doesn't show a dialog.
  if (pending_removal) {
    const auto found = std::find_if(entries.begin(), entries.end(),
                                    [&](const DeviceEntry& e) { return e.device == *pending_removal; });
    if (found != entries.end() && !found->me) {
      pane.confirm =
          RemovalConfirm{hex_encode(found->device),
                         text("Remove %@?", {found->name}),
                         text("It stops syncing with your devices. What it already has stays on it."),
                         {Button{"confirm", text("Remove"), ButtonRole::destructive}, cancel_button(words, platform)}};
    }
  }
  return pane;
}

Button cancel_button(const Words& words, InterfacePlatform platform) {
  return Button{"cancel", localize_for_platform(words, platform, "Cancel"), ButtonRole::cancel};
}

Button not_now_button(const Words& words, InterfacePlatform platform) {
  return Button{"dismiss", localize_for_platform(words, platform, "Not Now"), ButtonRole::cancel};
}

namespace {

Button new_code_button(const Words& words, InterfacePlatform platform) {
  return Button{"new_code", localize_for_platform(words, platform, "New Code"), ButtonRole::primary};
}

// The two buttons differ in id as well as label: `later` gives "dismiss" with Not Now, otherwise
// "cancel" with Cancel. Code that handles presses has to know both.
Button dismiss_button(const Words& words, InterfacePlatform platform, bool later) {
  return later ? not_now_button(words, platform) : cancel_button(words, platform);
}

}  // namespace

// Serves both an offer whose code was tried and a pairing state that build_add_device_dialog
// doesn't otherwise match, so the two look the same to the user.
PairingView pairing_code_notice(const Words& words, InterfacePlatform platform, bool later) {
  PairingView view;
  view.state = "refused";
  view.says = localize_for_platform(words, platform, "Another device tried this code. Make a new one.");
  view.buttons = {new_code_button(words, platform), dismiss_button(words, platform, later)};
  return view;
}

// Denied and not-asked both show as Off, and the button tells them apart. Not asked offers Allow,
// denied offers the settings with written steps, and granted has no button.
LocalNetworkBlock local_network_notice(const Words& words, InterfacePlatform platform, LocalNetwork state) {
  auto text = [&](std::string_view key, std::initializer_list<TextArg> args = {}) {
    return localize_for_platform(words, platform, key, args);
  };
  LocalNetworkBlock block;
  block.state = state == LocalNetwork::granted ? "granted" : state == LocalNetwork::not_asked ? "not_asked" : "denied";
  block.title = text("Local Network");
  block.status = text(state == LocalNetwork::granted ? "On" : "Off");
  block.why = text("So your iPhone and your other computers find this Mac on your network.");
  if (state == LocalNetwork::denied) {
    // The localized title is inserted into the steps, so the section named there matches the
    // heading of this block.
    block.how =
        text("In System Settings, Privacy & Security, %@: turn on Yolt. If Yolt is not in the list, add it with +.",
             {block.title});
    block.button = Button{"open_settings", text("Open Settings"), ButtonRole::plain};
  } else if (state == LocalNetwork::not_asked) {
    block.button = Button{"allow_local_network", text("Allow"), ButtonRole::plain};
  }
  return block;
}

// Maps each pairing state to one view. `later` marks a dialog that can be put off: it swaps Cancel
// for Not Now and drops the explanatory text around the code.
PairingView build_add_device_dialog(const Words& words, InterfacePlatform platform, const PairingState& state,
                                    bool hidden, std::optional<LocalNetwork> local_network, double now, bool later) {
  auto text = [&](std::string_view key, std::initializer_list<TextArg> args = {}) {
    return localize_for_platform(words, platform, key, args);
  };
  PairingView view;
  if (const auto* offer = std::get_if<PairingOffer>(&state)) {
    // Tested before the age, so a code that was tried and has since run out is still reported as
    // refused, not expired.
    if (offer->code.tried) return pairing_code_notice(words, platform, later);
    // The comparison is strict: a code exactly kPairingCodeSeconds old has expired, which agrees
    // with the `ends` time given to the view.
    if (now - offer->code.created < kPairingCodeSeconds) {
      // An absolute time and not a remaining span, so the view can count down without being
      // rebuilt.
      view.ends = offer->code.created + kPairingCodeSeconds;
      view.buttons = {dismiss_button(words, platform, later)};
      if (hidden) {
        // The link is left out of the view here, so the JSON doesn't carry the code while it is
        // hidden. The end time still goes out, because the code keeps ageing.
        view.state = "hidden";
        view.says = text("The code is hidden during a call or while your screen is shared.");
      } else {
        view.state = "code";
        view.qr = offer->link;
        if (!later) {
          view.says = text("On your iPhone, open Yolt and tap Scan Code, or point the Camera at this code.");
          view.notes = {text("This code works once, for 10 minutes."),
                        text("Your transcripts, notes and call details, the people and voices Yolt knows, and your "
                             "name, dictionary and memory settings go to this device too, encrypted, over your "
                             "network only. The audio stays on the device that recorded it.")};
        }
      }
    } else {
      view.state = "expired";
      view.says = text("This code has expired.");
      view.buttons = {new_code_button(words, platform), dismiss_button(words, platform, later)};
    }
  } else if (const auto* check = std::get_if<PairingCheck>(&state)) {
    view.state = "check";
    view.says = text("Does %@ show this code?", {check->name});
    view.digits = format_six_digit_code(check->code);
    view.buttons = {Button{"confirm", text("Add Device"), ButtonRole::primary}, dismiss_button(words, platform, later)};
  } else if (const auto* joined = std::get_if<PairingJoined>(&state)) {
    view.state = "joined";
    view.says = text("%@ is in your library.", {joined->name});
    // Until there are counts to show, `progress` stays unset and the view has only its sentence
    // and the Done button.
    if (joined->progress) {
      view.progress = text("First sync: %@ of %@ calls",
                           {std::to_string(joined->progress->first), std::to_string(joined->progress->second)});
    }
    view.buttons = {Button{"done", text("Done"), ButtonRole::primary}};
  } else {
    // Any alternative of the variant not matched above ends here and offers a new code.
    return pairing_code_notice(words, platform, later);
  }
  // These are the states in which the devices still have to reach each other. A joined, expired or
  // refused view leaves the network block out.
  const bool shows_network = view.state == "code" || view.state == "hidden" || view.state == "check";
  if (platform == InterfacePlatform::macos && local_network && shows_network) {
    view.local_network = local_network_notice(words, platform, *local_network);
  }
  return view;
}

// Passes false for `later`, so this dialog carries the full explanation and a Cancel button.
AddDeviceDialog add_device_dialog(const Words& words, InterfacePlatform platform, const PairingState& state,
                                  bool hidden, std::optional<LocalNetwork> local_network, double now) {
  return AddDeviceDialog{words.language, localize_for_platform(words, platform, "Add a Device"),
                         build_add_device_dialog(words, platform, state, hidden, local_network, now, false)};
}

// Appends to `out` without clearing it, as the nested writers do, so a pane can be embedded in a
// larger document.
void write_devices_pane(const DevicesPane& pane, std::string& out) {
  json::Members m(out);
  m.text("lang", pane.lang);
  m.text("title", pane.title);
  m.optional_text("says", pane.says);
  m.value("rows", [&](std::string& o) { json::write_list(pane.rows, o, write_row); });
  m.value("add", [&](std::string& o) { write_button(pane.add, o); });
  m.optional_value("voices", pane.voices, [](const VoicesSwitch& voices, std::string& o) {
    json::Members v(o);
    v.text("id", "voices");
    v.boolean("on", voices.on);
    v.text("title", voices.title);
    v.text("says", voices.says);
    v.close();
  });
  m.optional_value("confirm", pane.confirm, [](const RemovalConfirm& confirm, std::string& o) {
    json::Members c(o);
    c.text("device", confirm.device);
    c.text("title", confirm.title);
    c.text("says", confirm.says);
    c.value("buttons", [&](std::string& b) { write_buttons(confirm.buttons, b); });
    c.close();
  });
  m.close();
}

void write_add_device_dialog(const AddDeviceDialog& dialog, std::string& out) {
  json::Members m(out);
  m.text("lang", dialog.lang);
  m.text("title", dialog.title);
  m.value("pairing", [&](std::string& o) { write_pairing(dialog.pairing, o); });
  m.close();
}

}  // namespace yolt::sync
