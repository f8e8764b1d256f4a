/*
 * Checks the calls that take a model descriptor instead of a uid: finding a model's folder,
 * checking its files, opening the registry and deleting. The descriptor's ID and the last part of
 * its URL lead to the uid, so "qwen3-14b-gguf" with ".../resolve/rev1" finds
 * "qwen3-14b-gguf@rev1".
 */
#include <gtest/gtest.h>

#include "depotrix/entry_points.hpp"
#include "store_fixture.hpp"

namespace depotrix {
namespace {

namespace fs = std::filesystem;
using testing::count;

const std::string kSha(64, 'c');
const ModelFileEntry kFiles[] = {{"w.gguf", kSha, 6}, {"cfg.json", "d", 2}};
const ModelDescriptor kNotes{"qwen3-14b-gguf", "hub/x", kFiles, "https://hub/org/resolve/rev1"};

class EntryPoints : public testing::StoreFixture {
 protected:
  const testing::FixtureModel installed{
      "qwen3-14b-gguf@rev1", "qwen3-14b-gguf", "rev1", {{"w.gguf", kSha, 6}, {"cfg.json", "d", 2}}, 1};
};

TEST_F(EntryPoints, AnInstalledCompleteModelGivesItsViewFolder) {
  install(installed);
  EXPECT_EQ(store_model_folder(home, kNotes), view(installed));
  // One byte instead of the listed 2 makes the model incomplete, so no folder is given although
  // the registry still has it.
  testing::write_bytes(view(installed) / "cfg.json", 1);
  EXPECT_EQ(store_model_folder(home, kNotes), std::nullopt);

  // Another revision is another uid.
  const ModelDescriptor other{"qwen3-14b-gguf", "", kFiles, "https://hub/org/resolve/rev2"};
  EXPECT_EQ(store_model_folder(home, other), std::nullopt);
}

TEST_F(EntryPoints, DescriptorFilesAndTheModelsFolder) {
  EXPECT_EQ(model_folder(kNotes, "/nowhere/Models"), Path("/nowhere/Models/qwen3-14b-gguf"));
  // Building the path creates nothing on disk.
  EXPECT_FALSE(fs::exists("/nowhere"));
  const Path folder = dir.path() / "f";
  EXPECT_FALSE(descriptor_files_present(kNotes, folder));
  testing::write_bytes(folder / "w.gguf", 6);
  testing::write_bytes(folder / "cfg.json", 2);
  EXPECT_TRUE(descriptor_files_present(kNotes, folder));
  // With no files listed none can be missing, so the answer is true.
  EXPECT_TRUE(descriptor_files_present({"empty", "", {}, std::nullopt}, folder));
  fs::remove(folder / "cfg.json");
  // A folder under the file's name does not count as the file.
  fs::create_directory(folder / "cfg.json");
  EXPECT_FALSE(descriptor_files_present(kNotes, folder));
}

TEST_F(EntryPoints, HomesThatAreEmptyOrMissing) {
  EXPECT_EQ(store_model_folder("", kNotes), std::nullopt);
  EXPECT_FALSE(delete_store_model("", kNotes, "app", clock));
  EXPECT_EQ(open_store_registry("").error().display(), "cannot make an empty path absolute");

  const Path fresh = dir.path() / "new" / "." / "home";
  // Looking up a model in a home that does not exist yet finds nothing, but creates the home and
  // its registry.
  EXPECT_EQ(store_model_folder(fresh, kNotes), std::nullopt);
  EXPECT_TRUE(fs::exists(dir.path() / "new" / "home" / "registry.sqlite"));
  // The dots are resolved, so this spelling opens the same home as the one above.
  auto opened = open_store_registry(fresh / ".." / "home");
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->home, dir.path() / "new" / "home");
}

TEST_F(EntryPoints, DeletingReleasesOnlyThisAppsUse) {
  install(installed);
  use(installed.uid, "com.example.yolt", false, 1);
  use(installed.uid, "com.example.other", false, 2);
  // False while the other app still uses the model; only the last user's delete removes it and
  // returns true.
  EXPECT_FALSE(delete_store_model(home, kNotes, "com.example.yolt", clock));
  EXPECT_EQ(count(registry(), "SELECT count(*) FROM app_usage"), 1);
  EXPECT_EQ(count(registry(), "SELECT count(*) FROM app_usage WHERE app_id = 'com.example.other'"), 1);

  EXPECT_TRUE(delete_store_model(home, kNotes, "com.example.other", clock));
  EXPECT_FALSE(fs::exists(view(installed)));
  EXPECT_FALSE(delete_store_model(home, kNotes, "com.example.other", clock));  // gone: not found
}

}  // namespace
}  // namespace depotrix
