/*
 * Pins how stored model rows turn into records and how a record is checked against the disk. Each
 * test gets a fresh store from the fixture, plants rows with install, use or raw SQL, then reads
 * them back through resolve_model or get_model. check_model_row takes such a record and compares
 * it with the view folder, so those tests need files on disk as well. Tests that reuse a uid
 * delete the old row first, because uid is the primary key.
 */
#include <gtest/gtest.h>

#include "store_fixture.hpp"

namespace depotrix {
namespace {

namespace fs = std::filesystem;
using testing::exec;
using testing::FixtureModel;

class Records : public testing::StoreFixture {};

TEST_F(Records, ResolveByUidThenAliasThenOneSlug) {
  install({"m@1", "m", "1", {}, 1});
  // "m@1" now matches one row by uid and another by slug. Expecting the first row shows that a uid
  // match ends the search before slugs are looked at.
  install({"other@1", "m@1", "1", {}, 2});  // a slug that equals the first uid
  install({"dup@1", "dup", "1", {}, 1});
  install({"dup@2", "dup", "2", {}, 2});
  exec(registry(), "INSERT INTO capability_aliases VALUES ('notes', 'm@1', 0), ('gone', 'm@1', 0)");

  EXPECT_EQ(resolve_model(registry(), "m@1")->uid, "m@1");
  EXPECT_EQ(resolve_model(registry(), "notes")->uid, "m@1");
  EXPECT_EQ(resolve_model(registry(), "m")->uid, "m@1");

  // Two rows share the slug "dup", so neither is picked and the error carries the count and the
  // text asked for.
  auto ambiguous = resolve_model(registry(), "dup");
  ASSERT_FALSE(ambiguous);
  ASSERT_TRUE(ambiguous.error().is<StoreError::Ambiguous>());
  EXPECT_EQ(ambiguous.error().as<StoreError::Ambiguous>()->count, 2u);
  EXPECT_EQ(ambiguous.error().as<StoreError::Ambiguous>()->query, "dup");

  auto missing = resolve_model(registry(), "nothing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().as<StoreError::NotFound>()->query, "nothing");
}

TEST_F(Records, AnAliasWhoseModelIsGoneFallsThroughToTheSlug) {
  install({"s@1", "shared", "1", {}, 1});
  exec(registry(), "PRAGMA foreign_keys = OFF; INSERT INTO capability_aliases VALUES ('shared', 'vanished@1', 0)");
  EXPECT_EQ(resolve_model(registry(), "shared")->uid, "s@1");
}

TEST_F(Records, TheRecordAsRead) {
  // The files go in as b then a, while a.gguf is expected first below, so insertion order does not
  // decide.
  install({"m@1", "org/m", "1", {{"b.gguf", "h2", 3}, {"a.gguf", "h1", 2}}, 1});
  use("m@1", "old", false, 10);
  use("m@1", "new", true, 20, "'New App'");
  // This third file shares hash h1 with a.gguf, giving three files but two distinct blob hashes.
  // Its address carries credentials and a query, which the record must not show.
  exec(registry(), "INSERT INTO model_files VALUES ('m@1', 'c', 'h1', 1, 'https://k:s@h/c?sig=1')");
  auto m = get_model(registry(), "m@1");
  // Two layers are checked: the outer one fails on an error, the inner one is empty when no row
  // has that uid.
  ASSERT_TRUE(m && *m) << (m ? "none" : m.error().display());
  const ModelRecord& r = **m;
  EXPECT_EQ(r.modality, Modality::text);
  EXPECT_EQ(r.format, ModelFormat::gguf);
  EXPECT_EQ(r.params_b, 1.0);  // an INTEGER column value reads as a float
  EXPECT_EQ(r.min_ram_gb, std::nullopt);
  EXPECT_EQ(r.backends, std::vector<std::string>{"cpu"});
  EXPECT_EQ(r.source_uri, "https://host/x");
  // The path is built from home, slug and revision. The fixture stores the text 'ignored' in
  // view_path, so a reader that trusted the column would fail here.
  EXPECT_EQ(r.view_path, home / "views" / "org" / "m" / "1");
  ASSERT_EQ(r.files.size(), 3u);
  EXPECT_EQ(r.files[0].rel_path, "a.gguf");
  EXPECT_EQ(r.files[2].source_url, "https://h/c");
  ASSERT_EQ(r.usage.size(), 2u);
  EXPECT_EQ(r.usage[0].app_id, "new");
  EXPECT_EQ(r.usage[0].app_name, "New App");
  EXPECT_TRUE(r.usage[0].pinned);
  // An unknown uid is a success without a value here, whereas resolve_model reports NotFound.
  EXPECT_EQ(get_model(registry(), "absent").value(), std::nullopt);

  EXPECT_EQ(referenced_blob_hashes(registry()).value(), (std::unordered_set<std::string>{"h1", "h2"}));
}

TEST_F(Records, JsonListsThatAreNotArraysOfStringsReadEmpty) {
  // One entry of the wrong type empties the whole list: ["cpu", 1] gives no backends rather than
  // just "cpu". Bad JSON is no error for the record.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"{}", {}},
      {"not json", {}},
      {"[\"cpu\", 1]", {}},
      {"[\"cpu\",\"cuda\"]", {"cpu", "cuda"}},
  };
  install({"m@1", "m", "1", {}, 1});
  for (const auto& [text, list] : cases) {
    exec(registry(), "UPDATE models SET backends_json = '" + text + "', tags_json = '" + text + "'");
    auto m = get_model(registry(), "m@1");
    ASSERT_TRUE(m && *m);
    EXPECT_EQ((*m)->backends, list) << text;
    EXPECT_EQ((*m)->tags, list) << text;
  }
  // A blob keeps its type in a TEXT column and also satisfies NOT NULL, so the update succeeds and
  // the read is what fails.
  exec(registry(), "UPDATE models SET view_path = x'00'");  // must be text
  auto wrong = get_model(registry(), "m@1");
  ASSERT_FALSE(wrong);
  EXPECT_TRUE(wrong.error().is<StoreError::Sqlite>());
}

TEST_F(Records, HostileSlugsAndRevisionsNeverBecomePaths) {
  const std::pair<std::string, std::string> cases[] = {
      {"a/../b", "invalid slug 'a/../b'"}, {"a/./b", "invalid slug 'a/./b'"}, {"a/", "invalid slug 'a/'"},
      {"a:b", "invalid slug 'a:b'"},       {"a\\b", "invalid slug 'a\\b'"},   {"a.", "invalid slug 'a.'"},
      {"a..b", "invalid slug 'a..b'"},     {"/etc", "invalid slug '/etc'"},
  };
  for (const auto& [slug, message] : cases) {
    exec(registry(), "DELETE FROM models");
    // The row has no files and asks for none on disk, so install builds no path from the bad slug.
    install({"m@1", slug, "1", {}, 1}, false);
    auto m = get_model(registry(), "m@1");
    ASSERT_FALSE(m) << slug;
    EXPECT_EQ(m.error().display(), message);
  }
  exec(registry(), "DELETE FROM models");
  // A slash may divide a slug but not a revision: "a/b" passes and "r/1" is the part refused.
  install({"m@1", "a/b", "r/1", {}, 1}, false);
  EXPECT_EQ(get_model(registry(), "m@1").error().display(), "invalid pinned_rev 'r/1'");
  exec(registry(), "UPDATE models SET pinned_rev = '..'");
  EXPECT_EQ(get_model(registry(), "m@1").error().display(), "invalid pinned_rev '..'");
}

TEST_F(Records, CheckModelRowShardSets) {
  // An empty message means the row passes. A part number must lie between 1 and the total, the
  // totals must agree, and a number may occur once: 01 and 1 are both part 1. The extension's case
  // separates sets, so the two y files count as two halves of different sets. A name with nothing
  // before the number, or ending in .bin, is not treated as a shard.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"x-1-of-2.gguf", "x-2-of-2.gguf"}, ""},
      {{"x-1-of-2.gguf"}, "incomplete x*.gguf (1 of 2 parts), resolve the full model again"},
      {{"x-3-of-2.gguf"}, "inconsistent shard 'x-3-of-2.gguf'"},
      {{"x-0-of-2.gguf"}, "inconsistent shard 'x-0-of-2.gguf'"},
      {{"x-1-of-2.gguf", "x-2-of-3.gguf"}, "inconsistent shard 'x-2-of-3.gguf'"},
      {{"x-1-of-2.gguf", "x-01-of-2.gguf"}, "inconsistent shard 'x-1-of-2.gguf'"},
      {{"x-1-of-1234567.gguf"}, ""},  // a 7-digit total: a single file
      {{"-1-of-2.gguf", "x-1-of-2.bin"}, ""},
      {{"y-00001-of-00002.SafeTensors", "y-00002-of-00002.safetensors"},
       "incomplete y*.SafeTensors (1 of 2 parts), resolve the full model again"},
  };
  for (const auto& [names, message] : cases) {
    exec(registry(), "DELETE FROM models");
    FixtureModel m{"m@1", "m", "1", {}, 1};
    for (const auto& name : names) m.files.push_back({name, "h-" + name, 1});
    // The files are written to disk too, so a failure can come only from the names.
    install(m);
    auto checked = check_model_row(resolve_model(registry(), "m@1").value());
    if (message.empty()) {
      // The streamed text is evaluated only when the expectation fails, so error() is not called
      // on a success.
      EXPECT_TRUE(checked) << names.front() << ": " << checked.error().display();
    } else {
      ASSERT_FALSE(checked) << names.front();
      EXPECT_TRUE(checked.error().is<StoreError::Invalid>());
      EXPECT_EQ(checked.error().display(), message);
    }
  }
}

TEST_F(Records, CheckModelRowFilesOnDisk) {
  const FixtureModel m{"m@1", "m", "1", {{"a.bin", "ha", 4}, {"b.bin", "hb", 4}}, 1};
  install(m);
  // Read once and reused below, so the later results change with the disk alone and not with the
  // rows.
  const ModelRecord record = resolve_model(registry(), "m@1").value();
  EXPECT_TRUE(check_model_row(record));

  testing::write_bytes(view(m) / "b.bin", 3);
  auto short_file = check_model_row(record);
  ASSERT_FALSE(short_file);
  const auto* mismatch = short_file.error().as<StoreError::SizeMismatch>();
  ASSERT_NE(mismatch, nullptr);
  EXPECT_EQ(mismatch->path, view(m) / "b.bin");
  EXPECT_EQ(mismatch->actual, 3u);
  EXPECT_EQ(mismatch->expected, 4);

  fs::remove(view(m) / "b.bin");
  // The link leads to a file of the right 4 bytes, yet it counts as missing: a view entry must be
  // a regular file itself.
  fs::create_symlink(view(m) / "a.bin", view(m) / "b.bin");
  EXPECT_EQ(check_model_row(record).error().as<StoreError::Missing>()->path, view(m) / "b.bin");
  fs::remove(view(m) / "b.bin");
  fs::create_directory(view(m) / "b.bin");
  EXPECT_EQ(check_model_row(record).error().as<StoreError::Missing>()->path, view(m) / "b.bin");

  fs::remove_all(view(m));
  // With the whole folder gone the error names the folder, not the first file in it.
  EXPECT_EQ(check_model_row(record).error().as<StoreError::Missing>()->path, view(m));
  ModelRecord no_files = record;
  no_files.files.clear();
  // The folder is put back so that the empty file list is the one thing left to fail on.
  fs::create_directories(view(m));
  EXPECT_TRUE(check_model_row(no_files).error().is<StoreError::Missing>());
}

}  // namespace
}  // namespace depotrix
