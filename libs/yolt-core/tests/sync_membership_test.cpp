// Library membership: device rows, key epochs and the state read back.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sync_support.hpp"
#include "yolt/core/constants.hpp"
#include "yolt/foundation/hex.hpp"
#include "yolt/core/sync/membership.hpp"
#include "yolt/foundation/testing/fake_clock.hpp"
#include "yolt/platform/files.hpp"

namespace yolt::sync {
namespace {

using testing::edit;
using testing::int_of;
using testing::text_of;

constexpr double kNow = 1700000000.0;

// Member order matters: the store is opened with the id of me inside home, and the log refers to
// clock, so those must be built first and destroyed last. No library exists until a test calls
// create().
struct Membership : ::testing::Test {
  platform::TempFolder home;
  Identity me = new_identity();
  Identity other = new_identity();
  SyncStore store = testing::open_or_die(home.path() / "sync" / "store.sqlite", me.device);
  FakeClock clock{kNow};
  LinkLog log{clock, home.path()};
  DeviceInfo info{"Desk", "windows", "0.2.5", 1, 1};

  // Uses EXPECT and not ASSERT because the fatal form can only return from a void function. On
  // failure the test is marked failed and goes on with an empty id.
  std::string create() {
    auto library = create_library(store, me, info, kNow, log);
    EXPECT_TRUE(library) << library.error().display();
    return library.value_or("");
  }
  // Writes the device's rows straight into the store, as added by me. No epoch is made here, so
  // the device holds no key until a later new_epoch seals one to it.
  void add(const Identity& device, std::string name) {
    DeviceInfo theirs{std::move(name), "macos", "0.3.0", 1, 1};
    ASSERT_TRUE(
        apply_row_batch(store, kNow, device_rows(device.device, sealing_public_key(device), theirs, me.device)));
  }
  void write(std::vector<RowEdit> edits) { ASSERT_TRUE(apply_row_batch(store, kNow, std::move(edits))); }
  // The member ids that an epoch has a sealed row for.
  std::vector<std::string> sealed_to(const std::string& epoch) {
    std::vector<std::string> keys;
    const auto rows = rows_of_object(store, "epoch", epoch).value();
    for (const auto& row : rows) {
      // A sealed row carries the member's id in hex as its key and the sealed box as its value, so
      // the keys alone tell who was included.
      if (row.key.field == "sealed") keys.push_back(row.key.key);
    }
    return keys;
  }
  // Reads the one shared store as the given identity. The rows are the same for both devices; what
  // differs is which sealed keys that identity can open.
  LibraryState state_of(const Identity& identity) {
    auto state = library_state_from_rows(store, identity);
    EXPECT_TRUE(state) << state.error().display();
    return state.value_or(LibraryState{});
  }
};

TEST_F(Membership, CreateLibraryWritesTheDeviceAndTheFirstEpoch) {
  const std::string library = create();
  // 32 hex digits, so the id is 16 bytes long. It is kept in the store's meta table and not in a
  // row.
  ASSERT_EQ(library.size(), 32u);
  EXPECT_TRUE(hex_decode(library));
  EXPECT_EQ(meta_get(store, "library").value(), library);

  const std::string id = hex_encode(me.device);
  const auto rows = rows_of_object(store, "device", id).value();
  std::map<std::string, std::string> fields;
  for (const auto& row : rows) fields[row.key.field] = value_text(row.value);
  // The exact map also proves that no further field is written. The first device has nobody to add
  // it, so added_by is its own id.
  EXPECT_EQ(fields, (std::map<std::string, std::string>{{"added_by", "\"" + id + "\""},
                                                        {"name", "\"Desk\""},
                                                        {"noise", "\"" + hex_encode(sealing_public_key(me)) + "\""},
                                                        {"platform", "\"windows\""},
                                                        {"proto", "1"},
                                                        {"rank", "1"},
                                                        {"version", "\"0.2.5\""}}));
  // An epoch's name is its number, a dash and the id of the device that made it, so two devices
  // that pick the same number still make separate epochs.
  const std::string epoch = "1-" + id;
  EXPECT_EQ(list_objects(store, "epoch").value(), std::vector<std::string>{epoch});
  EXPECT_EQ(value_text(get_row(store, row_key("epoch", epoch, "made")).value()->value), "1");
  EXPECT_EQ(sealed_to(epoch), std::vector<std::string>{id});
  // Sealed rows are of type set, one entry for each member under the same field.
  EXPECT_EQ(get_row(store, row_key("epoch", epoch, "sealed", id)).value()->ty, ValueType::set);

  const auto state = state_of(me);
  EXPECT_EQ(state.library, library);
  EXPECT_EQ(state.me, me.device);
  ASSERT_EQ(state.devices.size(), 1u);
  const DeviceRecord& record = state.devices.at(me.device);
  EXPECT_EQ(record, (DeviceRecord{me.device, "Desk", "windows", "0.2.5", 1, 1, sealing_public_key(me), me.device}));
  EXPECT_EQ(state.current, epoch);
  ASSERT_EQ(state.keys.size(), 1u);
  EXPECT_TRUE(state.keys.contains(epoch));
}

TEST_F(Membership, EpochNumbersFollowTheHighestOfAnyDevice) {
  create();
  const std::string id = hex_encode(me.device);
  // create() made epoch 1, so the next is 2.
  EXPECT_EQ(new_epoch(store, me, kNow, log).value(), "2-" + id);

  const std::string theirs = hex_encode(other.device);
  // The number another device reached counts too, although this epoch has no seal for me: 7 leads
  // to 8.
  write({edit("epoch", "7-" + theirs, "made", 7)});
  EXPECT_EQ(new_epoch(store, me, kNow, log).value(), "8-" + id);

  // Values that are no non-negative integer count for nothing.
  const json::Value ignored[] = {-20, 50.0, json::Value("90"), nullptr, 1e3};
  // These names hold no number, so only the made value could count. 50.0 and 1e3 are
  // floating-point and "90" is text; had one been taken, the next number would be 51, 1001 or 91
  // instead of 9.
  for (std::size_t i = 0; i < std::size(ignored); ++i) {
    write({edit("epoch", "x" + std::to_string(i), "made", ignored[i])});
  }
  EXPECT_EQ(new_epoch(store, me, kNow, log).value(), "9-" + id);
  // The epoch another device made without a seal for this one is not a key here.
  const auto state = state_of(me);
  EXPECT_FALSE(state.keys.contains("7-" + theirs));
  // The four keys are those of the epochs made here: 1, 2, 8 and 9.
  EXPECT_EQ(state.keys.size(), 4u);
  EXPECT_EQ(state.current, "9-" + id);
}

TEST_F(Membership, RemovedDeviceGetsNoNewKey) {
  create();
  add(other, "Laptop");
  const std::string both = new_epoch(store, me, kNow, log).value();
  const std::string mine = hex_encode(me.device), theirs = hex_encode(other.device);
  // The seals are listed in key order and the ids are random, so the smaller id is expected first.
  EXPECT_EQ(sealed_to(both), (std::vector<std::string>{std::min(mine, theirs), std::max(mine, theirs)}));
  EXPECT_EQ(state_of(other).keys.size(), 1u);  // the other opens the epoch sealed to it

  // Removal makes the next epoch itself and returns its name; no separate new_epoch call is
  // needed. The numbers run 1 from create(), 2 for both devices, 3 without the removed one.
  const std::string after = remove_device(store, me, other.device, kNow, log).value();
  EXPECT_EQ(after, "3-" + mine);
  EXPECT_EQ(sealed_to(after), std::vector<std::string>{mine});
  const auto state = state_of(me);
  EXPECT_FALSE(state.devices.contains(other.device));
  EXPECT_EQ(state.removed, std::set<DeviceId>{other.device});
  EXPECT_EQ(state.current, after);
  // Its rows are gone but the tombstone; it opens only what it had.
  EXPECT_EQ(rows_of_object(store, "device", theirs).value().size(), 1u);
  const auto theirs_now = state_of(other);
  // Removal takes back nothing already sealed: the removed device still opens epoch 2 but has no
  // seal in epoch 3.
  EXPECT_TRUE(theirs_now.keys.contains(both));
  EXPECT_FALSE(theirs_now.keys.contains(after));
}

TEST_F(Membership, OwnDeviceMayBeRemoved) {
  create();
  const auto epoch = remove_device(store, me, me.device, kNow, log);
  ASSERT_TRUE(epoch) << epoch.error().display();
  // The only member is gone, so the new epoch is sealed to nobody. That is a valid result and not
  // an error.
  EXPECT_TRUE(sealed_to(*epoch).empty());
  EXPECT_EQ(state_of(me).removed, std::set<DeviceId>{me.device});
}

// A member that cannot be sealed to loses only its own seal. The epoch is still made for the
// others, and the log says which device was skipped.
TEST_F(Membership, LowOrderMemberIsLeftOutAndLoggedWithoutKeys) {
  create();
  const DeviceId odd = testing::device_of(0x5a);
  DeviceInfo theirs{"Odd", "ios", "1", 1, 1};
  write(device_rows(odd, Key32{}, theirs, me.device));
  const auto epoch = new_epoch(store, me, kNow, log);
  ASSERT_TRUE(epoch) << epoch.error().display();
  EXPECT_EQ(sealed_to(*epoch), std::vector<std::string>{hex_encode(me.device)});

  const std::string text = platform::read_whole_file(home.path() / "yolt.log").value();
  EXPECT_NE(text.find("epoch member skipped"), std::string::npos) << text;
  EXPECT_NE(text.find("device=" + hex_encode(odd)), std::string::npos) << text;
  const auto state = state_of(me);
  // The log may name devices but must hold neither an epoch key nor the sealing secret. The check
  // looks for their hex form.
  for (const auto& [name, key] : state.keys) EXPECT_EQ(text.find(hex_encode(key.bytes)), std::string::npos);
  EXPECT_EQ(text.find(hex_encode(me.sealing_secret)), std::string::npos);
}

// The library id is part of the data a seal is bound to, so under another id the existing seal no
// longer opens. Reading the state still succeeds; it has no keys and therefore no current epoch.
TEST_F(Membership, EpochOfAnotherLibraryIdDoesNotOpen) {
  create();
  ASSERT_TRUE(meta_put(store, "library", std::string(32, 'f')));
  const auto state = state_of(me);
  EXPECT_TRUE(state.keys.empty());
  EXPECT_FALSE(state.current);
}

TEST_F(Membership, SameNumberGoesToTheLaterMadeStamp) {
  const std::string library = create();
  const std::string mine = hex_encode(me.device);
  const Key32 noise = sealing_public_key(me);
  // Makes an epoch by hand with a chosen name. The seal must be bound to this library, epoch name
  // and device, or it would not open and the epoch could not become current.
  auto sealed_epoch = [&](const std::string& name, int made) {
    const std::string data = epoch_seal_data(library, name, me.device);
    const auto box =
        seal_box(noise, Key32{}, {reinterpret_cast<const std::uint8_t*>(data.data()), data.size()}).value();
    write({edit("epoch", name, "made", made), RowEdit{std::nullopt, row_key("epoch", name, "sealed", mine),
                                                      json::Value(hex_encode(box)), ValueType::set}});
  };
  // Epochs are listed in name order; the later stamp wins either way round.
  sealed_epoch("5-b", 5);
  // Both orders are tried so that neither the first nor the last name could win by chance: 5-a is
  // written after 5-b, then 6-b after 6-a. The writes pass the same kNow, so a later write must
  // get a later stamp without the clock moving.
  sealed_epoch("5-a", 5);
  EXPECT_EQ(state_of(me).current, "5-a");
  sealed_epoch("6-a", 6);
  sealed_epoch("6-b", 6);
  EXPECT_EQ(state_of(me).current, "6-b");
}

TEST_F(Membership, MalformedDeviceRowsAreSkippedOrDefaulted) {
  const std::string noise = hex_encode(sealing_public_key(other));
  const std::string good = hex_encode(other.device);
  // A device without a valid id or a 32-byte noise key is dropped whole. For the good one, a bad
  // field falls back alone: the numeric name becomes "", proto -3 becomes 0 and added_by "zz"
  // becomes none. The rank 0x100000007 keeps its low 32 bits, 7.
  write({
      edit("device", "not-an-id", "noise", noise),
      edit("device", std::string(64, 'a'), "noise", "12"),  // not 32 bytes
      edit("device", std::string(64, 'b'), "name", "No noise"),
      edit("device", good, "noise", noise),
      edit("device", good, "name", 5),
      edit("device", good, "proto", -3),
      edit("device", good, "rank", std::uint64_t{0x100000007}),
      edit("device", good, "added_by", "zz"),
  });
  const auto state = state_of(me);
  ASSERT_EQ(state.devices.size(), 1u);
  EXPECT_EQ(state.devices.begin()->second,
            (DeviceRecord{other.device, "", "", "", 0, 7, sealing_public_key(other), std::nullopt}));
  // The state can be read without a library, and the devices are listed all the same.
  EXPECT_FALSE(state.library);
}

TEST_F(Membership, NewEpochOutsideALibraryWritesNothing) {
  const auto epoch = new_epoch(store, me, kNow, log);
  ASSERT_FALSE(epoch);
  EXPECT_EQ(epoch.error().kind, LinkError::Kind::not_in_library);
  EXPECT_EQ(epoch.error().display(), "not in a library");
  // Membership is checked before anything is written, so there are no rows and the sequence number
  // has not moved.
  EXPECT_EQ(int_of(store, "SELECT count(*) FROM rows"), 0);
  EXPECT_EQ(store.seq, 0u);
  EXPECT_EQ((LinkError{LinkError::Kind::no_randomness, {}}).display(), "no randomness from the OS");
}

TEST_F(Membership, RemoveDeviceOutsideALibraryWritesNothing) {
  add(other, "Laptop");
  // Counted after add(), so the laptop's own rows are part of the baseline and any later
  // difference comes from remove_device.
  const auto rows = int_of(store, "SELECT count(*) FROM rows");
  const auto seq = store.seq;
  const auto removed = remove_device(store, me, other.device, kNow, log);
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().kind, LinkError::Kind::not_in_library);
  EXPECT_EQ(int_of(store, "SELECT count(*) FROM rows"), rows);
  EXPECT_EQ(store.seq, seq);
  // No tombstone is left behind either; the device would otherwise be listed as removed.
  EXPECT_TRUE(state_of(me).removed.empty());
}

}  // namespace
}  // namespace yolt::sync
