/*
 * Pins the agents' JSON reader and writer and the ISO time functions. The reader is strict apart
 * from a leading byte order mark and one trailing comma, and it keeps a number's source text,
 * which json_integer and json_float interpret later. The writer sorts keys and replaces ill-formed
 * UTF-8, so that its output reads back. Times go between seconds since 1970 and UTC text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "yolt/core/agents/date.hpp"
#include "yolt/core/agents/json.hpp"

namespace yolt::agents {
namespace {

// Gives balanced arrays, such as [[]] for 2; the tests accept 512 levels and refuse 513.
std::string nested(int depth) {
  return std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']');
}

TEST(AgentsJson, RefusesEveryBrokenRule) {
  // A byte order mark after a space isn't a leading one, and a surrogate escape needs its partner
  // right behind it. Vertical tab and no-break space aren't JSON white space. The no-break space
  // case is split into two literals, since the hex escape would otherwise take in the digit 1.
  const std::string refused[] = {"",
                                 "\xEF\xBB\xBF  \n",
                                 " \xEF\xBB\xBF{}",
                                 "[1,,2]",
                                 "[,]",
                                 "{,}",
                                 "{\"a\":1,,}",
                                 "[1 2]",
                                 "01",
                                 "-00",
                                 "-",
                                 "1.",
                                 ".5",
                                 "+1",
                                 "1e",
                                 "1e+",
                                 "1e400",
                                 "nul",
                                 "True",
                                 "\"a\tb\"",
                                 "\"\\ude00\"",
                                 "\"\\ud83d\"",
                                 "\"\\ud83dx\"",
                                 "\"\\ud83d\\u0041\"",
                                 "\"\\x\"",
                                 "\"\\u12g4\"",
                                 "\"open",
                                 "{1:2}",
                                 "{\"a\" 1}",
                                 "[1]x",
                                 "\xC3(",
                                 "\v1",
                                 "\xC2\xA0"
                                 "1",
                                 nested(513)};
  for (const auto& text : refused) EXPECT_FALSE(parse_agent_json(text)) << text;
}

TEST(AgentsJson, ReadsWhatItAccepts) {
  auto bom = parse_agent_json("\xEF\xBB\xBF{}");
  ASSERT_TRUE(bom);
  EXPECT_EQ(bom->kind, JsonValue::Kind::object);

  auto trailing = parse_agent_json(" [1 , 2 ,] \r\n");
  ASSERT_TRUE(trailing);
  ASSERT_EQ(trailing->items.size(), 2u);
  EXPECT_EQ(trailing->items[1].text, "2");

  // Duplicate keys are both kept and lookup takes the first, so the 1 wins. Keys match by exact
  // case, and a value that isn't an object has none to find.
  auto object = parse_agent_json("{\"version\":1,\"version\":2,}");
  ASSERT_TRUE(object);
  EXPECT_EQ(object->members.size(), 2u);
  EXPECT_EQ(json_lookup(*object, "version")->text, "1");
  EXPECT_EQ(json_lookup(*object, "Version"), nullptr);
  EXPECT_EQ(json_lookup(JsonValue::array(), "version"), nullptr);

  EXPECT_TRUE(parse_agent_json(nested(512)));
  // The text stays as written. 1e-400 is accepted because it underflows to zero, whereas 1e400,
  // beyond the range of a double, is refused above.
  for (const char* number : {"1E+2", "-0", "-0.50", "1e-400"}) {
    auto read = parse_agent_json(number);
    ASSERT_TRUE(read) << number;
    EXPECT_EQ(read->text, number);
  }

  auto escapes = parse_agent_json(R"("\u00e9\ud83d\ude00\u0000\/\"\\\b\f\n\r\t")");
  ASSERT_TRUE(escapes);
  // Two bytes for é and four for the joined surrogate pair make the 6. The zero character is added
  // by itself, because a string built from a plain literal would end there.
  EXPECT_EQ(escapes->text, std::string("\xC3\xA9\xF0\x9F\x98\x80", 6) + std::string(1, '\0') + "/\"\\\b\f\n\r\t");
}

TEST(AgentsJson, ExactIntegers) {
  // The value decides, not the spelling: 1e2 is 100 and 0.5e1 is 5. Both ends of the 64-bit range
  // must come out exactly, which a double can't do: 9223372036854775807 and 9223372036854775808
  // round to the same one, yet the first is accepted and the second is not. 1.0000000000000001
  // counts as 1, its nearest double.
  struct Case {
    const char* text;
    std::optional<std::int64_t> want;
  } cases[] = {
      {"2.0", 2},
      {"1e2", 100},
      {"-3.00E+0", -3},
      {"0.0", 0},
      {"-0.0", 0},
      {"2.5", std::nullopt},
      {"1.0000000000000001", 1},
      {"1e-400", 0},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"9.3e18", std::nullopt},
      {"-9.2e18", -9200000000000000000},
      {"0.5e1", 5},
      {"1e39", std::nullopt},
      {"12345678901234567890e-10", std::nullopt},
      {"1234567890000e-3", 1234567890},
  };
  for (const auto& c : cases) {
    auto value = parse_agent_json(c.text);
    ASSERT_TRUE(value) << c.text;
    EXPECT_EQ(json_integer(*value), c.want) << c.text;
  }
  EXPECT_FALSE(json_integer(JsonValue::string("2")));
  EXPECT_EQ(json_float(*parse_agent_json("-0.50")), -0.5);
  EXPECT_FALSE(json_float(JsonValue::boolean(true)));
}

// Exponents of any length are read without overflowing: the magnitude stops
// at its cap, so the float and integer rules still decide.
TEST(AgentsJson, ExponentsOfManyDigits) {
  const std::string nines(40, '9');
  EXPECT_FALSE(parse_agent_json("1e99999999999999999999"));
  EXPECT_FALSE(parse_agent_json("-1.5E+" + nines));
  EXPECT_FALSE(parse_agent_json("{\"version\":1e99999999999999999999}"));
  struct Case {
    std::string text;
    std::optional<std::int64_t> want;
  } cases[] = {
      {"1e-99999999999999999999", 0},
      {"-2.5e-" + nines, 0},
      {"1e-2305843009213693952", 0},
      // The point stands past 38 digits, as in 0e50: no integer.
      {"0e50", std::nullopt},
      {"0e99999999999999999999", std::nullopt},
      {"0.0E+" + nines, std::nullopt},
      {"0e2305843009213693951", std::nullopt},
  };
  for (const auto& c : cases) {
    auto value = parse_agent_json(c.text);
    ASSERT_TRUE(value) << c.text;
    EXPECT_EQ(value->text, c.text);
    EXPECT_EQ(json_integer(*value), c.want) << c.text;
    // A zero stays zero under a huge exponent, so the float is 0.0 even where there is no integer;
    // a negative zero compares equal as well.
    EXPECT_EQ(json_float(*value), 0.0) << c.text;
  }
}

// Each ill-formed sequence (its longest broken start) is one U+FFFD; what
// the writer gives always reads back.
TEST(AgentsJson, WritesIllFormedTextAsReplacementCharacters) {
  // After C3 the parenthesis is no continuation byte, so C3 alone is replaced and the parenthesis
  // survives. F0 9F 98 is a valid start cut short and gives one mark. ED can't be followed by A0,
  // so those three bytes don't belong together and each gets its own.
  struct Case {
    std::string text, written;
  } cases[] = {
      {"a\xC3(b", "\"a\xEF\xBF\xBD(b\""},
      {"\xFF\xFE", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"end \xF0\x9F\x98", "\"end \xEF\xBF\xBD\""},
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // a surrogate half
      {"\xC0\xAF/", "\"\xEF\xBF\xBD\xEF\xBF\xBD\\/\""},              // an overlong slash
      {"\xC3\xA9\xF0\x9F\x98\x80\x7F", "\"\xC3\xA9\xF0\x9F\x98\x80\x7F\""},
  };
  for (const auto& c : cases) {
    std::string out;
    write_json_string(out, c.text, true);
    EXPECT_EQ(out, c.written) << c.text;
  }
  const JsonValue doc = JsonValue::object({{"k\xE2\x82", JsonValue::array({JsonValue::string("v\x80")})}});
  const std::string written = write_json_sorted(doc, false);
  EXPECT_EQ(written, "{\n  \"k\xEF\xBF\xBD\" : [\n    \"v\xEF\xBF\xBD\"\n  ]\n}");
  const auto back = parse_agent_json(written);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->members.at(0).key, "k\xEF\xBF\xBD");
}

TEST(AgentsJson, WritesSortedBytes) {
  // Keys sort by byte, so Z (5A) comes before a (61) and é (C3 A9) last, with ab after its prefix
  // a. Control characters without a short escape take the lower-case hex form; 7F and é go out as
  // they are.
  JsonValue doc = JsonValue::object({
      {"b", JsonValue::array({JsonValue::number("1"), JsonValue::null_value()})},
      {"ab", JsonValue::object()},
      {"a", JsonValue::boolean(false)},
      {"\xC3\xA9", JsonValue::array()},
      {"Z", JsonValue::string("a/b\x0B\x1F\x7F\xC3\xA9\"\\\b\t\n\f\r" + std::string(1, '\0'))},
  });
  EXPECT_EQ(write_json_sorted(doc, true),
            "{\n"
            "  \"Z\" : \"a\\/b\\u000b\\u001f\x7F\xC3\xA9\\\"\\\\\\b\\t\\n\\f\\r\\u0000\",\n"
            "  \"a\" : false,\n"
            "  \"ab\" : {\n\n  },\n"
            "  \"b\" : [\n    1,\n    null\n  ],\n"
            "  \"\xC3\xA9\" : [\n\n  ]\n"
            "}");
  // With false the slash stays bare; the blank line in an empty object appears under either flag.
  EXPECT_EQ(write_json_sorted(JsonValue::string("a/b"), false), "\"a/b\"");
  EXPECT_EQ(write_json_sorted(JsonValue::object(), false), "{\n\n}");
}

TEST(AgentsDate, FormatsRoundedToTheSecond) {
  // The results are those of rounding to the millisecond and then going down to the second: .9996
  // becomes 1.000 and carries to :21, while .9994 becomes .999 and stays at :20. Before 1970 down
  // means earlier, so -0.0006 gives 23:59:59 of the day before. NaN falls back to the epoch.
  struct Case {
    double seconds;
    const char* text;
  } cases[] = {
      {64092211200.0, "4001-01-01T00:00:00Z"},   {1700000000.9996, "2023-11-14T22:13:21Z"},
      {1700000000.9994, "2023-11-14T22:13:20Z"}, {-0.0006, "1969-12-31T23:59:59Z"},
      {std::nan(""), "1970-01-01T00:00:00Z"},    {951868799.0, "2000-02-29T23:59:59Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_iso_time(c.seconds), c.text) << c.seconds;
}

TEST(AgentsDate, ParsesStrictlyAndRoundTrips) {
  // The flaws include a day that doesn't exist, a missing zone, a fraction without digits and an
  // offset out of range or cut short. A small t is refused, though a small z passes below.
  const char* refused[] = {"2023-02-29T00:00:00Z",      "1582-12-31T00:00:00Z",       "2024-01-01T00:00:00",
                           "2024-01-01 00:00:00Z",      "2024-01-01t00:00:00Z",       "2024-01-01T00:00:00Zx",
                           "2024-01-01T00:00:60Z",      "2024-01-01T24:00:00Z",       "2024-13-01T00:00:00Z",
                           "2024-01-01T00:00:00.Z",     "2024-01-01T00:00:00+1",      "2024-01-01T00:00:00+24:00",
                           "2024-01-01T00:00:00+01:60", "2024-01-01T00:00:00+01:00x", "2024-01-01T00:00:00+01:0"};
  for (const char* text : refused) EXPECT_FALSE(parse_iso_time(text)) << text;

  // An offset is subtracted to reach UTC: midnight at +01:00 is 23:00 the day before, and 23:00 at
  // -01 is the next midnight. The offset's minutes may be left out or written without the colon.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"2024-01-01T00:00:00+01:00", "2023-12-31T23:00:00Z"}, {"2024-01-01T01:30:00+01:30", "2024-01-01T00:00:00Z"},
      {"2024-01-01T01:30:00+0130", "2024-01-01T00:00:00Z"},  {"2023-12-31T23:00:00-01", "2024-01-01T00:00:00Z"},
      {"2024-01-01T00:00:00.6Z", "2024-01-01T00:00:00Z"},    {"2024-02-29T23:59:59Z", "2024-02-29T23:59:59Z"},
      {"2000-02-29T00:00:00z", "2000-02-29T00:00:00Z"},
  };
  for (const auto& c : cases) {
    auto t = parse_iso_time(c.in);
    ASSERT_TRUE(t) << c.in;
    EXPECT_EQ(format_iso_time(*t), c.out) << c.in;
  }
  EXPECT_NEAR(*parse_iso_time("1970-01-01T00:00:00.999999Z"), 0.999, 1e-6);  // cut, not rounded
  // The leading zero counts: .05 is 50 milliseconds, not 5 or 500.
  EXPECT_NEAR(*parse_iso_time("1970-01-01T00:00:00.05Z"), 0.05, 1e-6);
  EXPECT_EQ(*parse_iso_time("4001-01-01T00:00:00Z"), 64092211200.0);
}

}  // namespace
}  // namespace yolt::agents
