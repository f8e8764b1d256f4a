/*
 * Tests the list of forgotten names, which keeps salted digests in memory/forgotten.json instead
 * of the names. Names are normalised before hashing, so different spellings of one name meet in
 * one digest. The tests go from the digest and the strict reader to forgetting, unforgetting,
 * removing the whole folder and the filters built on the list. A recorder registered for each
 * library counts the change notices, which shows when a call wrote and when it left the file
 * alone.
 */
#include "yolt/core/memory/forget.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "yolt/core/library/library_files.hpp"
#include "yolt/platform/files.hpp"
#include "yolt/platform/testing/temp_folder.hpp"

namespace yolt {
namespace {

// Counts what the change hook tells about one library.
class CountingRecorder final : public Recorder {
 public:
  explicit CountingRecorder(Path root) : root_(std::move(root)) {}
  Path library_root() const override { return root_; }
  void record_changed_path(const Path& path) override {
    // Notices and reads may come from different threads. paths() hands out a copy, so its caller
    // works on the list without the lock.
    std::lock_guard lock(mutex_);
    paths_.push_back(path);
  }
  std::vector<Path> paths() const {
    std::lock_guard lock(mutex_);
    return paths_;
  }

 private:
  Path root_;
  mutable std::mutex mutex_;
  std::vector<Path> paths_;
};

// temp must stay declared before recorder, whose initialiser reads its path. Two of these can live
// in one test: the later registration does not displace the earlier one, and each recorder counts
// for its own root.
struct Library {
  platform::TempFolder temp;
  std::shared_ptr<CountingRecorder> recorder = std::make_shared<CountingRecorder>(temp.path());
  Library() { register_change_recorder(recorder); }
  const Path& home() const { return temp.path(); }
  Path file() const { return home() / "memory" / "forgotten.json"; }
  std::string bytes() const { return platform::read_whole_file(file()).value_or("<none>"); }
};

TEST(Forgotten, DigestIsOfTheSaltTextAndTheNormalisedName) {
  // A fixed digest pins both normalisation and hash input. Stored digests can't be turned back
  // into names, so a change to either would leave existing entries unmatched.
  EXPECT_EQ(forget_digest("00", "  José\tGARCÍA "), "e09b3d68c4f488260d0913443a0a81dd0516974e89dc16127ae79f1afad1e899");
  EXPECT_EQ(forget_digest("salt", ""), "63479ad69a090b258277ec8fba6f99419a2ffb248981510657c944ccd1148e97");
  // A name of blanks alone normalises to the empty name.
  EXPECT_EQ(forget_digest("salt", "   "), forget_digest("salt", ""));
}

TEST(Forgotten, ForgetThenAskAcrossSpellings) {
  Library library;
  ASSERT_TRUE(forget_name(library.home(), "José García"));
  const std::string bytes = library.bytes();
  const Forgotten loaded = load_forgotten(library.home());
  ASSERT_TRUE(std::regex_match(bytes, std::regex(R"(\{"salt":"[0-9a-f]{32}","names":\["[0-9a-f]{64}"\]\})"))) << bytes;
  // Key order and the lack of spaces are fixed too. The digest is recomputed with the salt from
  // the file and the plain form "jose garcia".
  EXPECT_EQ(bytes,
            R"({"salt":")" + loaded.salt + R"(","names":[")" + forget_digest(loaded.salt, "jose garcia") + R"("]})");

  // Composed and decomposed accents, case, blanks of every kind.
  for (const char* spelling : {"jose  GARCIA",
                               "JOSE\xCC\x81 GARCI\xCC\x81"
                               "A",
                               "Jos\xC3\xA9\xC2\xA0Garc\xC3\xAD"
                               "a\n",
                               "jos\xC3\xA9 garc\xC3\xAD"
                               "a"}) {
    // Some literals above are split before an "a" or "A", because a hex escape would otherwise
    // take that letter as one more digit.
    EXPECT_TRUE(is_name_forgotten(loaded, spelling)) << spelling;
  }
  // Whole names are compared: one more letter, or the first name alone, is a different name.
  EXPECT_FALSE(is_name_forgotten(loaded, "Jose Garcias"));
  EXPECT_FALSE(is_name_forgotten(loaded, "José"));

  // A second time: no new entry and no write.
  const auto told = library.recorder->paths().size();
  EXPECT_EQ(told, 1u);
  ASSERT_TRUE(forget_name(library.home(), "JOSE GARCIA"));
  // Equal bytes also show that the salt was not drawn again, which would have made the existing
  // digest useless.
  EXPECT_EQ(library.bytes(), bytes);
  EXPECT_EQ(library.recorder->paths().size(), told);
}

TEST(Forgotten, SaltedEntriesMatchAndGoWithUnforget) {
  Library library;
  // An entry is either a bare digest under the file's salt or a salt of its own, a colon and the
  // digest. The last one has 63 right digits and then an X, so it must match nothing and still
  // survive loading and saving.
  const Forgotten file{"aa",
                       {"bb:" + forget_digest("bb", "Ana"), forget_digest("aa", "Bo"), forget_digest("aa", "Ana"),
                        "cc:" + forget_digest("cc", "Ana").substr(0, 63) + "X"}};
  ASSERT_TRUE(save_forgotten(library.home(), file));
  const Forgotten loaded = load_forgotten(library.home());
  EXPECT_EQ(loaded, file);
  // The file's salt is "zz" here, so the match can come just from the entry's own salt "bb".
  EXPECT_TRUE(is_name_forgotten(Forgotten{"zz", {file.names[0]}}, "ana"));
  // A salted entry does not stop forget_name from adding the plain one.
  Library other;
  ASSERT_TRUE(save_forgotten(other.home(), Forgotten{"aa", {file.names[0]}}));
  ASSERT_TRUE(forget_name(other.home(), "Ana"));
  EXPECT_EQ(load_forgotten(other.home()).names.size(), 2u);

  const auto told = library.recorder->paths().size();
  ASSERT_TRUE(unforget_name(library.home(), "Nobody"));  // matches none: untouched
  EXPECT_EQ(library.recorder->paths().size(), told);
  ASSERT_TRUE(unforget_name(library.home(), "ANA"));
  // Both forms of Ana go, entries 0 and 2; Bo and the malformed entry stay, in their order.
  EXPECT_EQ(load_forgotten(library.home()).names, (std::vector<std::string>{file.names[1], file.names[3]}));
  EXPECT_EQ(library.recorder->paths().size(), told + 1);
}

TEST(Forgotten, ReaderRefusals) {
  // Unknown keys, any key order and blanks around the object are accepted.
  EXPECT_EQ(read_forgotten(R"( {"names":[],"x":{"y":[1]},"salt":"s"} )"
                           "\n"),
            (Forgotten{"s", {}}));
  // A repeated key is refused instead of the last one winning, as are a byte order mark, text
  // after the object and an array in place of it.
  const std::vector<std::string> refused = {
      R"({"names":[]})",
      R"({"salt":"s"})",
      R"({"salt":"s","names":[1]})",
      R"({"salt":1,"names":[]})",
      R"({"salt":"s","salt":"t","names":[]})",
      R"({"salt":"s","names":null})",
      R"(["s",[]])",
      "\xEF\xBB\xBF{\"salt\":\"s\",\"names\":[]}",
      R"({"salt":"s","names":[]} x)",
      "",
  };
  for (const std::string& text : refused) EXPECT_FALSE(read_forgotten(text)) << text;
}

TEST(Forgotten, MissingFileIsFreshEachTime) {
  platform::TempFolder home;
  const Forgotten a = load_forgotten(home.path());
  const Forgotten b = load_forgotten(home.path());
  // With no file each load draws its own salt and writes nothing, so a digest made with one such
  // salt means nothing to the next load.
  EXPECT_NE(a.salt, b.salt);
  EXPECT_TRUE(std::regex_match(a.salt, std::regex("[0-9a-f]{32}")));
  EXPECT_FALSE(is_name_forgotten(a, ""));
  EXPECT_FALSE(platform::path_exists(home.path() / "memory"));
}

// A forgotten.json that does not read is never written over.
TEST(Forgotten, UnreadableFileSurvivesEveryChange) {
  Library library;
  std::filesystem::create_directories(library.home() / "memory");
  // One good entry and one of the wrong type: the whole file counts as unreadable, and "ok" is not
  // salvaged.
  const std::string broken = R"({"salt":"s","names":["ok",2]})";
  // The unnamed stream closes at the end of this statement, so the bytes are on disk before the
  // next call reads them.
  std::ofstream(library.file()) << broken;

  const auto forgot = forget_name(library.home(), "Ana");
  ASSERT_FALSE(forgot);
  EXPECT_EQ(forgot.error().kind, ForgottenError::Kind::unreadable);
  // rfind from position 0 tests for a prefix and leaves the rest of the message open.
  EXPECT_EQ(forgot.error().display().rfind("forgotten.json does not read: invalid type: integer `2`", 0), 0u)
      << forgot.error().display();
  EXPECT_FALSE(unforget_name(library.home(), "Ana"));
  EXPECT_EQ(library.bytes(), broken);
  EXPECT_TRUE(library.recorder->paths().empty());
  // Readers see no names.
  EXPECT_TRUE(load_forgotten(library.home()).names.empty());
}

TEST(Forgotten, WriteAndRemoveFailuresAreReported) {
  platform::TempFolder temp;
  std::ofstream(temp.path() / "file") << "x";
  // A regular file stands where a parent folder is needed, so no folder can be made below it.
  const Path under_file = temp.path() / "file" / "home";
  EXPECT_FALSE(save_forgotten(under_file, Forgotten{"s", {}}));
  const auto forgot = forget_name(under_file, "Ana");
  ASSERT_FALSE(forgot);
  // The kind tells trouble with the file system from a file whose content does not read.
  EXPECT_EQ(forgot.error().kind, ForgottenError::Kind::file);
  // The memory folder can't be looked into: not the same as not there.
  EXPECT_FALSE(remove_memory_folder(temp.path() / "file"));
}

TEST(Forgotten, RemovingTheMemoryFolder) {
  Library library;
  ASSERT_TRUE(remove_memory_folder(library.home()));  // none there: still told
  ASSERT_EQ(library.recorder->paths().size(), 1u);
  // The notice names forgotten.json, not the folder, even when there was nothing to remove.
  EXPECT_EQ(library.recorder->paths()[0], library.file());

  ASSERT_TRUE(forget_name(library.home(), "Ana"));
  std::ofstream(library.home() / "memory" / "index.sqlite") << "x";
  ASSERT_TRUE(remove_memory_folder(library.home()));
  EXPECT_FALSE(platform::path_exists(library.home() / "memory"));
  // One notice each for the removal of nothing, the forgotten name and the second removal.
  EXPECT_EQ(library.recorder->paths().size(), 3u);

  // Inside the recorder nothing is told back.
  {
    // The folder is already gone, yet the first removal above was told in that same state; so it
    // is the scope that keeps the count at 3.
    InsideRecorderScope inside;
    ASSERT_TRUE(remove_memory_folder(library.home()));
  }
  EXPECT_EQ(library.recorder->paths().size(), 3u);
}

TEST(Forgotten, Filters) {
  Forgotten forgotten{"s", {forget_digest("s", "Ana")}};
  const ForgottenNameFilter by_file(forgotten);
  EXPECT_TRUE(by_file.leaves_out("ANA"));
  EXPECT_FALSE(by_file.leaves_out("Bo"));
  // A missing name is not left out, by this filter or the next.
  EXPECT_FALSE(by_file.leaves_out(std::nullopt));

  const EqualsNameFilter equals(false, "jose garcia");
  EXPECT_TRUE(equals.leaves_out("José  García"));
  EXPECT_FALSE(equals.leaves_out("Jose"));
  EXPECT_FALSE(equals.leaves_out(std::nullopt));
  // With true as its first argument the filter lets even the equal name through.
  const EqualsNameFilter kept(true, "jose garcia");
  EXPECT_FALSE(kept.leaves_out("jose garcia"));
}

}  // namespace
}  // namespace yolt
