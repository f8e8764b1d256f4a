/*
 * Reads just the `person` of each voice out of a whole meeting text and passes over the rest
 * whatever its shape. The tables pair texts with the expected persons or the expected refusal, and
 * the last test reads a `voices` value by itself from a parsed tree.
 */
#include "yolt/core/memory/voices_of.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "meeting_both.hpp"

namespace yolt {
namespace {

using testing::without_place;

// An empty list here still makes a present list of voices, which differs from `Voices{}`, where
// there is none.
std::vector<VoiceOf> people(std::initializer_list<std::optional<std::string>> persons) {
  std::vector<VoiceOf> out;
  for (const auto& p : persons) out.push_back(VoiceOf{p});
  return out;
}

TEST(VoicesOf, ReadsOnlyThePersonOfEachVoice) {
  struct Case {
    const char* text;
    Voices expected;
  };
  // A missing or null `voices` gives no list, while [] gives an empty one. A voice without a
  // person keeps its place as nullopt. Skipped members need only be valid JSON: `notes` may be a
  // string and `name` an object, and `label` may be missing. In the array form the outer array is
  // the meeting and its one element the voices list.
  const std::vector<Case> cases = {
      {"{}", Voices{}},
      {R"({"voices":null})", Voices{}},
      {R"({"voices":[]})", Voices{people({})}},
      {R"({"app":7,"turns":[[{"x":[1,{"y":null}]}]],"notes":"not even notes",
          "voices":[{"label":"Me"},{"label":"Speaker 1","person":"p1","name":{"odd":true}},{"person":null}]})",
       Voices{people({std::nullopt, "p1", std::nullopt})}},
      {R"({"voices":[["p2"],[null]]})", Voices{people({"p2", std::nullopt})}},
      {R"([[{"person":"p3"}]])", Voices{people({"p3"})}},
      {R"([null])", Voices{}},
      {" {\"voices\" : [ {\"person\" : \"p4\"} ] }\r\n\t", Voices{people({"p4"})}},
  };
  for (const Case& c : cases) {
    auto got = read_voices(c.text);
    ASSERT_TRUE(got) << c.text << ": " << got.error().message;
    EXPECT_EQ(*got, c.expected) << c.text;
  }
}

TEST(VoicesOf, Refusals) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Members that are read stay strict: repeats and wrong types are refused. [null] is accepted
  // above, but [] lacks its one element. In the last text the voice is closed and the list is not,
  // so the message names a list.
  const std::vector<Case> cases = {
      {R"({"voices":[],"voices":[]})", "duplicate field `voices`"},
      {R"({"voices":[{"person":"a","person":"b"}]})", "duplicate field `person`"},
      {R"({"voices":[{"person":5}]})", "invalid type: integer `5`, expected a string"},
      {R"({"voices":{}})", "invalid type: map, expected a sequence"},
      {R"({"voices":"p1"})", "invalid type: string \"p1\", expected a sequence"},
      {R"({"voices":[[]]})", "invalid length 0, expected struct VoiceOf with 1 element"},
      {R"({"voices":[["a","b"]]})", "trailing characters"},
      {R"({"voices":[7]})", "invalid type: integer `7`, expected struct VoiceOf"},
      {"[]", "invalid length 0, expected struct Voices with 1 element"},
      {"[null,null]", "trailing characters"},
      {"true", "invalid type: boolean `true`, expected struct Voices"},
      {"{} {}", "trailing characters"},
      {R"({"voices":[{"person":"p1"})", "EOF while parsing a list"},
  };
  for (const Case& c : cases) {
    auto got = read_voices(c.text);
    ASSERT_FALSE(got) << c.text;
    EXPECT_EQ(without_place(got.error().message), c.message) << c.text;
  }
}

// The reader of the `voices` value alone, as a caller holding the reader uses it.
TEST(VoicesOf, ValueReaderOnBothPaths) {
  const json::Value value = json::parse_value(R"([{"person":"p1","label":"x"},["p2"],{}])").value();
  auto from_value = read_voice_of(*json::value_reader(value));
  // Two levels are checked: that the read succeeded, and that it found a list and not an absent
  // one.
  ASSERT_TRUE(from_value && *from_value);
  EXPECT_EQ(**from_value, people({"p1", "p2", std::nullopt}));

  // A single voice object is not taken as a list of one.
  const json::Value wrong = json::parse_value(R"({"person":"p1"})").value();
  EXPECT_FALSE(read_voice_of(*json::value_reader(wrong)));
}

}  // namespace
}  // namespace yolt
