// devices.json: its bytes, what the rows give, and rewriting only on a change.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "sync_support.hpp"
#include "yolt/foundation/hex.hpp"
#include "yolt/core/sync/devices_file.hpp"

namespace yolt::sync {
namespace {

using testing::edit;

// Full-length ids that sort as kA, kB, kC, so the order of a written list can be foretold.
const std::string kA(64, 'a'), kB(64, 'b'), kC(64, 'c');

// The store and devices.json share the "sync" folder of a temporary home. home is declared first
// because store is opened inside it and must be destroyed before it.
struct DevicesFileTest : ::testing::Test {
  platform::TempFolder home;
  SyncStore store = testing::open_or_die(home.path() / "sync" / "store.sqlite", testing::device_of(0xab));
  platform::Path path() const { return home.path() / "sync" / "devices.json"; }
  // A failed ASSERT leaves just this helper; the test that called it is marked as failed but runs
  // on.
  void write(std::vector<RowEdit> edits) { ASSERT_TRUE(apply_row_batch(store, 1700000000.0, std::move(edits))); }
  // The name is a JSON value so that a test can store null, and a platform of std::nullopt writes
  // no row for it at all. The noise row is always written, so a device left out of the list is
  // left out for another reason.
  void device(const std::string& id, json::Value name, std::optional<std::string> platform = "macos") {
    std::vector<RowEdit> edits{edit("device", id, "noise", std::string(64, '1')), edit("device", id, "name", name)};
    if (platform) edits.push_back(edit("device", id, "platform", *platform));
    write(std::move(edits));
  }
  std::string bytes() const { return platform::read_whole_file(path()).value_or("<none>"); }
};

// kB is stored first but listed second, as the list is ordered by id. A device without a platform
// row gets "" and keeps the key. Quotes, the line break and the control character are escaped,
// while "/" and "é" are written as they are, and no line break ends the file.
TEST_F(DevicesFileTest, GoldenBytes) {
  device(kB, "Desk \"PC\"\n\x01/é", std::nullopt);
  device(kA, "Ann's Mac");
  ASSERT_TRUE(write_devices_file(store, home.path()));
  EXPECT_EQ(bytes(),
            "{\n"
            "  \"me\": \"" +
                hex_encode(store.device) +
                "\",\n"
                "  \"devices\": [\n"
                "    {\n"
                "      \"id\": \"" +
                kA +
                "\",\n"
                "      \"name\": \"Ann's Mac\",\n"
                "      \"platform\": \"macos\"\n"
                "    },\n"
                "    {\n"
                "      \"id\": \"" +
                kB +
                "\",\n"
                "      \"name\": \"Desk \\\"PC\\\"\\n\\u0001/é\",\n"
                "      \"platform\": \"\"\n"
                "    }\n"
                "  ]\n"
                "}");
  EXPECT_EQ(read_devices_file(home.path()), devices_from_rows(store).value());
}

TEST_F(DevicesFileTest, OnlyDevicesWithIdNoiseAndNameAreListed) {
  // This device without a noise row, a bad id, an empty and a null name, a
  // removed device: none of them is listed.
  write({edit("device", hex_encode(store.device), "name", "Me")});
  device("abc", "Short id");
  device(kA, "");
  device(kB, nullptr);
  device(kC, "Gone");
  // kC already has its noise and name rows, so this row alone keeps it off the list.
  write({edit("device", kC, "deleted", true)});
  ASSERT_TRUE(write_devices_file(store, home.path()));
  // With no device to list, the array is written as "[]" on one line, and "me" is still there.
  EXPECT_EQ(bytes(), "{\n  \"me\": \"" + hex_encode(store.device) + "\",\n  \"devices\": []\n}");
}

TEST_F(DevicesFileTest, RewritesOnlyWhenTheFileDiffers) {
  device(kA, "One");
  device(kB, "Two");
  ASSERT_TRUE(write_devices_file(store, home.path()));
  // A day back, so that any rewrite would show in the file time, even where times are stored
  // coarsely.
  const auto old_time = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
  std::filesystem::last_write_time(path(), old_time);
  ASSERT_TRUE(write_devices_file(store, home.path()));
  EXPECT_EQ(std::filesystem::last_write_time(path()), old_time);

  const std::string golden = bytes();
  // The same devices in another order differ.
  DevicesFile swapped = devices_from_rows(store).value();
  // Order is part of the comparison: the swapped file is valid and names the same devices, yet it
  // is replaced by the text in id order.
  std::swap(swapped.devices[0], swapped.devices[1]);
  ASSERT_TRUE(platform::write_whole_file(path(), devices_file_text(swapped)));
  ASSERT_TRUE(write_devices_file(store, home.path()));
  EXPECT_EQ(bytes(), golden);

  // A missing file counts as different and is written again, though no row changed.
  ASSERT_TRUE(platform::remove_file(path()));
  ASSERT_TRUE(write_devices_file(store, home.path()));
  EXPECT_EQ(bytes(), golden);
}

// Key order, unknown keys and white space at the end do not matter, and arrays that give the
// values by position are read too. Anything else wrong gives an empty DevicesFile, not a partial
// one: text after the value, "me" twice, no "devices", a device without "platform", or a "me" that
// is a number.
TEST_F(DevicesFileTest, ReadingIsTolerant) {
  const std::string me = "\"me\": \"m\"";
  const std::pair<std::string, DevicesFile> cases[] = {
      {"{" + me + ", \"devices\": [{\"platform\": \"p\", \"name\": \"n\", \"id\": \"i\", \"x\": 1}]} \n",
       {"m", {{"i", "n", "p"}}}},
      {"[\"m\", [[\"i\", \"n\", \"p\"]]]", {"m", {{"i", "n", "p"}}}},
      {"{\"devices\": [], \"other\": {\"a\": [1]}, " + me + "}", {"m", {}}},
      {"{" + me + ", \"devices\": []} x", {}},
      {"{" + me + ", " + me + ", \"devices\": []}", {}},
      {"{" + me + "}", {}},
      {"{" + me + ", \"devices\": [{\"id\": \"i\", \"name\": \"n\"}]}", {}},
      {"{\"me\": 5, \"devices\": []}", {}},
      {"not json", {}},
  };
  ASSERT_TRUE(platform::make_folder(home.path() / "sync"));
  for (const auto& [text, expected] : cases) {
    ASSERT_TRUE(platform::write_whole_file(path(), text));
    EXPECT_EQ(read_devices_file(home.path()), expected) << text;
  }
  ASSERT_TRUE(platform::remove_file(path()));
  // A missing file reads the same as a broken one, so a caller cannot tell the two apart from the
  // result.
  EXPECT_EQ(read_devices_file(home.path()), DevicesFile{});
}

}  // namespace
}  // namespace yolt::sync
