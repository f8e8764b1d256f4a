/*
 * Pins what open_registry does with whatever it finds at a path: nothing, a current store, an
 * older one, one written for newer readers, or something that is no database. Stores are prepared
 * by opening one and editing store_meta or user_version with SQL, then closing it and opening the
 * path again. user_version decides whether the migration runs, while the numbers in store_meta
 * decide whether the store may be opened at all. The two map helpers turn schema and metadata into
 * values that can be compared whole.
 */
#include <gtest/gtest.h>

#include <map>

#include "depotrix/registry.hpp"
#include "store_fixture.hpp"

namespace depotrix {
namespace {

using testing::count;
using testing::exec;
using yolt::platform::TempFolder;

// Maps each table or index name to the SQL text SQLite keeps for it.
std::map<std::string, std::string> schema_of(Registry& registry) {
  std::map<std::string, std::string> out;
  // Automatic indexes have no SQL text, and the name filter drops SQLite's own tables such as
  // sqlite_sequence, which AUTOINCREMENT creates.
  auto rows =
      registry.db.prepare("SELECT name, sql FROM sqlite_master WHERE sql IS NOT NULL AND name NOT LIKE 'sqlite_%'");
  while (rows->step().value()) out[rows->column_text(0).value()] = rows->column_text(1).value();
  return out;
}

std::map<std::string, std::string> meta_of(Registry& registry) {
  std::map<std::string, std::string> out;
  auto rows = registry.db.prepare("SELECT key, value FROM store_meta");
  while (rows->step().value()) out[rows->column_text(0).value()] = rows->column_text(1).value();
  return out;
}

TEST(OpenRegistry, AMissingPathGetsTheWholeSchemaWordForWord) {
  TempFolder dir;
  // Neither a nor b exists yet, so opening has to create the parent folders as well.
  const Path path = dir.path() / "a" / "b" / "registry.sqlite";
  auto registry = open_registry(path);
  ASSERT_TRUE(registry) << registry.error().display();
  EXPECT_EQ(registry->home, path.parent_path());
  // The lock file stays behind after a successful open; its presence does not mean that someone is
  // still initialising.
  EXPECT_TRUE(yolt::platform::path_exists(dir.path() / "a" / "b" / "registry.sqlite.init.lock"));
  EXPECT_EQ(registry->db.user_version().value(), 3);
  EXPECT_EQ(registry->db.query_text("PRAGMA journal_mode").value(), "wal");
  // SQLite keeps this setting per connection and does not store it in the file, so each open must
  // turn it on or the ON DELETE rules do nothing.
  EXPECT_EQ(registry->db.query_int("PRAGMA foreign_keys").value(), 1);

  // SQLite keeps the statement's text with its line breaks and spacing, so even a change of layout
  // in the schema fails this comparison.
  const std::map<std::string, std::string> expected{
      {"models",
       "CREATE TABLE models (\n  uid TEXT PRIMARY KEY,\n  slug TEXT NOT NULL,\n  family TEXT NOT NULL,\n"
       "  modality TEXT NOT NULL,\n  format TEXT NOT NULL,\n  quant TEXT,\n  params_b REAL,\n"
       "  min_ram_gb REAL,\n  backends_json TEXT NOT NULL,\n  tags_json TEXT NOT NULL,\n  license TEXT,\n"
       "  source_uri TEXT NOT NULL,\n  pinned_rev TEXT NOT NULL,\n  latest_rev TEXT,\n"
       "  total_bytes INTEGER NOT NULL,\n  installed_at INTEGER NOT NULL,\n  verified_at INTEGER NOT NULL,\n"
       "  view_path TEXT NOT NULL\n)"},
      {"idx_models_slug", "CREATE INDEX idx_models_slug ON models(slug)"},
      {"idx_models_modality", "CREATE INDEX idx_models_modality ON models(modality)"},
      {"model_files",
       "CREATE TABLE model_files (\n  model_uid TEXT NOT NULL REFERENCES models(uid) ON DELETE CASCADE,\n"
       "  rel_path TEXT NOT NULL,\n  sha256 TEXT NOT NULL,\n  bytes INTEGER NOT NULL,\n"
       "  source_url TEXT NOT NULL,\n  PRIMARY KEY (model_uid, rel_path)\n)"},
      {"idx_model_files_sha256", "CREATE INDEX idx_model_files_sha256 ON model_files(sha256)"},
      {"app_usage",
       "CREATE TABLE app_usage (\n  model_uid TEXT NOT NULL REFERENCES models(uid) ON DELETE CASCADE,\n"
       "  app_id TEXT NOT NULL,\n  app_name TEXT,\n  pinned INTEGER NOT NULL DEFAULT 0,\n"
       "  first_used_at INTEGER NOT NULL,\n  last_used_at INTEGER NOT NULL,\n"
       "  access_count INTEGER NOT NULL DEFAULT 1,\n  PRIMARY KEY (model_uid, app_id)\n)"},
      {"access_log",
       "CREATE TABLE access_log (\n  id INTEGER PRIMARY KEY AUTOINCREMENT,\n  model_uid TEXT NOT NULL,\n"
       "  app_id TEXT NOT NULL,\n  event TEXT NOT NULL,\n  ts INTEGER NOT NULL\n)"},
      {"idx_access_log_model", "CREATE INDEX idx_access_log_model ON access_log(model_uid, ts)"},
      {"capability_aliases",
       "CREATE TABLE capability_aliases (\n  slot TEXT PRIMARY KEY,\n"
       "  model_uid TEXT NOT NULL REFERENCES models(uid) ON DELETE CASCADE,\n  updated_at INTEGER NOT NULL\n)"},
      {"model_deps",
       "CREATE TABLE model_deps (\n  child_uid TEXT NOT NULL REFERENCES models(uid) ON DELETE CASCADE,\n"
       "  parent_uid TEXT NOT NULL REFERENCES models(uid) ON DELETE RESTRICT,\n"
       "  PRIMARY KEY (child_uid, parent_uid)\n)"},
      {"store_meta", "CREATE TABLE store_meta (\n  key TEXT PRIMARY KEY,\n  value TEXT NOT NULL\n)"},
  };
  // Comparing whole maps also catches a table or index that was added without being listed here.
  EXPECT_EQ(schema_of(*registry), expected);
  const std::map<std::string, std::string> keys{
      {"format_version", "1"},         {"schema_version", "3"},         {"min_compatible_version", "1"},
      {"updated_by_version", "0.2.3"}, {"created_by_version", "0.2.3"},
  };
  EXPECT_EQ(meta_of(*registry), keys);
}

TEST(OpenRegistry, MigrationRunsOnlyBelowVersionThreeAndKeepsTheCreator) {
  TempFolder dir;
  const Path path = dir.path() / "registry.sqlite";
  {
    auto first = open_registry(path);
    ASSERT_TRUE(first);
    // Two marker values: '0.1.0' must outlive a migration, and 'x' disappears as soon as one
    // writes the metadata.
    exec(*first,
         "UPDATE store_meta SET value = '0.1.0' WHERE key = 'created_by_version';"
         "UPDATE store_meta SET value = 'x' WHERE key = 'updated_by_version'");
  }
  {
    auto current = open_registry(path);  // version 3: nothing rewritten
    ASSERT_TRUE(current);
    EXPECT_EQ(meta_of(*current)["updated_by_version"], "x");
    // Lowering the version makes the next open migrate a store that already has its tables, so the
    // migration must cope with existing ones.
    exec(*current, "PRAGMA user_version = 2");
  }
  auto migrated = open_registry(path);
  ASSERT_TRUE(migrated);
  EXPECT_EQ(migrated->db.user_version().value(), 3);
  // The creator's version is written only if absent, while the updater's is replaced on each
  // migration.
  EXPECT_EQ(meta_of(*migrated)["created_by_version"], "0.1.0");
  EXPECT_EQ(meta_of(*migrated)["updated_by_version"], "0.2.3");
}

TEST(OpenRegistry, AVersionTwoStoreGetsOnlyStoreMeta) {
  TempFolder dir;
  const Path path = dir.path() / "registry.sqlite";
  {
    // Opened below the registry layer, so no schema or metadata is added before the version is
    // set.
    auto db = yolt::sqlite::Database::open(path, {});
    ASSERT_TRUE(db->execute_batch("CREATE TABLE models (uid TEXT PRIMARY KEY); PRAGMA user_version = 2"));
  }
  auto registry = open_registry(path);
  ASSERT_TRUE(registry) << registry.error().display();
  auto schema = schema_of(*registry);
  // Just models and store_meta: a store at version 2 is taken to have its other tables already,
  // and none are created for it.
  EXPECT_EQ(schema.size(), 2u);
  // The old one-column table is left as it was, not rebuilt to the current layout.
  EXPECT_EQ(schema["models"], "CREATE TABLE models (uid TEXT PRIMARY KEY)");
  EXPECT_TRUE(schema.contains("store_meta"));
  EXPECT_EQ(meta_of(*registry).size(), 5u);
}

TEST(OpenRegistry, TheSchemaGateRefusesStoresForNewerReaders) {
  // Metadata to plant, and the refusal expected; no refusal means the store must open.
  struct Case {
    std::string format, min_compatible;
    int user_version;
    std::optional<StoreError::Incompatible> refused;
  };
  // Two gates. Format 2 exceeds the supported 1, giving 2, 2, 1. A minimum of 4 exceeds schema
  // version 3, giving the store's own 5, then 4 and 3. Unreadable text never refuses by itself:
  // "two" counts as format 1, so that row fails on "+4", and a minimum too large for 64 bits is
  // ignored.
  const Case cases[] = {
      {"2", "1", 3, StoreError::Incompatible{2, 2, 1}},
      {"1", "4", 5, StoreError::Incompatible{5, 4, 3}},
      {"1", "3", 7, std::nullopt},   // newer, still readable: used as it is
      {" 2", "1", 3, std::nullopt},  // not a number: counts as 1
      {"two", "+4", 3, StoreError::Incompatible{3, 4, 3}},
      {"+1", "99999999999999999999", 3, std::nullopt},  // overflow: none
  };
  for (const auto& c : cases) {
    TempFolder dir;
    const Path path = dir.path() / "registry.sqlite";
    {
      // The inner scope closes this connection, so the second open meets the edited store afresh.
      auto first = open_registry(path);
      ASSERT_TRUE(first);
      exec(*first, "UPDATE store_meta SET value = '" + c.format +
                       "' WHERE key = 'format_version';"
                       "UPDATE store_meta SET value = '" +
                       c.min_compatible +
                       "' WHERE key = 'min_compatible_version';"
                       "PRAGMA user_version = " +
                       std::to_string(c.user_version));
    }
    auto again = open_registry(path);
    if (!c.refused) {
      ASSERT_TRUE(again) << c.format << " " << again.error().display();
      // A readable newer store keeps its version: 7 is not brought down to 3.
      EXPECT_EQ(again->db.user_version().value(), c.user_version);
      continue;
    }
    ASSERT_FALSE(again) << c.format << " " << c.min_compatible;
    const auto* incompatible = again.error().as<StoreError::Incompatible>();
    ASSERT_NE(incompatible, nullptr) << again.error().display();
    EXPECT_EQ(incompatible->found, c.refused->found);
    EXPECT_EQ(incompatible->required, c.refused->required);
    EXPECT_EQ(incompatible->supported, c.refused->supported);
  }
}

TEST(OpenRegistry, MetaNumbersParseAsSignedDecimalsOnly) {
  TempFolder dir;
  auto registry = open_registry(dir.path() / "registry.sqlite");
  ASSERT_TRUE(registry);
  // One optional sign, then digits to the end of the text. The lowest 64-bit value is accepted,
  // though its magnitude does not fit a positive one; 9223372036854775808 is one above the maximum
  // and gives none.
  const std::pair<std::string, std::optional<std::int64_t>> cases[] = {
      {"+5", 5},
      {"-3", -3},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"+", std::nullopt},
      {"", std::nullopt},
      {"0x10", std::nullopt},
  };
  for (const auto& [text, number] : cases) {
    // Every round writes the same key, so a plain INSERT would break the primary key on the
    // second.
    exec(*registry, "INSERT OR REPLACE INTO store_meta VALUES ('k', '" + text + "')");
    EXPECT_EQ(read_store_meta_number(*registry, "k").value(), number) << text;
  }
  // A missing key reads like unparsable text: success without a number. Callers cannot tell the
  // two apart.
  EXPECT_EQ(read_store_meta_number(*registry, "absent").value(), std::nullopt);
}

TEST(OpenRegistry, FilesThatAreNoDatabaseAndBadPathsAreSqliteErrors) {
  TempFolder dir;
  // The content has to be non-empty, because SQLite takes an empty file for a new database.
  ASSERT_TRUE(yolt::platform::write_whole_file(dir.path() / "registry.sqlite", std::string(2048, 'z')));
  auto junk = open_registry(dir.path() / "registry.sqlite");
  ASSERT_FALSE(junk);
  EXPECT_TRUE(junk.error().is<StoreError::Sqlite>());
  EXPECT_EQ(junk.error().display(), "sqlite: file is not a database");

  // The byte 0xFF cannot occur in UTF-8, so this path has no valid text form to give SQLite.
  auto bad_name = open_registry(dir.path() / "bad\xff" / "registry.sqlite");
  ASSERT_FALSE(bad_name);
  EXPECT_TRUE(bad_name.error().is<StoreError::Sqlite>());

  // A regular file stands where the parent folder should be. That fails while preparing the
  // folder, hence Io and not Sqlite.
  ASSERT_TRUE(yolt::platform::write_whole_file(dir.path() / "file", ""));
  auto under_a_file = open_registry(dir.path() / "file" / "registry.sqlite");
  ASSERT_FALSE(under_a_file);
  EXPECT_TRUE(under_a_file.error().is<StoreError::Io>());
}

}  // namespace
}  // namespace depotrix
