/*
 * Tests the SQLite file behind the sync store: what a new one holds, what survives reopening, and
 * how unreadable content is reported. A test usually opens the store, changes the file with plain
 * SQL, and then reads it back through the store functions or opens it again. The device id given
 * at opening matters, since it decides whether seq and digest carry on or come from that device's
 * line in the vector table. Stores are closed by leaving their block, so the next open finds a
 * finished file.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "sync_support.hpp"

namespace yolt::sync {
namespace {

using testing::device_of;
using testing::exec;
using testing::int_of;
using testing::open_or_die;
using testing::text_of;

// Each test gets its own folder, and several opens within a test share one file. The folders lib
// and sync do not exist at first, so opening has to create them.
class SyncStoreFile : public ::testing::Test {
 protected:
  std::filesystem::path path() const { return dir.path() / "lib" / "sync" / "store.sqlite"; }
  platform::TempFolder dir;
};

// A new store already has its clock and sequence state in meta and a vector line for its own
// device, both at zero, so later code need not treat a first run apart.
TEST_F(SyncStoreFile, AFreshStore) {
  SyncStore store = open_or_die(path(), device_of(0x11));
  EXPECT_EQ(int_of(store, "PRAGMA user_version"), 1);
  EXPECT_EQ(text_of(store, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(int_of(store, "PRAGMA synchronous"), 1);  // NORMAL
  // The inner ORDER BY sorts by name before the names are joined, so creation order does not
  // matter. The primary keys add no index of their own to the list, because the tables are WITHOUT
  // ROWID.
  EXPECT_EQ(text_of(store,
                    "SELECT group_concat(type || ' ' || name, ', ') FROM "
                    "(SELECT type, name FROM sqlite_master ORDER BY name)"),
            "table blobs, table meta, table quarantine, table rows, index rows_key, index rows_origin, table vector");
  EXPECT_EQ(text_of(store, "SELECT group_concat(key || '=' || value, ' ') FROM (SELECT * FROM meta ORDER BY key)"),
            "device=" + hex_encode(device_of(0x11)) + " digest=" + std::string(32, '0') + " hlc=0.0 seq=0");
  // SQL hex() writes capitals while hex_encode writes small letters. The comparison holds because
  // this id and digest consist of digits only.
  EXPECT_EQ(text_of(store, "SELECT hex(origin) || ' ' || seq || ' ' || hex(digest) FROM vector"),
            std::string(64, '1') + " 0 " + std::string(32, '0'));
  EXPECT_EQ(store.seq, 0u);
  EXPECT_EQ(store.ms, 0u);
  EXPECT_EQ(store.digest, Digest{});
}

// The text is compared literally, so any edit of the schema shows up here. With IF NOT EXISTS an
// existing table stays as it is: a column changed in this text alone would not reach stores
// already on disk. The quarantine key includes the stamp, so it can hold several versions of a row
// where rows holds one.
TEST_F(SyncStoreFile, TheSchemaText) {
  EXPECT_EQ(kStoreSchema,
            "\n"
            "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT NOT NULL) WITHOUT ROWID;\n"
            "CREATE TABLE IF NOT EXISTS rows (\n"
            "  kind TEXT NOT NULL, object TEXT NOT NULL, field TEXT NOT NULL, key TEXT NOT NULL,\n"
            "  ty INTEGER NOT NULL, value TEXT NOT NULL,\n"
            "  ms INTEGER NOT NULL, counter INTEGER NOT NULL, device BLOB NOT NULL, seq INTEGER NOT NULL, prev TEXT,\n"
            "  PRIMARY KEY (kind, object, field, key)) WITHOUT ROWID;\n"
            "CREATE INDEX IF NOT EXISTS rows_origin ON rows (device, seq);\n"
            "CREATE INDEX IF NOT EXISTS rows_key ON rows (field, key);\n"
            "CREATE TABLE IF NOT EXISTS quarantine (\n"
            "  kind TEXT NOT NULL, object TEXT NOT NULL, field TEXT NOT NULL, key TEXT NOT NULL,\n"
            "  ty INTEGER NOT NULL, value TEXT NOT NULL,\n"
            "  ms INTEGER NOT NULL, counter INTEGER NOT NULL, device BLOB NOT NULL, seq INTEGER NOT NULL, prev TEXT,\n"
            "  PRIMARY KEY (kind, object, field, key, ms, counter, device)) WITHOUT ROWID;\n"
            "CREATE TABLE IF NOT EXISTS vector (origin BLOB PRIMARY KEY, seq INTEGER NOT NULL, digest BLOB NOT NULL) "
            "WITHOUT ROWID;\n"
            "CREATE TABLE IF NOT EXISTS blobs (hash TEXT PRIMARY KEY, bytes BLOB NOT NULL) WITHOUT ROWID;\n");
}

// A file with a higher schema number must be refused before anything is written to it. The refused
// open uses device 2, so the stored id would show whether it had been taken over.
TEST_F(SyncStoreFile, ANewerSchemaIsRefusedUntouched) {
  {
    SyncStore store = open_or_die(path(), device_of(1));
    exec(store, "PRAGMA user_version = 2; DELETE FROM meta WHERE key = 'hlc'");
  }
  auto refused = open_sync_store(path(), device_of(2));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, StoreError::Kind::schema);
  EXPECT_EQ(store_error_text(refused.error()), "store schema 2, this Yolt knows 1");
  EXPECT_EQ(refused.error().log_name(), "schema");

  // Opened as a bare database, since open_sync_store would refuse the file again.
  auto db = sqlite::Database::open(path(), {}).value();
  EXPECT_EQ(db.query_text("SELECT value FROM meta WHERE key = 'device'").value(), hex_encode(device_of(1)));
  EXPECT_EQ(db.user_version().value(), 2);
}

// Opens one file as device 7, as 7 again, as 8 and once more as 7. The clock belongs to the file
// and goes on under any id, whereas seq and digest belong to a device and start or resume with it.
TEST_F(SyncStoreFile, ReopeningKeepsOrTakesOverTheState) {
  const std::string line_of_7 =
      "SELECT seq || ' ' || hex(digest) FROM vector WHERE origin = x'" + hex_encode(device_of(7)) + "'";
  {
    SyncStore store = open_or_die(path(), device_of(7));
    store.ms = 12;
    store.counter = 3;
    store.seq = 4;
    store.digest = Digest{9};
    // Saving must write both meta and the device's vector line: the first reopening needs the
    // state, and the return to device 7 finds it in the vector line after meta was overwritten by
    // device 8.
    ASSERT_TRUE(save_clock_state(store));
  }
  {
    SyncStore same = open_or_die(path(), device_of(7));
    EXPECT_EQ(same.ms, 12u);
    EXPECT_EQ(same.counter, 3u);
    EXPECT_EQ(same.seq, 4u);
    EXPECT_EQ(same.digest, Digest{9});
  }
  {
    // Another id: its own vector line (none yet), the clock goes on.
    SyncStore other = open_or_die(path(), device_of(8));
    EXPECT_EQ(other.ms, 12u);
    EXPECT_EQ(other.counter, 3u);
    EXPECT_EQ(other.seq, 0u);
    EXPECT_EQ(other.digest, Digest{});
    EXPECT_EQ(meta_get(other, "device").value(), hex_encode(device_of(8)));
    EXPECT_EQ(meta_get(other, "seq").value(), "0");
    // Device 7's line is left as saved while device 8 is in charge: seq 4, and Digest{9} as the
    // byte 09 followed by fifteen zero bytes.
    EXPECT_EQ(text_of(other, line_of_7), "4 09" + std::string(30, '0'));
  }
  {
    // Back to the first id: its seq and digest come from its vector line.
    SyncStore back = open_or_die(path(), device_of(7));
    EXPECT_EQ(back.seq, 4u);
    EXPECT_EQ(back.digest, Digest{9});
    EXPECT_EQ(meta_get(back, "digest").value(), "09" + std::string(30, '0'));
    EXPECT_EQ(int_of(back, "SELECT count(*) FROM vector"), 2);
  }
}

// State that cannot be read counts as zero and does not keep the store from opening. Clock, seq
// and digest are judged apart: "12.x" resets ms and counter together, while the seq 5 beside it is
// kept.
TEST_F(SyncStoreFile, UnreadableStateTexts) {
  struct Case {
    const char* hlc;
    const char* seq;
    std::string digest;
    std::uint64_t ms;
    std::uint32_t counter;
    std::uint64_t want_seq;
    bool zero_digest;
  };
  // The counter limit is 32 bits, so 4294967296 spoils the whole clock text, while 4294967295 is
  // still read. A digest needs exactly 32 hex digits in either case; 30, 33 or a "zz" at the front
  // give the zero digest.
  const Case cases[] = {
      {"12.x", "5", std::string(32, 'a'), 0, 0, 5, false},
      {"12", "5", std::string(30, 'a'), 0, 0, 5, true},
      {"+12.+3", "x", std::string(32, 'A'), 12, 3, 0, false},
      {"12.4294967296", "+5", std::string(33, 'a'), 0, 0, 0, true},
      {"18446744073709551615.4294967295", "18446744073709551615", "zz" + std::string(30, 'a'), 18446744073709551615u,
       4294967295u, 18446744073709551615u, true},
      {".3", "-1", "", 0, 0, 0, true},
  };
  { SyncStore store = open_or_die(path(), device_of(3)); }
  for (const auto& c : cases) {
    {
      auto db = sqlite::Database::open(path(), {}).value();
      auto put = db.prepare("INSERT OR REPLACE INTO meta (key, value) VALUES ('hlc', ?1), ('seq', ?2), ('digest', ?3)")
                     .value();
      ASSERT_TRUE(put.bind_all(c.hlc, c.seq, c.digest));
      ASSERT_TRUE(put.run());
    }
    // The same id as in the file, so seq and digest are taken from meta. With another id the texts
    // planted there would not be used.
    SyncStore store = open_or_die(path(), device_of(3));
    EXPECT_EQ(store.ms, c.ms) << c.hlc;
    EXPECT_EQ(store.counter, c.counter) << c.hlc;
    EXPECT_EQ(store.seq, c.want_seq) << c.seq;
    EXPECT_EQ(store.digest == Digest{}, c.zero_digest) << c.digest;
  }
}

// One row put in with plain SQL: the columns, as SQL literals.
struct StoredRow {
  std::string ty = "0";
  std::string value = "'\"x\"'";
  std::string device = "zeroblob(32)";
  std::string prev = "NULL";
  std::string ms = "1";
};

// Tells two kinds of failure apart: a column of the wrong SQLite type is reported as sqlite, with
// its index counted from 0, and a well-typed column with unusable content as damaged.
TEST_F(SyncStoreFile, DamagedRows) {
  const std::string hex62(62, 'a');
  struct Case {
    StoredRow row;
    StoreError::Kind kind;
    std::string detail;
  };
  // Cases with two faults fix the order of the checks: type before value, device before prev. The
  // column types do not prevent such rows, because SQLite keeps the real 1.5 in an INTEGER column
  // and a text in a BLOB column.
  const Case cases[] = {
      {{.ty = "5"}, StoreError::Kind::damaged, "type 5"},
      {{.ty = "-1"}, StoreError::Kind::damaged, "type -1"},
      {{.ty = "7", .value = "'{'"}, StoreError::Kind::damaged, "type 7"},  // the type is read first
      {{.value = "'{'"}, StoreError::Kind::damaged, "EOF while parsing an object at line 1 column 1"},
      {{.value = "'[1,]'"}, StoreError::Kind::damaged, "trailing comma at line 1 column 4"},
      {{.device = "zeroblob(31)"}, StoreError::Kind::damaged, "device id"},
      {{.device = "zeroblob(31)", .prev = "'1.2'"}, StoreError::Kind::damaged, "device id"},
      {{.prev = "'1.2'"}, StoreError::Kind::damaged, "prev 1.2"},
      {{.prev = "'1.2." + hex62 + "'"}, StoreError::Kind::damaged, "prev 1.2." + hex62},
      {{.device = "'text'"}, StoreError::Kind::sqlite, "invalid column type Text at index 8, expected Blob"},
      {{.ms = "1.5"}, StoreError::Kind::sqlite, "invalid column type Real at index 6, expected Integer"},
  };
  SyncStore store = open_or_die(path(), device_of(1));
  for (const auto& c : cases) {
    // Every case uses the same key, so the earlier row has to go before the insert.
    exec(store, "DELETE FROM rows");
    exec(store, "INSERT INTO rows VALUES ('person', 'p', 'name', '', " + c.row.ty + ", " + c.row.value + ", " +
                    c.row.ms + ", 0, " + c.row.device + ", 1, " + c.row.prev + ")");
    auto read = get_row(store, row_key("person", "p", "name"));
    ASSERT_FALSE(read) << c.detail;
    EXPECT_EQ(read.error().kind, c.kind) << c.detail;
    // The two kinds carry their text in different places: damaged in detail, sqlite in the message
    // of the SQLite error.
    EXPECT_EQ(c.kind == StoreError::Kind::damaged ? read.error().detail : read.error().sqlite.message, c.detail);
  }
  EXPECT_EQ(store_error_text(StoreError::damaged("device id")), "damaged store: device id");
  EXPECT_EQ(StoreError::damaged("x").log_name(), "damaged");

  exec(store, "DELETE FROM rows");
  // Odd but readable numbers. SQLite integers are signed 64-bit, so large unsigned values are
  // stored as negative ones: -1 reads as 18446744073709551615 and -2 as one less. The counter
  // 4294967297 is 2^32 + 1 and keeps only 1. A tombstone with the value 5.0 is read as it stands,
  // without a check of type against value.
  exec(store, "INSERT INTO rows VALUES ('person', 'p', 'name', '', 4, '5.0', -1, 4294967297, x'" +
                  hex_encode(device_of(0xcd)) + "', -2, '+1.+2." + std::string(64, 'A') + "')");
  auto row = get_row(store, row_key("person", "p", "name")).value().value();
  EXPECT_EQ(row.ty, ValueType::tombstone);
  EXPECT_TRUE(row.value.is_number_float());
  EXPECT_EQ(row.ms, 18446744073709551615u);
  EXPECT_EQ(row.counter, 1u);  // the low 32 bits
  EXPECT_EQ(row.seq, 18446744073709551614u);
  EXPECT_EQ(row.device, device_of(0xcd));
  EXPECT_EQ(row.prev, (RowStamp{1, 2, device_of(0xaa)}));
}

TEST_F(SyncStoreFile, DamagedVectorLines) {
  SyncStore store = open_or_die(path(), device_of(1));
  // Both columns are a byte short and the origin is the one reported. The next step therefore
  // removes this line and adds one with a good origin, so that the digest is reached.
  exec(store, "INSERT INTO vector VALUES (zeroblob(31), 1, zeroblob(15))");
  EXPECT_EQ(store_error_text(load_vector(store).error()), "damaged store: vector origin");
  exec(store,
       "DELETE FROM vector WHERE length(origin) = 31; INSERT INTO vector VALUES (zeroblob(32), 1, zeroblob(15))");
  EXPECT_EQ(store_error_text(load_vector(store).error()), "damaged store: vector digest");
}

TEST_F(SyncStoreFile, MetaAndSqliteFailures) {
  SyncStore store = open_or_die(path(), device_of(1));
  // A missing key is a successful read without a value, not an error.
  EXPECT_EQ(meta_get(store, "voices").value(), std::nullopt);
  ASSERT_TRUE(meta_put(store, "voices", "off"));
  ASSERT_TRUE(meta_put(store, "voices", "on"));
  EXPECT_EQ(meta_get(store, "voices").value(), "on");

  // The trigger also stops a write to a key that already exists, and its message comes through
  // word for word in the error text.
  exec(store, "CREATE TRIGGER refuse BEFORE INSERT ON meta BEGIN SELECT RAISE(ABORT, 'no meta'); END");
  auto refused = meta_put(store, "voices", "off");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().log_name(), "sqlite");
  EXPECT_EQ(store_error_text(refused.error()), "sqlite: no meta");

  // A folder where the file should be: opening fails and says why.
  std::filesystem::create_directories(dir.path() / "taken" / "store.sqlite");
  auto failed = open_sync_store(dir.path() / "taken" / "store.sqlite", device_of(1));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, StoreError::Kind::sqlite);
}

// Had the name been read as a URI, mode=memory would have kept the store in memory and left no
// file behind. The file under the full literal name is therefore the proof.
TEST_F(SyncStoreFile, AFileNameIsNeverAUri) {
  // Relative to the working folder, a name starting with "file:" would be
  // read as a URI with its query parameters.
  const auto old = std::filesystem::current_path();
  // The name must be relative, because an absolute path would not begin with "file:". The working
  // folder belongs to the whole process, so it is put back before the check, which uses the full
  // path.
  std::filesystem::current_path(dir.path());
  { SyncStore store = open_or_die("file:x.sqlite?mode=memory", device_of(1)); }
  std::filesystem::current_path(old);
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "file:x.sqlite?mode=memory"));
}

}  // namespace
}  // namespace yolt::sync
