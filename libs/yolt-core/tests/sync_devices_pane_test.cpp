// The devices pane and the add-device dialog: golden JSON, row states and
// texts, order, and every dialog state.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "qev/words/words.hpp"
#include "yolt/foundation/hex.hpp"
#include "yolt/core/sync/devices_pane.hpp"

namespace yolt::sync {
namespace {

// Every builder here takes the present time as an argument, so ages, expiry and goldens come out
// the same on each run. All times in the tests are offsets in seconds from this value.
constexpr double kNow = 1700000000;
constexpr auto kWindows = InterfacePlatform::windows;

// Repeats one byte through the whole id, so its hex form is the same two digits over and over and
// the sort test can tell rows apart by the first two.
DeviceId id_of(std::uint8_t byte) {
  DeviceId id;
  id.fill(byte);
  return id;
}

// Leaves kind, times, syncing and away at their defaults. The goldens show what those defaults
// mean: kind "pc", state "never", no away text.
DeviceEntry entry(std::string name, std::uint8_t id, bool me = false) {
  DeviceEntry e;
  e.name = std::move(name);
  e.device = id_of(id);
  e.me = me;
  return e;
}

// Holds the English table that the pane and dialog tests share. gtest builds a new fixture for
// each test, so no test sees changes made by another.
struct Pane : ::testing::Test {
  qev::words::Words en = qev::words::load_strings("yolt", "en");
  std::string json_of(const DevicesPane& pane) {
    std::string out;
    write_devices_pane(pane, out);
    return out;
  }
  // Returns the row of `other` when listed next to this device. Index 1 is right because this
  // device always sorts first, whatever the names; `at` throws if the row is missing instead of
  // reading past the end.
  DeviceRow only_other_row(DeviceEntry other) {
    auto pane = build_devices_pane(en, kWindows, {entry("Me", 1, true), std::move(other)}, true, {}, kNow);
    EXPECT_EQ(pane.rows.size(), 2u);
    return pane.rows.at(1);
  }
};

// The add button as written JSON. It is part of every pane golden, since the pane offers it with
// or without other devices.
const std::string kAdd = R"({"id":"add","text":"Add a device…","role":"plain"})";

// An empty list and a list with only this device must write the same bytes: the introduction in
// "says", no rows, and no voices switch. The second call also passes false for voices and asks to
// remove this device, and both still come out as null because there is no other device they could
// apply to.
TEST_F(Pane, AloneGolden) {
  const std::string golden =
      R"({"lang":"en","title":"Devices","says":"Sync your notes with your iPhone and your other computers, )"
      R"(device to device over your network. Never through a server.","rows":[],"add":)" +
      kAdd + R"(,"voices":null,"confirm":null})";
  EXPECT_EQ(json_of(build_devices_pane(en, kWindows, {}, true, {}, kNow)), golden);
  EXPECT_EQ(json_of(build_devices_pane(en, kWindows, {entry("Me", 1, true)}, false, id_of(1), kNow)), golden);
}

// The entries go in with the other device first and come out with this device first. Thirty
// seconds is less than a minute but reads "1m", the smallest age shown. The quotes in the name
// must be escaped both in the row and in the confirmation title. With a second device present,
// "says" turns null and the false passed for voices appears as "on":false.
TEST_F(Pane, TwoDevicesWithPendingRemovalGolden) {
  DeviceEntry other = entry("Ann's \"Mac\"", 0xbb);
  other.kind = DeviceKind::mac;
  other.last_sync = kNow - 30;
  DeviceEntry me = entry("Desk", 0xaa, true);
  const auto pane = build_devices_pane(en, kWindows, {other, me}, false, id_of(0xbb), kNow);
  EXPECT_EQ(json_of(pane),
            R"({"lang":"en","title":"Devices","says":null,"rows":[)"
            R"({"device":")" +
                hex_encode(id_of(0xaa)) +
                R"(","name":"Desk","kind":"pc","state":"me","status":"This PC","away":null,"remove":null},)"
                R"({"device":")" +
                hex_encode(id_of(0xbb)) +
                R"(","name":"Ann's \"Mac\"","kind":"mac","state":"synced","status":"Synced 1m ago","away":null,)"
                R"("remove":{"id":"remove","text":"Remove…","role":"plain"}}],"add":)" +
                kAdd +
                R"(,"voices":{"id":"voices","on":false,"title":"Recognize voices on all my devices","says":"Voice )"
                R"(prints go to your devices only, encrypted. Off, each device keeps the prints it heard."},)"
                R"("confirm":{"device":")" +
                hex_encode(id_of(0xbb)) +
                R"(","title":"Remove Ann's \"Mac\"?","says":"It stops syncing with your devices. What it already )"
                R"(has stays on it.","buttons":[{"id":"confirm","text":"Remove","role":"destructive"},)"
                R"({"id":"cancel","text":"Cancel","role":"cancel"}]}})");
}

// Builds a real pane, then copies only the away row and the add button into a pane filled by hand.
// The fields left at their defaults must be written as null, which keeps the golden to the one row
// under test.
TEST_F(Pane, AwayRowGolden) {
  DeviceEntry other = entry("Box", 0xbb);
  other.away = true;
  const auto pane = build_devices_pane(en, kWindows, {entry("Me", 0xaa, true), other}, true, {}, kNow);
  std::string out;
  DevicesPane shown;
  shown.lang = "en";
  shown.title = "T";
  shown.rows = {pane.rows.at(1)};
  shown.add = pane.add;
  write_devices_pane(shown, out);
  EXPECT_EQ(out, R"({"lang":"en","title":"T","says":null,"rows":[{"device":")" + hex_encode(id_of(0xbb)) +
                     R"(","name":"Box","kind":"pc","state":"never","status":"Not synced yet",)"
                     R"("away":"Syncs when Box is on the same Wi-Fi","remove":)"
                     R"({"id":"remove","text":"Remove…","role":"plain"}}],"add":)" +
                     kAdd + R"(,"voices":null,"confirm":null})");
}

// This device leads even though "Zed" is last by name. The others compare in lower case: "al"
// before "alice" before "bob". The two spellings of alice are then equal, so id 02 goes before 03;
// a plain byte comparison would have put "Alice" first.
TEST_F(Pane, RowsSortMeFirstThenByLowerCaseNameThenId) {
  const auto pane = build_devices_pane(
      en, kWindows, {entry("bob", 1), entry("alice", 2), entry("Alice", 3), entry("Zed", 9, true), entry("Al", 8)},
      true, {}, kNow);
  std::vector<std::string> names;
  for (const auto& row : pane.rows) names.push_back(row.name + "/" + row.device.substr(0, 2));
  EXPECT_EQ(names, (std::vector<std::string>{"Zed/09", "Al/08", "alice/02", "Alice/03", "bob/01"}));
}

// Walks the limits between states and units, where one second changes the text. It also fixes
// which fact wins when several hold at once.
TEST_F(Pane, StatesAndStatusTexts) {
  // NaN compares false with everything, so it slips through range checks written as comparisons.
  // Such a last sync must still give a readable text, here the smallest age.
  const double nan = std::nan("");
  // One row of input and the three row fields expected from it. An empty `away_text` means the row
  // must carry no away text at all.
  struct Case {
    std::optional<double> last_sync, last_seen;
    bool syncing, away;
    const char* state;
    const char* status;
    std::optional<std::string> away_text;
  };
  const std::optional<double> none;
  // Ages round down: 3599 s is 59m, 3600 s is 1h, 86399 s is 23h, and a time in the future reads
  // as 1m. Silence starts at exactly 60 days, 5184000 s, counted from the latest sign of life: a
  // sync 6000000 s ago stays "synced" at 69d if the device was seen 10 s ago. Syncing hides the
  // away text, and so does silent; never and synced keep it.
  const Case cases[] = {
      {kNow - 30, none, false, false, "synced", "Synced 1m ago", {}},
      {kNow - 3599, none, false, false, "synced", "Synced 59m ago", {}},
      {kNow - 3600, none, false, false, "synced", "Synced 1h ago", {}},
      {kNow - 86399, none, false, false, "synced", "Synced 23h ago", {}},
      {kNow - 86400, none, false, false, "synced", "Synced 1d ago", {}},
      {kNow + 500, none, false, false, "synced", "Synced 1m ago", {}},
      {kNow - 5183999, none, false, false, "synced", "Synced 59d ago", {}},
      {kNow - 5184000, none, false, false, "silent", "Not seen for 60 days", {}},
      {kNow - 6000000, kNow - 10, false, false, "synced", "Synced 69d ago", {}},
      {none, kNow - 6000000, false, false, "silent", "Not seen for 60 days", {}},
      {none, kNow - 10, false, true, "never", "Not synced yet", "Syncs when Box is on the same Wi-Fi"},
      {nan, kNow - 10, false, false, "synced", "Synced 1m ago", {}},
      {kNow - 30, none, true, true, "syncing", "Syncing…", {}},
      {kNow - 30, none, false, true, "synced", "Synced 1m ago", "Syncs when Box is on the same Wi-Fi"},
      {none, none, false, false, "never", "Not synced yet", {}},
      {kNow - 6000000, none, false, true, "silent", "Not seen for 60 days", {}},
  };
  // Each case is rebuilt from a plain entry, so nothing carries over from the one before. The
  // expected text or state is streamed into the message to tell which case failed.
  for (const auto& c : cases) {
    DeviceEntry other = entry("Box", 2);
    other.last_sync = c.last_sync;
    other.last_seen = c.last_seen;
    other.syncing = c.syncing;
    other.away = c.away;
    const DeviceRow row = only_other_row(other);
    EXPECT_EQ(row.state, c.state) << c.status;
    EXPECT_EQ(row.status, c.status) << c.state;
    EXPECT_EQ(row.away, c.away_text) << c.status;
  }
}

// The wording for this device depends on its kind, the platform and the language, and the
// confirmation appears only for a listed device other than this one.
TEST_F(Pane, ThisDeviceAndConfirmation) {
  DeviceEntry phone = entry("Phone", 1, true);
  phone.kind = DeviceKind::phone;
  // The phone kind decides the text here: the row says "This iPhone" although the platform passed
  // is Windows.
  auto pane = build_devices_pane(en, kWindows, {phone, entry("Other", 2)}, true, id_of(1), kNow);
  EXPECT_EQ(pane.rows[0].status, "This iPhone");
  EXPECT_FALSE(pane.rows[0].remove);
  EXPECT_FALSE(pane.confirm);  // naming this device
  pane = build_devices_pane(en, kWindows, {entry("Me", 1, true), entry("Other", 2)}, true, id_of(7), kNow);
  EXPECT_FALSE(pane.confirm);  // naming no listed device
  // Other platforms skip the overlay; other languages take their tables.
  EXPECT_EQ(build_devices_pane(en, InterfacePlatform::macos, {entry("Me", 1, true), entry("O", 2)}, true, {}, kNow)
                .rows[0]
                .status,
            "This Mac");
  const auto de = qev::words::load_strings("yolt", "de");
  // German on Windows shows the translation of "This Mac", because the table is keyed by the Mac
  // wording and the Windows wording applies to English only. The last check keeps the English
  // "This PC" from leaking into a German pane.
  pane = build_devices_pane(de, kWindows, {entry("Me", 1, true), entry("O", 2)}, true, {}, kNow);
  EXPECT_EQ(pane.lang, "de");
  EXPECT_EQ(pane.title, qev::words::localize(de, "Devices"));
  EXPECT_EQ(pane.rows[0].status, qev::words::localize(de, "This Mac"));
  EXPECT_NE(pane.rows[0].status, "This PC");
}

// The unit and the space before it differ by language, and Portuguese also has a singular: 1 gives
// "1 dia", 3 gives "3 dias". A code with no form of its own, such as "xx", gets the plain "12d".
TEST(DaysText, PerLanguage) {
  const std::tuple<const char*, std::int64_t, const char*> cases[] = {
      {"en", 3, "3d"},  {"de", 3, "3d"},     {"zh-Hans", 3, "3天"}, {"zh-Hant", 3, "3天"},
      {"es", 3, "3 d"}, {"fr", 3, "3j"},     {"it", 3, "3 g"},      {"ja", 3, "3日"},
      {"ko", 3, "3일"}, {"pt", 3, "3 dias"}, {"pt", 1, "1 dia"},    {"xx", 12, "12d"},
  };
  for (const auto& [lang, days, text] : cases) EXPECT_EQ(days_text(lang, days), text) << lang;
}

DeviceKind kind_of(std::string_view platform) { return device_kind_of_platform(platform); }

// Both phone systems map to one kind, and an empty platform name falls back to pc, so a device
// that reports nothing still gets a valid kind.
TEST(DeviceKinds, FromPlatform) {
  EXPECT_EQ(kind_of("macos"), DeviceKind::mac);
  EXPECT_EQ(kind_of("ios"), DeviceKind::phone);
  EXPECT_EQ(kind_of("android"), DeviceKind::phone);
  EXPECT_EQ(kind_of("windows"), DeviceKind::pc);
  EXPECT_EQ(kind_of(""), DeviceKind::pc);
}

// Adds a pairing offer to the English table from Pane. The two helpers here take the same state
// down two paths: one to the written JSON, one to the view before writing, where single fields can
// be checked.
struct Dialog : Pane {
  // The code was made 599 s before kNow and lasts 600 s, so it ends at kNow + 1. That leaves one
  // second of life, enough to test both sides of expiry by moving the clock a single second.
  PairingOffer offer{PairingCode{"desk.local", {}, kNow - 599, 52421, false}, "https://link"};
  // Hides the json_of of Pane, so inside these tests the name means the dialog and not the devices
  // pane. `now` can be moved to let the offer expire.
  std::string json_of(const PairingState& state, double now = kNow) {
    std::string out;
    write_add_device_dialog(add_device_dialog(en, kWindows, state, false, std::nullopt, now), out);
    return out;
  }
  // The defaults describe the plain case: Windows, code not hidden, not the "later" form, local
  // network state unknown. Tests override only what they are about, but the arguments are
  // positional and the two bools are easy to swap.
  PairingView view(const PairingState& state, bool hidden = false, bool later = false,
                   std::optional<LocalNetwork> network = {}, InterfacePlatform platform = kWindows) {
    return build_add_device_dialog(en, platform, state, hidden, network, kNow, later);
  }
};

const std::string kCancel = R"({"id":"cancel","text":"Cancel","role":"cancel"})";
const std::string kNewCode = R"({"id":"new_code","text":"New code","role":"primary"})";

// At kNow the code has one second left and "ends" is 1700000001.0. At kNow + 1 it has already
// expired, so the end time itself no longer counts as valid. The expired form drops the link, the
// end time and the notes, and puts a new-code button before cancel.
TEST_F(Dialog, CodeGolden) {
  EXPECT_EQ(json_of(offer),
            R"({"lang":"en","title":"Add a device","pairing":{"state":"code","says":"On your iPhone, open Yolt and )"
            R"(tap Scan Code, or point the Camera at this code.","qr":"https://link","ends":1700000001.0,"notes":[)"
            R"("This code works once, for 10 minutes.","Your transcripts, notes and call details, the people and )"
            R"(voices Yolt knows, and your name, dictionary and memory settings go to this device too, encrypted, )"
            R"(over your network only. The audio stays on the device that recorded it."],"digits":null,)"
            R"("progress":null,"buttons":[)" +
                kCancel + R"(],"local_network":null}})");
  EXPECT_EQ(json_of(offer, kNow + 1),
            R"({"lang":"en","title":"Add a device","pairing":{"state":"expired","says":"This code has expired.",)"
            R"("qr":null,"ends":null,"notes":[],"digits":null,"progress":null,"buttons":[)" +
                kNewCode + "," + kCancel + R"(],"local_network":null}})");
}

TEST_F(Dialog, CheckWithLocalNetworkAndJoinedGolden) {
  // Writes a finished view inside a dialog with a fixed language and title, so a view made for
  // another platform can be compared as JSON.
  const auto written = [](PairingView view) {
    std::string out;
    write_add_device_dialog(AddDeviceDialog{"en", "Add", std::move(view)}, out);
    return out;
  };
  // On the Mac the confirm button reads "Add Device", while OtherStates expects "Add device" on
  // Windows. The six digits are split as "123 456" for reading aloud or comparing, and the denied
  // network state brings its own block with the way to the system settings.
  EXPECT_EQ(
      written(view(PairingCheck{"Ann's Mac", "123456"}, false, false, LocalNetwork::denied, InterfacePlatform::macos)),
      R"({"lang":"en","title":"Add","pairing":{"state":"check","says":"Does Ann's Mac show this code?",)"
      R"("qr":null,"ends":null,"notes":[],"digits":"123 456","progress":null,"buttons":[)"
      R"({"id":"confirm","text":"Add Device","role":"primary"},{"id":"cancel","text":"Cancel","role":"cancel"}],)"
      R"("local_network":{"state":"denied","title":"Local Network","status":"Off","why":"So your iPhone and )"
      R"(your other computers find this Mac on your network.","how":"In System Settings, Privacy & Security, )"
      R"(Local Network: turn on Yolt. If Yolt is not in the list, add it with +.","button":)"
      R"({"id":"open_settings","text":"Open Settings","role":"plain"}}}})");
  // The pair is calls done and calls in total, in that order: {3, 40} gives "3 of 40". Once joined
  // there is nothing left to cancel, so "done" is the only button.
  EXPECT_EQ(written(view(PairingJoined{"Ann's Mac", std::pair<std::uint64_t, std::uint64_t>{3, 40}})),
            R"({"lang":"en","title":"Add","pairing":{"state":"joined","says":"Ann's Mac is in your library.",)"
            R"("qr":null,"ends":null,"notes":[],"digits":null,"progress":"First sync: 3 of 40 calls","buttons":[)"
            R"({"id":"done","text":"Done","role":"primary"}],"local_network":null}})");
}

TEST_F(Dialog, OtherStates) {
  // Hiding removes the link and the notes but keeps the end time, because the code goes on running
  // out while it is not shown.
  auto hidden = view(offer, true);
  EXPECT_EQ(hidden.state, "hidden");
  EXPECT_EQ(hidden.says, "The code is hidden during a call or while your screen is shared.");
  EXPECT_FALSE(hidden.qr);
  EXPECT_EQ(hidden.ends, kNow + 1);
  EXPECT_TRUE(hidden.notes.empty());

  // An offer whose code has been tried must look the same as an explicit refusal, so both go
  // through the same checks. The end time is gone because the code can no longer be used.
  PairingOffer tried = offer;
  tried.code.tried = true;
  for (const PairingState& state : {PairingState(tried), PairingState(PairingRefused{})}) {
    const auto refused = view(state);
    EXPECT_EQ(refused.state, "refused");
    EXPECT_EQ(refused.says, "Another device tried this code. Make a new one.");
    EXPECT_EQ(refused.buttons.size(), 2u);
    EXPECT_FALSE(refused.ends);
  }

  const auto check = view(PairingCheck{"Ann's Mac", "123456"});
  EXPECT_EQ(check.state, "check");
  EXPECT_EQ(check.says, "Does Ann's Mac show this code?");
  EXPECT_EQ(check.digits, "123 456");
  EXPECT_EQ(check.buttons, (std::vector<Button>{{"confirm", "Add device", ButtonRole::primary},
                                                {"cancel", "Cancel", ButtonRole::cancel}}));

  const auto joined = view(PairingJoined{"Ann's Mac", std::pair<std::uint64_t, std::uint64_t>{3, 40}});
  EXPECT_EQ(joined.says, "Ann's Mac is in your library.");
  EXPECT_EQ(joined.progress, "First sync: 3 of 40 calls");
  EXPECT_FALSE(joined.digits);
  EXPECT_EQ(joined.buttons, (std::vector<Button>{{"done", "Done", ButtonRole::primary}}));
  // With no counts there is no progress line at all, instead of one with zeros.
  EXPECT_FALSE(view(PairingJoined{"X", std::nullopt}).progress);

  // The "later" form is still in state "code", but without text and notes, and its single button
  // has the id "dismiss" instead of "cancel", so the two can be told apart by id.
  const auto later = view(offer, false, true);
  EXPECT_EQ(later.state, "code");
  EXPECT_FALSE(later.says);
  EXPECT_TRUE(later.notes.empty());
  EXPECT_EQ(later.buttons, (std::vector<Button>{{"dismiss", "Not now", ButtonRole::cancel}}));
}

// The block needs both macOS and a state that uses the network. Windows leaves it out even when
// access is denied.
TEST_F(Dialog, LocalNetworkBlockOnlyOnMacForItsStates) {
  EXPECT_FALSE(view(offer, false, false, LocalNetwork::denied).local_network);  // Windows
  const auto denied = view(offer, false, false, LocalNetwork::denied, InterfacePlatform::macos).local_network;
  ASSERT_TRUE(denied);
  EXPECT_EQ(denied->state, "denied");
  EXPECT_EQ(denied->status, "Off");
  EXPECT_EQ(denied->how,
            "In System Settings, Privacy & Security, Local Network: turn on Yolt. If Yolt is not in "
            "the list, add it with +.");
  EXPECT_EQ(denied->button, (Button{"open_settings", "Open Settings", ButtonRole::plain}));
  // Not asked yet leads to an "allow" button, since the system can still prompt; denied leads to
  // the settings instead.
  const auto asked = view(PairingCheck{"A", "1"}, false, false, LocalNetwork::not_asked, InterfacePlatform::macos);
  ASSERT_TRUE(asked.local_network);
  EXPECT_EQ(asked.local_network->button, (Button{"allow_local_network", "Allow", ButtonRole::plain}));
  // A hidden code still shows the block. Granted access has nothing left to do, so the button is
  // absent.
  const auto granted = view(offer, true, false, LocalNetwork::granted, InterfacePlatform::macos).local_network;
  ASSERT_TRUE(granted);
  EXPECT_EQ(granted->status, "On");
  EXPECT_FALSE(granted->button);
  // A refused pairing leaves the block out even on the Mac.
  EXPECT_FALSE(view(PairingRefused{}, false, false, LocalNetwork::granted, InterfacePlatform::macos).local_network);
}

}  // namespace
}  // namespace yolt::sync
