/*
 * Runs JSON texts for a meeting's `turns` through two readers, one over the raw bytes and one over
 * an already parsed value, and compares what each makes of them. A small helper reduces a meeting
 * to counts or to its refusal, so a single table can cover both accepted and refused input. Later
 * tests compare full values, write turns back to JSON, and call the readers of single fields
 * directly. The two paths are held to the same answer except where parsing has already changed or
 * refused the input.
 */
#include <gtest/gtest.h>

#include <string>

#include "meeting_both.hpp"
#include "yolt/foundation/json_write.hpp"
#include "yolt/core/record/turn.hpp"

namespace yolt {
namespace {

using testing::meeting_with;
using testing::read_both;

// Per turn "a<asides>w<words>", or the refusal.
std::string shape_of(const std::optional<Meeting>& m, const std::string& failure) {
  // A refusal comes back as its own text, so a row can expect either a shape or a message in the
  // same column.
  if (!m) return failure;
  std::string out;
  for (const Turn& t : *m->turns) {
    if (!out.empty()) out += ",";
    // A turn with one aside and two words gives "a1w2"; two plain turns give "a0w0,a0w0".
    out += "a" + std::to_string(t.asides.size()) + "w" + std::to_string(t.words.size());
  }
  return out;
}

// The members stand without braces so that a case can append more, including a second `end` to
// provoke the duplicate check.
constexpr const char* kTurn = R"("end":1,"speaker":"Me","start":0,"text":"hi")";

// `members` must not be empty: the comma before it would then end the object and make the JSON
// invalid.
std::string turn_with(const std::string& members) { return std::string("{") + kTurn + "," + members + "}"; }

TEST(Turns, StrictFieldsAndLenientAsidesAndWords) {
  struct Case {
    std::string turns;  // the value of `turns`
    const char* bytes;
    // The two differ when the parsed value has already merged duplicate keys, when the text does
    // not parse at all ("unparsed"), and in how an overlong array is worded.
    const char* value;  // nullptr: the same
  };
  // Valid by itself, so when it is followed by a bad aside and the count is 0, the bad one has
  // cost the whole list and not just itself.
  const std::string good_aside = R"({"at":1,"end":2,"speaker":"S","start":1,"text":"yes"})";
  // Bad `end`, `speaker`, `start` or `text` refuses the meeting, while badly shaped `asides` or
  // `words` only come out empty. That lenience covers shape, not syntax: `[1,}]` still fails. The
  // array form takes asides, end, speaker, start, text, words, and the last may be left out. An
  // empty array reports length 1, not 0, because a missing first element is tolerated and the
  // second is the first one required.
  const Case cases[] = {
      {std::string("[{") + kTurn + "}]", "a0w0", nullptr},
      {R"([{"end":1,"speaker":"Me","start":0}])", "missing field `text`", nullptr},
      {R"([{"speaker":"Me","start":0}])", "missing field `end`", nullptr},
      {R"([{"end":1,"speaker":null,"start":0,"text":"hi"}])", "invalid type: null, expected a string", nullptr},
      {R"([{"end":"1","speaker":"Me","start":0,"text":"hi"}])", "invalid type: string \"1\", expected f64", nullptr},
      {R"([{"end":null,"speaker":"Me","start":0,"text":"hi"}])", "invalid type: null, expected f64", nullptr},
      {R"([5])", "invalid type: integer `5`, expected struct Turn", nullptr},
      {R"(["x"])", "invalid type: string \"x\", expected struct Turn", nullptr},
      {"[" + turn_with(R"("end":2)") + "]", "duplicate field `end`", "a0w0"},
      // asides of the wrong shape give none; the turn stays
      {"[" + turn_with(R"("asides":null)") + "]", "a0w0", nullptr},
      {"[" + turn_with(R"("asides":5)") + "]", "a0w0", nullptr},
      {"[" + turn_with(R"("asides":"x")") + "]", "a0w0", nullptr},
      {"[" + turn_with(R"("asides":{"at":1})") + "]", "a0w0", nullptr},
      {"[" + turn_with("\"asides\":[" + good_aside + "]") + "]", "a1w0", nullptr},
      {"[" + turn_with("\"asides\":[" + good_aside + R"(,{"at":-1}])") + "]", "a0w0", nullptr},
      {"[" + turn_with("\"asides\":[" + good_aside + R"(,{"at":1.5}])") + "]", "a0w0", nullptr},
      {"[" + turn_with("\"asides\":[" + good_aside + R"(,{"at":2.0}])") + "]", "a0w0", nullptr},
      {"[" + turn_with("\"asides\":[" + good_aside + R"(,{"at":"2"}])") + "]", "a0w0", nullptr},
      {"[" + turn_with("\"asides\":[" + good_aside + R"(,{"speaker":null}])") + "]", "a0w0", nullptr},
      {"[" + turn_with("\"asides\":[" + good_aside + R"(,7])") + "]", "a0w0", nullptr},
      {"[" + turn_with(R"("asides":[{"text":"a","text":"b"}])") + "]", "a0w0", "a1w0"},
      {"[" + turn_with(R"("asides":[{"text":"x","asides":[1,{"y":2}]}])") + "]", "a1w0", nullptr},
      {"[" + turn_with(R"("asides":[[],[3,2.0,"S",1,"t","0 10"]])") + "]", "a2w0", nullptr},
      {"[" + turn_with(R"("asides":[[1,2,"S",1,"t","",7]])") + "]", "a0w0", nullptr},
      {"[" + turn_with(R"("asides":[1,}])") + "]", "expected value", "unparsed"},
      {"[" + turn_with(R"("asides":[],"asides":[])") + "]", "duplicate field `asides`", "a0w0"},
      // words of the wrong shape give none
      {"[" + turn_with(R"("words":null)") + "]", "a0w0", nullptr},
      {"[" + turn_with(R"("words":7)") + "]", "a0w0", nullptr},
      {"[" + turn_with(R"("words":["0 50"])") + "]", "a0w0", nullptr},
      {"[" + turn_with(R"("words":{"a":"0 50"})") + "]", "a0w0", nullptr},
      {"[" + turn_with(R"("words":"0 50 10")") + "]", "a0w0", nullptr},
      {"[" + turn_with(R"("words":"0 50 10 40")") + "]", "a0w2", nullptr},
      {"[" + turn_with(R"("words":"\u0030 50")") + "]", "a0w1", nullptr},
      {"[" + turn_with(R"("words":[1,}])") + "]", "expected value", "unparsed"},
      {"[" + turn_with(R"("words":"0 50","words":"0 50")") + "]", "duplicate field `words`", "a0w1"},
      {"[" + turn_with(R"("asides":[{"text":"x","words":[]},{"words":"5 5 5 5"}])") + "]", "a2w0", nullptr},
      // the array form
      {R"([[[],1,"Me",0,"hi"]])", "a0w0", nullptr},
      {R"([[null,1,"Me",0,"hi","0 50"]])", "a0w1", nullptr},
      {R"([[[],1,"Me"]])", "invalid length 3, expected struct Turn with 6 elements", nullptr},
      {R"([[]])", "invalid length 1, expected struct Turn with 6 elements", nullptr},
      {R"([[5]])", "invalid length 1, expected struct Turn with 6 elements", nullptr},
      {R"([[[],1,"Me",0,"hi","",7]])", "trailing characters", "invalid length 7, expected fewer elements in array"},
  };
  for (const auto& c : cases) {
    const auto got = read_both(meeting_with("\"turns\":" + c.turns));
    EXPECT_EQ(shape_of(got.from_bytes, got.bytes), c.bytes) << c.turns;
    EXPECT_EQ(shape_of(got.from_value, got.value), c.value ? c.value : c.bytes) << c.turns;
  }
}

TEST(Turns, ValuesAndDefaults) {
  const auto got =
      read_both(meeting_with(R"("turns":[{"end":12,"speaker":"Me","start":1e1,"text":"a b","words":"0 50 10 40",)"
                             R"("asides":[{"text":"only text"},[3,2.5,"S",2,"t","200 50"]]}])"));
  // Both must have succeeded before the optionals below are dereferenced.
  ASSERT_EQ(got.bytes, "ok");
  ASSERT_EQ(got.value, "ok");
  // Compares every value, which the counts used in the table above cannot do.
  EXPECT_EQ(*got.from_bytes, *got.from_value);
  const Turn& t = got.from_bytes->turns->at(0);
  EXPECT_EQ(t.end, 12.0);
  EXPECT_EQ(t.start, 10.0);
  // The text holds pairs of gap and length in hundredths of a second. 0 50 gives 0 to 0.5; then a
  // gap of 10 starts the next word at 0.6, and a length of 40 ends it at 1.0.
  EXPECT_EQ(t.words, (std::vector<WordTiming>{{0, 0.5}, {0.6, 1.0}}));
  // Unlike a turn, an aside may lack any field but the text given here: numbers become 0, strings
  // and words empty.
  EXPECT_EQ(t.asides[0], (Aside{0, 0, "", 0, "only text", {}}));
  // The aside's word times count from zero, not from its `start` of 2: 200 50 reads as 2.0 to 2.5.
  EXPECT_EQ(t.asides[1], (Aside{3, 2.5, "S", 2, "t", {{2.0, 2.5}}}));
}

TEST(Turns, WriterLeavesEmptyAsidesAndWordsOut) {
  const auto got =
      read_both(meeting_with(R"("turns":[{"end":1,"speaker":"Me","start":0,"text":"hi","asides":[],"words":""},)"
                             R"({"end":3,"speaker":"S","start":2,"text":"x","asides":[{"at":3,"text":"y"}]}])"));
  ASSERT_EQ(got.bytes, "ok");
  json::Value object = json::Value::object();
  ASSERT_TRUE(put_turns(object, *got.from_bytes->turns));
  // Keys come out in alphabetical order whatever order they were read in. The aside's defaulted
  // `end`, `speaker` and `start` are written out, but its empty words are not. Times keep a
  // decimal point even when whole.
  EXPECT_EQ(json::to_compact(object), R"({"turns":[{"end":1.0,"speaker":"Me","start":0.0,"text":"hi"},)"
                                      R"({"asides":[{"at":3,"end":0.0,"speaker":"","start":0.0,"text":"y"}],)"
                                      R"("end":3.0,"speaker":"S","start":2.0,"text":"x"}]})");
  // `at` stays an integer in the pretty form.
  EXPECT_NE(json::to_pretty(object).find("\"at\" : 3,"), std::string::npos);
}

TEST(Turns, ContentHelpers) {
  struct Case {
    const char* text;
    const char* result;
  };
  // A whole number written with a fraction or an exponent is still a floating point value and is
  // refused; the message shows the parsed number, so 1e2 appears as `100.0`.
  const Case u64_cases[] = {
      {"0", "0"},
      {"12", "12"},
      {"-1", "invalid value: integer `-1`, expected u64"},
      {"1.0", "invalid type: floating point `1.0`, expected u64"},
      {"1e2", "invalid type: floating point `100.0`, expected u64"},
      {"\"1\"", "invalid type: string \"1\", expected u64"},
  };
  for (const auto& c : u64_cases) {
    auto value = json::parse_value(c.text);
    ASSERT_TRUE(value);
    auto reader = json::value_reader(*value);
    auto r = u64_from_content(*reader);
    EXPECT_EQ(r ? std::to_string(*r) : r.error().message, c.result) << c.text;
  }
  // The last text has the right type but three numbers, so one gap lacks its length and the list
  // is dropped.
  for (const char* text : {"null", "7", "[\"0 5\"]", "{}", "\"0 5 1\""}) {
    auto reader = json::byte_reader(text);
    EXPECT_TRUE(read_word_timings(*reader).empty()) << text;
  }
  auto reader = json::byte_reader("\"0 5\"");
  EXPECT_EQ(read_word_timings(*reader).size(), 1u);
  // Null is no error here: the outer result succeeds and holds an empty optional.
  EXPECT_EQ(*turn_from_value(json::Value(nullptr)), std::nullopt);
  auto asides = json::parse_value(R"([{"at":1},{"at":-1}])");
  auto aside_reader = json::value_reader(*asides);
  // Called directly, the asides reader reports why it failed; when a turn is read, the same bad
  // `at` just leaves the turn without asides.
  EXPECT_EQ(aside_from_content(*aside_reader).error().message, "invalid value: integer `-1`, expected u64");
}

}  // namespace
}  // namespace yolt
