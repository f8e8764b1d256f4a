// The devices pane read from a real sync store, its helpers, and the devices
// commands as the settings page sends them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_support.hpp"
#include "yolt/foundation/hex.hpp"
#include "yolt/core/sync/membership.hpp"
#include "yolt/core/sync/pairing.hpp"
#include "yolt/core/sync/store.hpp"
#include "yolt/core/sync/write.hpp"
#include "yolt/window/settings/devices.hpp"

namespace yolt::window {
namespace {

using platform::TempFolder;
using testing::CommandWorld;

// A fixed time in seconds, used both for writing the store and for reading the pane, so that ages
// shown in the pane come out the same on every run.
constexpr double kNow = 1'700'000'000.0;

// Goes through the written text and parses it again, so the tests check the writer's output along
// with the loaded pane.
json::Value pane_json(const sync::DevicesPane& pane) {
  std::string out;
  sync::write_devices_pane(pane, out);
  return json::Value::parse(out);
}

// A data home whose sync store holds a library made by this computer.
struct Library {
  // The order of these members matters, as each is initialised from those above it: the identity
  // is loaded from home, which also makes the sync folder, and only then can the store be opened
  // inside it with that identity's device id.
  platform::Path home;
  sync::Identity me = load_device_identity(home).value();
  sync::SyncStore store = sync::open_sync_store(home / "sync" / "store.sqlite", me.device).value();
  FakeClock clock{kNow};

  explicit Library(platform::Path at) : home(std::move(at)) {
    // This computer becomes the library's first device, named Desk. With no further device added,
    // the pane still shows the library as unsynced.
    const sync::DeviceInfo info{"Desk", "windows", "0.2.5", 1, 1};
    EXPECT_TRUE(sync::create_library(store, me, info, kNow, sync::LinkLog{clock, home}));
  }
  // Puts another device into the library by writing its rows directly, with no pairing. Each call
  // makes a new identity, so two devices never share an id even when name and platform are equal.
  // The id is returned for use in meta keys and commands.
  sync::DeviceId add(std::string name, std::string platform) {
    const sync::Identity other = sync::new_identity();
    const sync::DeviceInfo info{std::move(name), std::move(platform), "1.0", 1, 1};
    EXPECT_TRUE(sync::apply_row_batch(
        store, kNow, sync::device_rows(other.device, sync::sealing_public_key(other), info, me.device)));
    return other.device;
  }
  // A failed ASSERT leaves only this helper: the test is marked as failed, but its next statement
  // still runs.
  void meta(const std::string& key, const std::string& value) { ASSERT_TRUE(sync::meta_put(store, key, value)); }
};

TEST(DevicesPane, WithoutAStoreIsTheUnsyncedPaneAndCreatesNothing) {
  TempFolder home;
  const auto words = qev::words::load_strings("yolt", "en");
  const auto pane = pane_json(load_devices_pane(home.path(), words, kNow, std::nullopt));
  EXPECT_EQ(pane["rows"], json::Value::array());
  EXPECT_TRUE(pane["says"].is_string());
  EXPECT_TRUE(pane["voices"].is_null());
  EXPECT_TRUE(pane["confirm"].is_null());
  EXPECT_EQ(pane["title"], "Devices");
  // Reading the pane must leave the data home untouched, so not even the sync folder may appear.
  EXPECT_FALSE(platform::path_exists(home.path() / "sync"));
}

TEST(DevicesPane, RowsComeFromTheLibraryAndItsMeta) {
  TempFolder folder;
  Library library(folder.path());
  const auto phone = library.add("Phone", "android");
  const auto laptop = library.add("Laptop", "linux");
  const auto mac = library.add("Studio", "macos");
  library.meta("last_sync:" + hex_encode(phone), std::to_string(kNow - 120));
  // A last sync that is not a number counts as none: Laptop ends up as "never", just like Studio,
  // which has no entry at all.
  library.meta("last_sync:" + hex_encode(laptop), "yesterday");
  const auto words = qev::words::load_strings("yolt", "en");

  struct Expected {
    std::string name, kind, state;
    bool removable;
  };
  // Rows are expected by name, not in the order of adding, where Phone came before Laptop. Both
  // windows and linux give the kind pc, and only this computer's own row has no way to remove it.
  const std::vector<Expected> expected = {{"Desk", "pc", "me", false},
                                          {"Laptop", "pc", "never", true},
                                          {"Phone", "phone", "synced", true},
                                          {"Studio", "mac", "never", true}};
  const auto pane = pane_json(load_devices_pane(library.home, words, kNow, mac));
  // Stops the test when the count differs, since the loop below indexes the rows by the expected
  // list.
  ASSERT_EQ(pane["rows"].size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& row = pane["rows"][i];
    EXPECT_EQ(row["name"], expected[i].name);
    EXPECT_EQ(row["kind"], expected[i].kind) << expected[i].name;
    EXPECT_EQ(row["state"], expected[i].state) << expected[i].name;
    EXPECT_EQ(row["remove"].is_object(), expected[i].removable) << expected[i].name;
    EXPECT_TRUE(row["away"].is_null());
  }
  EXPECT_EQ(pane["rows"][0]["device"], hex_encode(library.me.device));
  // The entry was written as kNow - 120, and 120 seconds are shown as two minutes.
  EXPECT_EQ(pane["rows"][2]["status"], "Synced 2m ago");
  EXPECT_TRUE(pane["says"].is_null());
  EXPECT_EQ(pane["confirm"]["device"], hex_encode(mac));

  // Only exactly "off" stops the sharing of voice prints.
  for (const auto& [stored, on] : std::vector<std::pair<std::string, bool>>{{"OFF", true}, {"off", false}}) {
    library.meta("voices", stored);
    EXPECT_EQ(pane_json(load_devices_pane(library.home, words, kNow, std::nullopt))["voices"]["on"], on) << stored;
  }
}

TEST(DevicesPane, ALibraryOfThisComputerAloneIsShownAsUnsynced) {
  TempFolder folder;
  Library library(folder.path());
  const auto words = qev::words::load_strings("yolt", "en");
  // Passes this computer's own id as the device to remove, to show that it brings up no
  // confirmation.
  const auto alone = load_devices_pane(library.home, words, kNow, library.me.device);
  const auto unsynced = load_devices_pane(TempFolder().path(), words, kNow, std::nullopt);
  EXPECT_EQ(pane_json(alone), pane_json(unsynced));  // no confirmation for this computer either
}

TEST(DeviceIdentity, KeptWhenWholeAndReplacedWhenNot) {
  TempFolder home;
  const auto key = home.path() / "sync" / "identity.key";
  const auto first = load_device_identity(home.path());
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(platform::read_whole_file(key)->size(), 64u);
  // A second load must read the stored key back. A new identity on each start would make this
  // computer a stranger to its own library.
  EXPECT_EQ(load_device_identity(home.path())->device, first->device);

  // One byte short of the 64 that a whole key has, so the file is readable but unusable. The load
  // then succeeds with a new identity and writes a full key over it.
  ASSERT_TRUE(platform::write_whole_file(key, std::string(63, 'x')));
  const auto second = load_device_identity(home.path());
  ASSERT_TRUE(second) << second.error();
  EXPECT_NE(second->device, first->device);
  EXPECT_EQ(platform::read_whole_file(key)->size(), 64u);
}

TEST(DeviceIdentity, FailuresNameTheirStep) {
  TempFolder home;
  ASSERT_TRUE(platform::write_whole_file(home.path() / "file", "a file where a folder should be"));
  // The path leads through a regular file, so the folders below it cannot be made, whatever rights
  // the test runs with.
  const auto blocked = load_device_identity(home.path() / "file" / "home");
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().starts_with("create sync dir: ")) << blocked.error();

  TempFolder other;
  // A key that cannot be read now is not thrown away for a new one.
  ASSERT_TRUE(platform::make_folder(other.path() / "sync"));
  // A folder in the key's place exists but cannot be read as a file, which sets it apart from a
  // missing key and from one of the wrong size.
  ASSERT_TRUE(platform::make_folder(other.path() / "sync" / "identity.key"));
  const auto unreadable = load_device_identity(other.path());
  ASSERT_FALSE(unreadable);
  EXPECT_TRUE(unreadable.error().starts_with("read identity: ")) << unreadable.error();
}

TEST(DeviceName, EnvironmentThenHostnameFileThenFallback) {
  TempFolder folder;
  const auto file = folder.path() / "hostname";
  const auto missing = folder.path() / "none";
  ASSERT_TRUE(platform::write_whole_file(file, "  box-7\n"));
  struct Case {
    std::optional<std::string> computer, host;
    bool file;
    std::string name;
  };
  // Unset and blank differ for COMPUTERNAME: unset goes on to HOSTNAME, while blank skips HOSTNAME
  // and gives box-7 from the file. A value that is not valid UTF-8, such as the one ending in byte
  // 0xff, is passed over like an unset one. Names are trimmed at both ends.
  const std::vector<Case> cases = {
      {" Desk \n", "other", true, "Desk"},     {std::nullopt, "\tlaptop ", true, "laptop"},
      {"bad\xff", "laptop", true, "laptop"},   {"   ", "laptop", true, "box-7"},  // blank: straight to the file
      {"   ", "laptop", false, "Windows PC"},  {std::nullopt, std::nullopt, true, "box-7"},
      {std::nullopt, "", false, "Windows PC"},
  };
  for (const auto& c : cases) {
    platform::MapEnvironment env;
    // Sets a variable only when the case has a value, so that nullopt stands for a variable that
    // is absent, not one that is empty.
    if (c.computer) env.set("COMPUTERNAME", *c.computer);
    if (c.host) env.set("HOSTNAME", *c.host);
    EXPECT_EQ(device_name(env, c.file ? file : missing), c.name) << c.computer.value_or("-");
  }
}

// ---- Commands ----------------------------------------------------------------

struct DevicesCommands : ::testing::Test {
  CommandWorld world;
  std::string computer = "Anna's PC (work)";
  void SetUp() override {
    // The name is read when the command asks for it, so the commands don't depend on the name of
    // the machine that runs the tests.
    world.env->device_name = [this] { return computer; };
  }
  platform::Path store_path() const { return world.home.path() / "sync" / "store.sqlite"; }
};

TEST_F(DevicesCommands, PaneAsksForConfirmationOnlyOfAnotherDevice) {
  Library library(world.home.path());
  const auto other = library.add("Laptop", "linux");
  const std::string id = hex_encode(other);
  std::string upper = id;
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Null, text that is not hex, an id one byte short and this computer's own id all leave the pane
  // without a confirmation, yet the command succeeds. The other device's id is accepted in either
  // letter case.
  const std::vector<std::pair<json::Value, bool>> cases = {
      {nullptr, false}, {"zz", false}, {id.substr(2), false}, {hex_encode(library.me.device), false},
      {id, true},       {upper, true}};
  for (const auto& [removing, confirms] : cases) {
    json::Value args = json::Value::object();
    args["removing"] = removing;
    const auto answer = world.run("devices_pane", args);
    ASSERT_TRUE(answer.ok) << answer.json;
    EXPECT_EQ(answer.value()["confirm"].is_object(), confirms) << removing.dump();
  }
  EXPECT_TRUE(world.run("devices_pane").ok);  // the key may be left out
  // A value of the wrong type fails the whole command, unlike an unusable string.
  EXPECT_FALSE(world.run("devices_pane", {{"removing", 5}}).ok);
}

TEST_F(DevicesCommands, RemoveRefusesBadIdsAndAnswersWithoutALibrary) {
  // 62 hex digits make 31 bytes, one fewer than a device id has. The refusal comes before anything
  // is created on disk, as the missing sync folder shows.
  const auto short_id = world.run("devices_remove", {{"device", std::string(62, 'a')}});
  EXPECT_FALSE(short_id.ok);
  EXPECT_EQ(short_id.value(), "invalid device id");
  EXPECT_FALSE(platform::path_exists(world.home.path() / "sync"));

  // With 64 digits the id is well formed, so the command gets as far as looking for a library and
  // fails there instead.
  const auto outside = world.run("devices_remove", {{"device", std::string(64, 'a')}});
  EXPECT_FALSE(outside.ok);
  EXPECT_EQ(outside.value(), "not in a library");
}

TEST_F(DevicesCommands, RemoveTakesTheDeviceOffThePane) {
  Library library(world.home.path());
  const auto laptop = library.add("Laptop", "linux");
  // The phone keeps the library at two devices after the removal. With this computer alone the
  // pane would turn into the unsynced one, which has no rows to compare.
  library.add("Phone", "ios");
  const auto answer = world.run("devices_remove", {{"device", hex_encode(laptop)}});
  ASSERT_TRUE(answer.ok) << answer.json;
  const auto pane = answer.value();
  std::vector<std::string> names;
  for (const auto& row : pane["rows"]) names.push_back(row["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"Desk", "Phone"}));
  EXPECT_TRUE(pane["confirm"].is_null());
}

TEST_F(DevicesCommands, VoicesSwitchIsStoredInMeta) {
  Library library(world.home.path());
  // A second device is needed here, because the pane of a lone computer has null for voices and so
  // no switch to read.
  library.add("Phone", "ios");
  for (const bool on : {false, true}) {
    const auto answer = world.run("devices_set_voices", {{"on", on}});
    ASSERT_TRUE(answer.ok) << answer.json;
    EXPECT_EQ(answer.value()["voices"]["on"], on);
    // Read from the store through the test's own handle, so an answer that merely repeats the
    // argument is not enough.
    EXPECT_EQ(sync::meta_get(library.store, "voices").value(), on ? "on" : "off");
  }
  EXPECT_FALSE(world.run("devices_set_voices").ok);
}

TEST_F(DevicesCommands, AddCodeMakesTheLibraryAndAFreshLink) {
  const auto answer = world.run("devices_add_code");
  ASSERT_TRUE(answer.ok) << answer.json;
  const auto sheet = answer.value();
  EXPECT_EQ(sheet["title"], "Add a device");  // the PC wording
  const auto& pairing = sheet["pairing"];
  EXPECT_EQ(pairing["state"], "code");
  // The code runs out 600 seconds after it was made, by the world's clock.
  EXPECT_EQ(pairing["ends"], world.clock->now() + 600);
  EXPECT_TRUE(pairing["local_network"].is_null());
  const auto link = sync::parse_pairing_link(pairing["qr"].get<std::string>());
  ASSERT_TRUE(link) << pairing["qr"];
  // The host is the computer's name with the apostrophe, blanks and brackets dropped and .local
  // added.
  EXPECT_EQ(link->host, "AnnasPCwork.local");
  // The port used while the store has no listener_port. The second code below takes the stored
  // one.
  EXPECT_EQ(link->port, 52421);

  const auto me = load_device_identity(world.home.path()).value();
  // The identity is loaded again from disk, so a match shows that the command put the kept key
  // into the link and not a passing one.
  EXPECT_EQ(link->key, sync::sealing_public_key(me));
  auto store = sync::open_sync_store(store_path(), me.device).value();
  const auto state = sync::library_state_from_rows(store, me).value();
  ASSERT_TRUE(state.library);
  ASSERT_EQ(state.devices.size(), 1u);
  EXPECT_EQ(state.devices.begin()->second.name, computer);
  EXPECT_EQ(state.devices.begin()->second.platform, "windows");

  // The next code finds the library, takes the listener's port, and has a
  // secret of its own.
  ASSERT_TRUE(sync::meta_put(store, "listener_port", "40123"));
  const auto again = world.run("devices_add_code");
  const auto next = sync::parse_pairing_link(again.value()["pairing"]["qr"].get<std::string>());
  ASSERT_TRUE(next);
  EXPECT_EQ(next->port, 40123);
  EXPECT_NE(next->secret, link->secret);
  // Asking for a second code must reuse the library, otherwise devices paired with the first code
  // would be in another one.
  EXPECT_EQ(meta_get(store, "library").value(), state.library);
}

}  // namespace
}  // namespace yolt::window
