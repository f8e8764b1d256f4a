/*
 * Gives each test its own temporary store and short ways to fill it. SetUp opens the registry
 * under a temporary home, install and use add rows, and view and blob compute where the matching
 * files belong. The free helpers also serve tests that open a registry themselves. Values are
 * pasted into SQL as they are, so they must not contain single quotes.
 */
#pragma once

// A model store on disk for tests: rows written with plain SQL (not through
// the code under test), view files and blobs.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "yolt/foundation/testing/fake_clock.hpp"
#include "depotrix/entry_points.hpp"
#include "depotrix/registry.hpp"
#include "yolt/foundation/clock.hpp"
#include "yolt/platform/files.hpp"
#include "yolt/platform/testing/temp_folder.hpp"

namespace depotrix::testing {

namespace fs = std::filesystem;

// The hash is just a label, since the content is not hashed: "h1" will do. The size is used for
// both the row and the files written.
struct FixtureFile {
  std::string rel_path;
  std::string sha256;
  std::int64_t bytes = 0;
};

struct FixtureModel {
  std::string uid;
  std::string slug;
  std::string rev;
  std::vector<FixtureFile> files;
  std::int64_t installed_at = 1;
};

inline void write_bytes(const Path& path, std::size_t size) {
  fs::create_directories(path.parent_path());
  // Returns nothing and asserts nothing, so a failed write ends the whole test program.
  if (!yolt::platform::write_whole_file(path, std::string(size, 'm'))) std::abort();
}

inline void exec(Registry& registry, const std::string& sql) {
  auto done = registry.db.execute_batch(sql);
  // A fatal assertion leaves only this helper; the calling test records the failure and runs on.
  ASSERT_TRUE(done) << sql << ": " << done.error().display();
}

inline std::int64_t count(Registry& registry, const std::string& sql) {
  // No row or a NULL reads as -1, which no real count can be.
  return registry.db.query_int(sql).value().value_or(-1);
}

class StoreFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    home = dir.path() / "store";
    auto opened = open_store_registry(home);
    // A fatal failure in SetUp keeps the test body from running, so registry() is not used on an
    // empty store.
    ASSERT_TRUE(opened) << opened.error().display();
    store.emplace(std::move(*opened));
  }

  Registry& registry() { return store->registry; }

  // The model's rows, its view files (each `bytes` long) and its blobs.
  void install(const FixtureModel& m, bool with_files_on_disk = true) {
    // Tests rely on these fixed values: the integer 1 for params_b, the address with credentials
    // and the 'ignored' view path.
    exec(registry(), "INSERT INTO models VALUES ('" + m.uid + "', '" + m.slug +
                         "', 'fam', 'llm', 'gguf', NULL, 1, NULL, "
                         "'[\"cpu\"]', '[]', NULL, 'https://u:p@host/x?q', '" +
                         m.rev + "', NULL, 10, " + std::to_string(m.installed_at) + ", 0, 'ignored')");
    for (const auto& f : m.files) {
      exec(registry(), "INSERT INTO model_files VALUES ('" + m.uid + "', '" + f.rel_path + "', '" + f.sha256 + "', " +
                           std::to_string(f.bytes) + ", 'https://host/f')");
      // The rows are written either way; only the files are optional.
      if (!with_files_on_disk) continue;
      write_bytes(view(m) / f.rel_path, static_cast<std::size_t>(f.bytes));
      write_bytes(blob(f.sha256), static_cast<std::size_t>(f.bytes));
    }
  }

  void use(const std::string& uid, const std::string& app, bool pinned, std::int64_t last_used,
           const std::string& name_sql = "NULL") {
    // The name is inserted as SQL, so a caller passes NULL or text with its own quotes.
    exec(registry(), "INSERT INTO app_usage VALUES ('" + uid + "', '" + app + "', " + name_sql + ", " +
                         (pinned ? "1" : "0") + ", 1, " + std::to_string(last_used) + ", 1)");
  }

  Path view(const FixtureModel& m) const { return home / "views" / m.slug / m.rev; }
  // The first two characters name the folder: "ha" lands in blobs/sha256/ha/ha.
  Path blob(const std::string& sha) const { return home / "blobs" / "sha256" / sha.substr(0, 2) / sha; }

  // One "uid app event" line per log entry, in the order they were written.
  std::vector<std::string> log_rows() {
    std::vector<std::string> rows;
    auto statement =
        registry().db.prepare("SELECT model_uid || ' ' || app_id || ' ' || event FROM access_log ORDER BY id");
    while (statement->step().value()) rows.push_back(statement->column_text(0).value());
    return rows;
  }

  // Declared before the store, so it is destroyed after it and the database is closed before its
  // folder goes.
  yolt::platform::TempFolder dir;
  Path home;
  std::optional<ModelStore> store;
  // The .75 makes truncating and rounding to whole seconds differ by one.
  yolt::FakeClock clock{1'700'000'000.75};
};

}  // namespace depotrix::testing
