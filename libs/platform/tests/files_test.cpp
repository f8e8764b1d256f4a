#include "yolt/platform/files.hpp"
#include "yolt/platform/utf8.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <vector>

#include "yolt/platform/system.hpp"
#include "yolt/platform/testing/temp_folder.hpp"
#include "yolt/platform/testing/within.hpp"

namespace yolt::platform {
namespace {

TEST(LossyUtf8, ReplacesEachBrokenSequenceOnce) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xE2\x82", "\xEF\xBF\xBD"},  // truncated at the end
      {"\xE2\x82"
       "a",
       "\xEF\xBF\xBD"
       "a"},                                                     // broken, next byte kept
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(lossy_utf8(c.in), c.out) << c.in;
}

TEST(Files, WriteReplaceListRemove) {
  TempFolder dir;
  const Path a = dir.path() / "a.txt";
  const Path b = dir.path() / "b.txt";
  ASSERT_TRUE(write_whole_file(a, "one"));
  ASSERT_TRUE(write_whole_file(b, "two"));
  ASSERT_TRUE(replace_file(a, b));
  EXPECT_EQ(read_whole_file(b).value(), "one");
  EXPECT_FALSE(path_exists(a));

  ASSERT_EQ(make_folder(dir.path() / "sub").value(), MakeFolder::created);
  EXPECT_EQ(make_folder(dir.path() / "sub").value(), MakeFolder::already_exists);
  EXPECT_EQ(make_folder(b).value(), MakeFolder::already_exists);  // a file of that name

  auto listing = FolderListing::open(dir.path());
  ASSERT_TRUE(listing);
  std::vector<std::string> names;
  while (auto entry = listing->next()) names.push_back(entry->value());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"b.txt", "sub"}));

  ASSERT_TRUE(remove_file(b));
  auto missing = read_whole_file(b);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ENOENT);
  EXPECT_FALSE(missing.error().message.empty());
}

// What the model store asks of a folder tree: the kind of each entry, links
// as links; rights that let a tree be removed; folders made and removed.
TEST(Files, EntryKindsRightsAndFolders) {
  TempFolder root;
  const Path file = root.path() / "file", folder = root.path() / "folder", link = root.path() / "link";
  ASSERT_TRUE(write_whole_file(file, "x"));
  ASSERT_TRUE(make_folder_tree(folder / "a" / "b"));
  ASSERT_TRUE(make_folder_tree(folder / "a"));  // there already
  EXPECT_EQ(make_folder_tree(file / "c").error().code, ENOTDIR);
  ASSERT_EQ(::symlink("folder", link.c_str()), 0);
  ASSERT_EQ(::symlink("gone", (root.path() / "dangling").c_str()), 0);
  ASSERT_EQ(::mkfifo((root.path() / "pipe").c_str(), 0600), 0);
  const std::pair<const char*, EntryKind> kinds[] = {
      {"file", EntryKind::file},          {"folder", EntryKind::folder}, {"link", EntryKind::link},
      {"dangling", EntryKind::link},      {"pipe", EntryKind::other},    {"missing", EntryKind::missing},
      {"file/below", EntryKind::missing},
  };
  for (const auto& [name, kind] : kinds) EXPECT_EQ(entry_kind(root.path() / name).value(), kind) << name;

  // Read-only entries get what removing them needs; a link is left alone.
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  ASSERT_EQ(::chmod((folder / "a").c_str(), 0500), 0);
  ASSERT_TRUE(make_removable(file));
  ASSERT_TRUE(make_removable(folder / "a"));
  ASSERT_TRUE(make_removable(link));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  ASSERT_EQ(::stat((folder / "a").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(make_removable(root.path() / "missing").error().code, ENOENT);

  EXPECT_EQ(remove_empty_folder(folder / "a").error().code, ENOTEMPTY);
  EXPECT_TRUE(remove_empty_folder(folder / "a" / "b"));
  EXPECT_FALSE(path_exists(folder / "a" / "b"));

  EXPECT_EQ(absolute_path(root.path()).value(), root.path());
  const Path relative = absolute_path("a/../b").value();
  EXPECT_TRUE(relative.is_absolute());
  EXPECT_EQ(relative, std::filesystem::current_path() / "a/../b");  // left as it is
}

TEST(Utf8, Utf16LengthAndPrefix) {
  const std::string text =
      "a\xC3\xA9\xF0\x9F\x98\x80\xFF"
      "b";  // a, é, one emoji (2 units), a broken byte, b
  EXPECT_EQ(utf16_length(text), 6u);
  EXPECT_EQ(utf16_prefix(text, 6), text);
  EXPECT_EQ(utf16_prefix(text, 3), "a\xC3\xA9");  // the emoji does not fit whole
  EXPECT_EQ(utf16_prefix(text, 4), "a\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(utf16_prefix(text, 0), "");
}

TEST(Files, ReadPrefixStopsAtItsLimit) {
  TempFolder dir;
  const Path big = dir.path() / "big";
  ASSERT_TRUE(write_whole_file(big, std::string(200000, 'x') + "end"));
  EXPECT_EQ(read_file_prefix(big, 4097).value(), std::string(4097, 'x'));
  EXPECT_EQ(read_file_prefix(big, 1000000).value().size(), 200003u);
  EXPECT_EQ(read_file_prefix(big, 0).value(), "");
  EXPECT_EQ(read_file_prefix(dir.path() / "none", 10).error().code, ENOENT);
}

TEST(Files, ReadIntoReusesOneBufferForFilesOfEverySize) {
  TempFolder dir;
  // Larger and smaller than what the buffer held before, empty, and one
  // past the 4 KiB step a file of unknown length is read in.
  const std::vector<std::string> contents = {"short",      std::string(200000, 'x') + "end", "",
                                             "two\nlines", std::string(4097, 'y'),           "z"};
  std::string buffer = "left over";
  for (std::size_t i = 0; i < contents.size(); ++i) {
    const Path file = dir.path() / ("f" + std::to_string(i));
    ASSERT_TRUE(write_whole_file(file, contents[i]));
    ASSERT_TRUE(read_whole_file_into(file, buffer));
    EXPECT_EQ(buffer, contents[i]) << i;
  }
  auto missing = read_whole_file_into(dir.path() / "none", buffer);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ENOENT);
  EXPECT_EQ(buffer, "");
  // A folder is no file to read.
  EXPECT_EQ(read_whole_file_into(dir.path(), buffer).error().code, EISDIR);
  EXPECT_EQ(buffer, "");
}

// A named pipe without a writer once held its reader at the open for ever,
// and a link to /dev/zero read until memory ran out; each reader now
// refuses both at once.
TEST(Files, ReadersTakeOnlyRegularFilesAndNeverWait) {
  TempFolder dir;
  const Path pipe = dir.path() / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const Path zero = dir.path() / "zero";
  ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
  struct Case {
    Path path;
    int code;
  };
  const std::vector<Case> cases = {{pipe, EINVAL}, {zero, EINVAL}, {"/dev/null", EINVAL}, {dir.path(), EISDIR}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    const Path path = c.path;
    const auto codes = result_within(kNeverBlocksLimit, [path] {
      const auto code = [](const auto& read) { return read ? 0 : read.error().code; };
      std::string buffer = "left over";
      const int into = code(read_whole_file_into(path, buffer));
      return std::vector<int>{code(read_whole_file(path)),
                              into,
                              buffer.empty() ? 0 : -1,
                              code(read_file_prefix(path, 4096)),
                              code(read_whole_file(path, 1 << 20)),
                              code(ReadingFile::open(path))};
    });
    ASSERT_TRUE(codes) << "a reader waited";
    EXPECT_EQ(*codes, (std::vector<int>{c.code, c.code, 0, c.code, c.code, c.code}));
  }
}

TEST(Files, AWholeReadStopsAtItsLimit) {
  TempFolder dir;
  const Path file = dir.path() / "file";
  ASSERT_TRUE(write_whole_file(file, "0123456789"));
  EXPECT_EQ(read_whole_file(file, 10).value(), "0123456789");
  EXPECT_EQ(read_whole_file(file, 9).error().code, EFBIG);
  std::string buffer = "left over";
  EXPECT_EQ(read_whole_file_into(file, buffer, 9).error().code, EFBIG);
  EXPECT_EQ(buffer, "");
  EXPECT_EQ(read_whole_file(file, 0).error().code, EFBIG);
  ASSERT_TRUE(write_whole_file(file, ""));
  EXPECT_EQ(read_whole_file(file, 0).value(), "");

  // A sparse file far over the limit is refused by its length alone.
  const Path sparse = dir.path() / "sparse";
  ASSERT_TRUE(write_whole_file(sparse, ""));
  std::filesystem::resize_file(sparse, std::uint64_t{1} << 34);
  EXPECT_EQ(read_whole_file(sparse, 1 << 20).error().code, EFBIG);

  // A file whose length says nothing (the kernel's) is refused once it has
  // been read past the limit, and read whole below it.
  const auto whole = read_whole_file("/proc/self/maps");
  ASSERT_TRUE(whole);
  ASSERT_GT(whole->size(), 100u);
  EXPECT_EQ(read_whole_file("/proc/self/maps", 100).error().code, EFBIG);
  EXPECT_TRUE(read_whole_file("/proc/self/maps", 1 << 20));
}

// A file read in two steps, changed or not between them: the second step
// reads on from where the first stopped, what is at those places then, as
// one read of the whole file racing the change would see it.
TEST(Files, AReadInStepsGoesOnWhereItStopped) {
  TempFolder dir;
  const Path file = dir.path() / "file";
  const std::string before = std::string(6000, 'a') + std::string(6000, 'b');
  struct Case {
    const char* what;
    std::function<void()> change;
    std::string rest;  // what the second step appends
  };
  const std::vector<Case> cases = {
      {"unchanged", [] {}, before.substr(4096)},
      {"grown", [&] { ASSERT_TRUE(append_to_file(file, "end")); }, before.substr(4096) + "end"},
      {"shrunk", [&] { std::filesystem::resize_file(file, 5000); }, before.substr(4096, 904)},
      {"shrunk below the first step", [&] { std::filesystem::resize_file(file, 100); }, ""},
      {"emptied", [&] { std::filesystem::resize_file(file, 0); }, ""},
      {"written again in place", [&] { ASSERT_TRUE(write_whole_file(file, std::string(9000, 'c'))); },
       std::string(9000 - 4096, 'c')},
      {"replaced by another file",
       [&] {
         const Path other = dir.path() / "other";
         ASSERT_TRUE(write_whole_file(other, "other"));
         ASSERT_TRUE(replace_file(other, file));
       },
       before.substr(4096)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(write_whole_file(file, before));
    auto reading = ReadingFile::open(file);
    ASSERT_TRUE(reading);
    std::string out = "held:";
    EXPECT_EQ(reading->read_next(out, 4096).value(), 4096u);
    EXPECT_EQ(out, "held:" + before.substr(0, 4096));
    c.change();
    ASSERT_TRUE(reading->read_rest(out));
    EXPECT_EQ(out, "held:" + before.substr(0, 4096) + c.rest);
    EXPECT_EQ(reading->read_next(out, 10).value(), 0u);
  }
}

TEST(Files, AReadInStepsOfAShortFile) {
  TempFolder dir;
  const Path file = dir.path() / "file";
  ASSERT_TRUE(write_whole_file(file, "short"));
  auto reading = ReadingFile::open(file);
  ASSERT_TRUE(reading);
  std::string out;
  EXPECT_EQ(reading->read_next(out, 0).value(), 0u);
  EXPECT_EQ(reading->read_next(out, 2).value(), 2u);
  EXPECT_EQ(reading->read_next(out, 4096).value(), 3u);
  EXPECT_EQ(out, "short");
  ASSERT_TRUE(reading->read_rest(out, 5));
  EXPECT_EQ(out, "short");

  // Moved from, a handle reads nothing.
  ReadingFile moved = std::move(*reading);
  EXPECT_EQ(reading->read_next(out, 1).error().code, EBADF);
  EXPECT_EQ(reading->read_rest(out).error().code, EBADF);
  EXPECT_EQ(moved.read_next(out, 1).value(), 0u);
  EXPECT_EQ(ReadingFile::open(dir.path() / "none").error().code, ENOENT);
}

// The rest is held to the limit as a whole read is, the first steps'
// bytes counted: by the length the file has when the rest is asked for,
// or once the reading has passed it. A refused step leaves the buffer as
// it was and closes the file.
TEST(Files, TheRestOfAReadInStepsStopsAtItsLimit) {
  TempFolder dir;
  const Path file = dir.path() / "file";
  const auto refused = [](std::function<void(ReadingFile&)> first, const Path& path, std::uint64_t limit) {
    auto reading = ReadingFile::open(path);
    if (!reading) return -1;
    first(*reading);
    std::string out = "held";
    auto rest = reading->read_rest(out, limit);
    const int code = rest ? 0 : rest.error().code;
    if (out.substr(0, 4) != "held" || (code != 0 && out != "held")) return -2;
    if (code != 0 && reading->read_next(out, 1).error().code != EBADF) return -3;
    return code;
  };
  const auto nothing = [](ReadingFile&) {};
  const auto ten_bytes = [](ReadingFile& reading) {
    std::string first;
    ASSERT_TRUE(reading.read_next(first, 10));
  };
  ASSERT_TRUE(write_whole_file(file, "0123456789"));
  EXPECT_EQ(refused(nothing, file, 10), 0);
  EXPECT_EQ(refused(nothing, file, 9), EFBIG);
  EXPECT_EQ(refused(ten_bytes, file, 10), 0);
  EXPECT_EQ(refused(ten_bytes, file, 9), EFBIG);
  const auto grown = [&](ReadingFile& reading) {
    std::string first;
    ASSERT_TRUE(reading.read_next(first, 4));
    ASSERT_TRUE(append_to_file(file, "abc"));
  };
  EXPECT_EQ(refused(grown, file, 12), EFBIG);
  ASSERT_TRUE(write_whole_file(file, "0123456789"));
  EXPECT_EQ(refused(grown, file, 13), 0);

  const Path sparse = dir.path() / "sparse";
  ASSERT_TRUE(write_whole_file(sparse, ""));
  std::filesystem::resize_file(sparse, std::uint64_t{1} << 34);
  EXPECT_EQ(refused(ten_bytes, sparse, 1 << 20), EFBIG);
  // The kernel's files say no length: refused once read past the limit.
  EXPECT_EQ(refused(ten_bytes, "/proc/self/maps", 100), EFBIG);
  EXPECT_EQ(refused(ten_bytes, "/proc/self/maps", 1 << 20), 0);
}

TEST(System, RandomAndClocks) {
  std::uint8_t a[16] = {}, b[16] = {};
  ASSERT_TRUE(fill_random(a));
  ASSERT_TRUE(fill_random(b));
  EXPECT_FALSE(std::equal(std::begin(a), std::end(a), std::begin(b)));
  const Instant t1 = monotonic_now(), t2 = monotonic_now();
  EXPECT_TRUE(t2.seconds > t1.seconds || (t2.seconds == t1.seconds && t2.nanoseconds >= t1.nanoseconds));
  EXPECT_GT(wall_clock_now().seconds, 1'700'000'000);
}

}  // namespace
}  // namespace yolt::platform
