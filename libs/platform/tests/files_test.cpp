#include "yolt/platform/files.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "yolt/platform/system.hpp"
#include "yolt/platform/testing/temp_folder.hpp"

namespace yolt::platform {
namespace {

TEST(LossyUtf8, ReplacesEachBrokenSequenceOnce) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"\xE2\x82", "\xEF\xBF\xBD"},                  // truncated at the end
      {"\xE2\x82" "a", "\xEF\xBF\xBD" "a"},          // broken, next byte kept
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

TEST(Utf8, Utf16LengthAndPrefix) {
  const std::string text = "a\xC3\xA9\xF0\x9F\x98\x80\xFF" "b";  // a, é, one emoji (2 units), a broken byte, b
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
  const std::vector<std::string> contents = {"short", std::string(200000, 'x') + "end", "", "two\nlines",
                                             std::string(4097, 'y'), "z"};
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
  // A folder opens but cannot be read.
  EXPECT_EQ(read_whole_file_into(dir.path(), buffer).error().code, EISDIR);
  EXPECT_EQ(buffer, "");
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
