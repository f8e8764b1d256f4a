#include "yolt/core/reprocess_backup.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "meeting_both.hpp"

namespace yolt {
namespace {

using testing::without_place;

std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

struct ReadCase {
  const char* text;
  Backup expected;
};

TEST(ReprocessBackup, Reads) {
  const std::vector<ReadCase> cases = {
      {"{}", Backup{}},
      {R"({"meeting":null,"voices":[123,125]})", Backup{{}, "{}", false, {}}},
      {R"({"meeting":[],"voices":null,"cancelled":false})", Backup{"", {}, false, {}}},
      {R"({"original":[0,255],"Meeting":"ignored","cancelled":true,"meeting":[104,105]})",
       Backup{"hi", {}, true, bytes({0, 255})}},
      {R"({"cancelled":true,"other":{"a":[[1,[2]],{"b":[]}]}})", Backup{{}, {}, true, {}}},
      {" \t\r\n{ \"voices\" :\n[ 1 , 2 ] }", Backup{{}, bytes({1, 2}), false, {}}},
      {"{} \n", Backup{}},
      // The array form, in declaration order: meeting, voices, cancelled, original.
      {"[null,null]", Backup{}},
      {"[[65],[66],true]", Backup{"A", "B", true, {}}},
      {"[null,[],false,[7]]", Backup{{}, "", false, bytes({7})}},
  };
  for (const ReadCase& c : cases) {
    auto got = read_backup(c.text);
    ASSERT_TRUE(got) << c.text << ": " << got.error().message;
    EXPECT_EQ(*got, c.expected) << c.text;
  }
}

struct RefusalCase {
  const char* text;
  const char* message;  // without its place
};

TEST(ReprocessBackup, Refusals) {
  const std::vector<RefusalCase> cases = {
      {R"({"meeting":[256]})", "invalid value: integer `256`, expected u8"},
      {R"({"meeting":[-1]})", "invalid value: integer `-1`, expected u8"},
      {R"({"meeting":[1.0]})", "invalid type: floating point `1.0`, expected u8"},
      {R"({"meeting":["a"]})", "invalid type: string \"a\", expected u8"},
      {R"({"meeting":[{}]})", "invalid type: map, expected u8"},
      {R"({"meeting":"abc"})", "invalid type: string \"abc\", expected a sequence"},
      {R"({"voices":true})", "invalid type: boolean `true`, expected a sequence"},
      {R"({"original":{}})", "invalid type: map, expected a sequence"},
      {R"({"cancelled":null})", "invalid type: null, expected a boolean"},
      {R"({"cancelled":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"voices":[],"voices":[]})", "duplicate field `voices`"},
      {"[null]", "invalid length 1, expected struct Backup with 4 elements"},
      {"[]", "invalid length 0, expected struct Backup with 4 elements"},
      {"[null,null,false,null,null]", "trailing characters"},
      {"5", "invalid type: integer `5`, expected struct Backup"},
      {"\"x\"", "invalid type: string \"x\", expected struct Backup"},
      {"null", "invalid type: null, expected struct Backup"},
      {"", "EOF while parsing a value"},
      {"  \n", "EOF while parsing a value"},
      {"{} x", "trailing characters"},
      {"{}{}", "trailing characters"},
      {"\f{}", "expected value"},
      {"\xEF\xBB\xBF{}", "expected value"},
      {R"({"meeting":[1,2)", "EOF while parsing a list"},
  };
  for (const RefusalCase& c : cases) {
    auto got = read_backup(c.text);
    ASSERT_FALSE(got) << c.text;
    EXPECT_EQ(without_place(got.error().message), c.message) << c.text;
  }
}

}  // namespace
}  // namespace yolt
