/*
 * Tests voice prints as blobs and rows: the bytes of a print, the row value that describes it, and
 * the rules for which device heard it. The hearer named in a row's value can differ from the
 * device that wrote the row, so the store tests open one file as two devices to set them apart.
 * Removing foreign prints goes by the hearer for person rows, and by the writing device for a
 * call's voices file.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "sync_support.hpp"
#include "yolt/core/sync/prints.hpp"

namespace yolt::sync {
namespace {

using testing::device_of;
using testing::edit;
using testing::open_or_die;

// The dims come in as JSON rather than as a number type, so a case can pass a float or a negative
// value. The "by" text has the 64 hex digits of a 32-byte device id.
json::Value meta(std::string model, json::Value dims) {
  return json::Value{{"by", std::string(64, 'a')}, {"dims", dims}, {"heard_at", 1.0}, {"model", model}};
}

TEST(PrintBlob, LayoutAndReadBack) {
  const PrintNumbers print{1.0f, -2.0f, 0.5f};
  Bytes blob = print_blob_bytes("mx", print);
  // The model's name comes first, directly followed by the numbers as little-endian 32-bit floats:
  // "mx" is 6d78, 1.0 is 0000803f, -2.0 is 000000c0 and 0.5 is 0000003f. That makes 2 + 3 * 4 = 14
  // bytes.
  EXPECT_EQ(hex_encode(blob), "6d780000803f000000c00000003f");
  EXPECT_EQ(parse_print_meta(meta("mx", 3), blob), print);
  struct Case {
    const char* what;
    json::Value value;
  };
  // The value has to fit the blob exactly: four dims would need 2 + 4 * 4 = 18 bytes where there
  // are 14. The dims must also be an integer, so 3.0 is refused although it equals 3.
  const std::vector<Case> refused = {
      {"too many dims", meta("mx", 4)},
      {"float dims", meta("mx", 3.0)},
      {"negative dims", meta("mx", -3)},
      {"other model", meta("my", 3)},
      {"no model", json::Value{{"dims", 3}}},
      {"not an object", json::Value(3)},
      {"blob shorter than the model", meta("mx-longer-name", 0)},
  };
  for (const auto& c : refused) EXPECT_FALSE(parse_print_meta(c.value, blob)) << c.what;
}

// The last print gets the given time, and each one before it a millisecond less, so the order of
// the prints can be read back from their times.
TEST(PrintBlob, EditsSpaceHeardAtByAMillisecond) {
  const std::vector<PrintNumbers> prints{{1.0f}, {2.0f}, {3.0f, 4.0f}};
  std::vector<std::string> asked;
  // Called with the hash of each print's blob, and answers with the hearer as hex. The hashes are
  // kept to show that they arrive in the order of the prints and are the same as the row keys.
  auto edits = print_edits("p1", prints, 1000.0, "m", [&](std::string_view hash) {
    asked.emplace_back(hash);
    return std::string(64, 'b');
  });
  ASSERT_EQ(edits.size(), 3u);
  const double expected[] = {999.998, 999.999, 1000.0};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(edits[i].key, row_key("person", "p1", "prints", blob_hash(print_blob_bytes("m", prints[i]))));
    EXPECT_EQ(edits[i].ty, ValueType::set);
    EXPECT_EQ(edits[i].key.key, asked[i]);
    EXPECT_EQ(value_text(edits[i].value),
              value_text(print_row_value("m", prints[i].size(), expected[i], std::string(64, 'b'))));
    EXPECT_EQ(print_row_meta(edits[i].value)->heard_at, expected[i]);
  }
  EXPECT_EQ(value_text(edits[2].value),
            R"({"by":")" + std::string(64, 'b') + R"(","dims":2,"heard_at":1000.0,"model":"m"})");
  // JSON has no NaN, so a time that is not a number is stored as null.
  EXPECT_TRUE(print_row_value("m", 1, std::nan(""), "b")["heard_at"].is_null());
}

// The "by" text counts only if it is a whole device id in hex. With 62 digits, with letters that
// are not hex, or with a number in its place, the device that wrote the row is taken.
TEST(PrintBlob, HeardByFallsBackToTheRowsDevice) {
  SyncRow row;
  row.device = device_of(7);
  const DeviceId nine = device_of(9);
  struct Case {
    json::Value by;
    DeviceId expected;
  };
  const std::vector<Case> cases = {{hex_encode(nine), nine},
                                   {std::string(62, '9'), row.device},
                                   {std::string(64, 'z'), row.device},
                                   {5, row.device}};
  for (const auto& c : cases) {
    row.value = json::Value{{"by", c.by}};
    EXPECT_EQ(print_row_heard_by(row), c.expected) << c.by.dump();
  }
}

class PrintStore : public ::testing::Test {
 protected:
  // Both stores open the same file, so each sees what the other writes. They differ in the device
  // that their rows are stamped with.
  PrintStore()
      : here(open_or_die(dir.path() / "store.sqlite", device_of(1))),
        there(open_or_die(dir.path() / "store.sqlite", device_of(2))) {}
  static void write(SyncStore& store, std::vector<RowEdit> edits, std::vector<Bytes> blobs = {}) {
    auto written = apply_row_batch(store, 1700000000.0, std::move(edits), blobs);
    ASSERT_TRUE(written) << written.error().display();
  }
  // A call whose voices.json holds `print`, recorded by `store`.
  static std::string call_voices(SyncStore& store, std::string call, const PrintNumbers& print) {
    // Spells out the JSON by hand. std::to_string gives six decimals, as in 0.500000, which is
    // exact for the numbers used here.
    std::string text = "{\"S1\":[";
    for (std::size_t i = 0; i < print.size(); ++i) text += (i ? "," : "") + std::to_string(print[i]);
    text += "]}";
    Bytes bytes(text.begin(), text.end());
    std::string hash = blob_hash(bytes);
    // The file goes in as a blob in the same batch as the row that names its hash. The row names
    // no hearer, only the hash.
    write(store, {edit("meeting", call, "voice_prints", hash)}, {bytes});
    return hash;
  }
  // Declared before the stores, so the folder exists when they open and is removed only after they
  // are destroyed.
  platform::TempFolder dir;
  SyncStore here;
  SyncStore there;
};

TEST_F(PrintStore, HeardByAPersonRowElseTheFirstCall) {
  const PrintNumbers print{0.5f, 0.25f};
  const std::string hash = blob_hash(print_blob_bytes("m", print));
  EXPECT_EQ(print_heard_by(here, hash, "m").value(), std::nullopt);
  call_voices(there, "c2", print);
  call_voices(here, "c1", print);
  // c2 was written first, yet the device of c1 is returned, so the order of writing does not
  // decide.
  EXPECT_EQ(print_heard_by(here, hash, "m").value(), device_of(1));
  // The hash covers the model's name, so the same numbers under another model are a different
  // print.
  EXPECT_EQ(print_heard_by(here, hash, "other").value(), std::nullopt);
  // A person's row names its hearer outright and goes before what the calls suggest.
  write(here, {edit("person", "p", "prints", print_row_value("m", 2, 1.0, hex_encode(device_of(3))), hash)});
  EXPECT_EQ(print_heard_by(here, hash, "m").value(), device_of(3));
}

TEST_F(PrintStore, TurningVoicesOffKeepsOnlyWhatThisDeviceHeard) {
  const PrintNumbers mine{1.0f}, theirs{2.0f}, gone{3.0f};
  auto blob = [](const PrintNumbers& p) { return print_blob_bytes("m", p); };
  auto row = [](const PrintNumbers& p, const DeviceId& by) {
    return edit("person", "p", "prints", print_row_value("m", 1, 1.0, hex_encode(by)),
                blob_hash(print_blob_bytes("m", p)));
  };
  // Written by the other device, but heard here: it stays.
  write(there, {row(mine, device_of(1)), row(theirs, device_of(2))}, {blob(mine), blob(theirs)});
  // This row's blob is not in the store, a state the removal has to cope with.
  write(there, {row(gone, device_of(2))});
  std::string own_call = call_voices(here, "c1", mine);
  std::string their_call = call_voices(there, "c2", theirs);
  // Of the four blobs, the foreign print and the voices file of the other device's call go. The
  // other two stay, and a second run finds nothing left to drop.
  EXPECT_EQ(drop_foreign_prints(here).value(), 2u);
  EXPECT_TRUE(has_blob(here, blob_hash(blob(mine))).value());
  EXPECT_FALSE(has_blob(here, blob_hash(blob(theirs))).value());
  EXPECT_TRUE(has_blob(here, own_call).value());
  EXPECT_FALSE(has_blob(here, their_call).value());
  EXPECT_EQ(drop_foreign_prints(here).value(), 0u);
}

// The first row has a null value and is passed over. The result points into the rows given, so it
// is valid only as long as they are, and it is null if no row has a value.
TEST(PrintRows, TheVoicePrintsRowIsTheFirstLiveOne) {
  std::vector<SyncRow> rows(3);
  rows[0].key.field = "voice_prints";
  rows[1].key.field = "voice_prints";
  rows[1].value = "h";
  rows[2].key.field = "voice_prints";
  rows[2].value = "i";
  EXPECT_EQ(voice_prints_row(rows), &rows[1]);
  EXPECT_EQ(voice_prints_row(std::span(rows).first(1)), nullptr);
}

}  // namespace
}  // namespace yolt::sync
