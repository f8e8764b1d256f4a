/*
 * Covers voices in two forms: the records inside a meeting, and the separate file that maps a
 * label to its print, a list of floats. Records are read from bytes and from a parsed value, then
 * written back with absent fields left out. Prints are read with rounding to float and written so
 * that the result can be read again, even for infinities and NaN. The last test covers plain lists
 * of strings.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>

#include "meeting_both.hpp"
#include "yolt/foundation/json_write.hpp"
#include "yolt/foundation/value_tree.hpp"
#include "yolt/core/record/voice.hpp"

namespace yolt {
namespace {

using testing::meeting_with;
using testing::read_both;
using testing::without_place;

TEST(Voices, RecordReader) {
  struct Case {
    const char* voices;
    const char* bytes;
    // Set where a parsed value no longer shows a repeated key, or words an overlong array
    // differently.
    const char* value;  // nullptr: the same
  };
  // Only `label` is required, and null counts as absent for the other fields. Keys match by case,
  // so `Label` is an unknown key and is skipped. In the array form the order is label, name,
  // person, suggestion, why, link; five elements are enough because only the link may be left out.
  const Case cases[] = {
      {R"([{"label":"Me"}])", "ok", nullptr},
      {R"([{"label":"S","name":null,"person":null,"suggestion":null,"why":null,"link":null}])", "ok", nullptr},
      {R"([{"label":"S","name":5}])", "invalid type: integer `5`, expected a string", nullptr},
      {R"([{"label":null}])", "invalid type: null, expected a string", nullptr},
      {R"([{"name":"Ana"}])", "missing field `label`", nullptr},
      {R"([{"label":"S","why":null,"why":"x"}])", "duplicate field `why`", "ok"},
      {R"([{"label":"S","Label":"x","extra":{"a":[]}}])", "ok", nullptr},
      {R"([["S",null,null,null,null]])", "ok", nullptr},
      {R"([["S",null,null,null,null,"https://x.y"]])", "ok", nullptr},
      {R"([["S",null,null,null]])", "invalid length 4, expected struct Voice with 6 elements", nullptr},
      {R"([[]])", "invalid length 0, expected struct Voice with 6 elements", nullptr},
      {R"([["S",null,null]])", "invalid length 3, expected struct Voice with 6 elements", nullptr},
      {R"([["S",null,null,null,null,null,null]])", "trailing characters",
       "invalid length 7, expected fewer elements in array"},
      {R"([5])", "invalid type: integer `5`, expected struct Voice", nullptr},
      {R"([null])", "invalid type: null, expected struct Voice", nullptr},
      {R"("Me")", "invalid type: string \"Me\", expected a sequence", nullptr},
  };
  for (const auto& c : cases) {
    const auto got = read_both(meeting_with(std::string("\"voices\":") + c.voices));
    EXPECT_EQ(got.bytes, c.bytes) << c.voices;
    EXPECT_EQ(got.value, c.value ? c.value : c.bytes) << c.voices;
  }
}

TEST(Voices, WrittenWithPresentKeysOnly) {
  const auto got =
      read_both(meeting_with(R"("voices":[{"label":"Me","name":null},["S","Ana","P1",null,"","https://x.y/a"]])"));
  ASSERT_EQ(got.bytes, "ok");
  EXPECT_EQ(*got.from_bytes, *got.from_value);
  const auto& voices = *got.from_bytes->voices;
  // The null suggestion becomes an empty optional, while the empty `why` stays a present, empty
  // string.
  EXPECT_EQ(voices[1], (Voice{"S", "Ana", "P1", std::nullopt, "", "https://x.y/a"}));
  json::Value object = json::Value::object();
  put_voices(object, voices);
  // Absent and empty are kept apart in the output: the null `name` of the first voice has no key,
  // but `why` is written as "". Keys are sorted, so `link` precedes `name`.
  EXPECT_EQ(json::to_compact(object),
            R"({"voices":[{"label":"Me"},{"label":"S","link":"https://x.y/a","name":"Ana","person":"P1","why":""}]})");
}

std::string prints_of(std::string_view bytes) {
  auto r = read_meeting_voices(bytes);
  if (!r) return without_place(r.error().message);
  std::string out;
  // Labels come out sorted, not in file order: the case that lists b before a expects a first.
  for (const auto& [label, print] : *r) {
    out += label + "=";
    write_voice_print(print, out);
    out += ";";
  }
  // A file without voices gets a word of its own, so a row cannot confuse it with missing output.
  return out.empty() ? "empty" : out;
}

TEST(Voices, VoicesFile) {
  struct Case {
    const char* bytes;
    const char* result;
  };
  // Unlike a record, this file accepts a repeated label and keeps the last print. 16777217 is 2^24
  // + 1, which a float cannot hold, so it reads as 16777216. Negative zero keeps its sign, and a
  // byte order mark is refused.
  const Case cases[] = {
      {"{}", "empty"},
      {" \n{ \"b\" : [1, 2.5], \"a\" : [] } \n", "a=[];b=[1.0,2.5];"},
      {R"({"a":[1],"a":[2]})", "a=[2.0];"},
      {R"({"a":[0.1,1e-7,16777217,-0.0]})", "a=[0.1,1e-7,16777216.0,-0.0];"},
      {"[]", "invalid type: sequence, expected a map"},
      {"", "EOF while parsing a value"},
      {"{} x", "trailing characters"},
      {"\xEF\xBB\xBF{}", "expected value"},
      {R"({"a":[1,null]})", "invalid type: null, expected f32"},
      {R"({"a":null})", "invalid type: null, expected a sequence"},
      {R"({"a":["1"]})", "invalid type: string \"1\", expected f32"},
  };
  for (const auto& c : cases) EXPECT_EQ(prints_of(c.bytes), c.result) << c.bytes;
}

TEST(Voices, PrintValuesTakeTheNearestFloat) {
  const double halfway = 0x1.ffffffp127;  // between FLT_MAX and 2^128
  // The two neighbouring doubles must keep enough digits to stay distinct as text, since they fall
  // on opposite sides of the rounding limit.
  const std::string text = "[1, 1e39, -1e39, " + json::float64_text(halfway) + ", " +
                           json::float64_text(std::nextafter(halfway, 0.0)) + ", 1e-50]";
  auto reader = json::byte_reader(text);
  auto print = read_voice_print(*reader);
  ASSERT_TRUE(print) << print.error().message;
  ASSERT_EQ(print->size(), 6u);
  EXPECT_EQ((*print)[0], 1.0f);
  // A number too large for a float is not refused but becomes an infinity of its sign, which the
  // writer then has to handle.
  EXPECT_EQ((*print)[1], INFINITY);
  EXPECT_EQ((*print)[2], -INFINITY);
  EXPECT_EQ((*print)[3], INFINITY);  // the halfway point rounds to even: up
  EXPECT_EQ((*print)[4], FLT_MAX);
  // Too small for even the least subnormal float, so it becomes zero.
  EXPECT_EQ((*print)[5], 0.0f);

  auto lists = json::byte_reader("[[1],[],[2,3]]");
  auto prints = read_voice_prints(*lists);
  ASSERT_TRUE(prints);
  // The empty print keeps its place in the list, so positions still match the input.
  EXPECT_EQ(prints->size(), 3u);
  auto bad = json::byte_reader("[[1],null]");
  // One bad print refuses the whole list; the good one before it is not returned.
  EXPECT_FALSE(read_voice_prints(*bad));
}

TEST(Voices, PrintWriterNeverWritesWhatItsReaderRefuses) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    VoicePrint print;
    const char* text;
  };
  // JSON has no infinity or NaN, so infinities are written as the largest finite float of the same
  // sign and NaN as 0.0. The other rows fix where exponents begin: 1e12 and 0.000001 are written
  // plainly, 1e13 and 1e-7 are not.
  const Case cases[] = {
      {{}, "[]"},
      {{0.1f, -2.0f, 1e-7f}, "[0.1,-2.0,1e-7]"},
      {{1e12f, 1e13f, 0.000001f}, "[1000000000000.0,1e+13,0.000001]"},
      {{INFINITY, -INFINITY, nan}, "[3.4028235e+38,-3.4028235e+38,0.0]"},
  };
  for (const auto& c : cases) {
    std::string out;
    write_voice_print(c.print, out);
    EXPECT_EQ(out, c.text);
    auto reader = json::byte_reader(out);
    EXPECT_TRUE(read_voice_print(*reader)) << out;
  }
  // A print read with an infinity survives one save and reads again.
  auto first = read_meeting_voices(R"({"S":[1e39,0.5]})");
  ASSERT_TRUE(first);
  std::string file = "{\"S\":";
  // The writer appends to the string, so the object around the print can be built in place.
  write_voice_print(first->at("S"), file);
  file += "}";
  auto again = read_meeting_voices(file);
  ASSERT_TRUE(again) << file;
  // 1e39 is read as infinity, saved as 3.4028235e+38 and read back as FLT_MAX; 0.5 passes through
  // unchanged.
  EXPECT_EQ(again->at("S"), (VoicePrint{FLT_MAX, 0.5f}));
}

TEST(Voices, TextLists) {
  std::string out;
  write_string_list({"a/b", "say \"hi\"", "tab\t"}, out);
  // In this raw string \t is a backslash and a letter: the tab is escaped, while the slash in a/b
  // is left as it is.
  EXPECT_EQ(out, R"(["a/b","say \"hi\"","tab\t"])");
  out.clear();
  write_string_list({}, out);
  EXPECT_EQ(out, "[]");
  EXPECT_EQ(strings_to_value({"x", "y"}), json::Value::array({"x", "y"}));
  EXPECT_EQ(strings_to_value({}), json::Value::array());
}

}  // namespace
}  // namespace yolt
