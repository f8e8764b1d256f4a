/*
 * Pins down, character for character, the two text forms a Value is written in. The pretty form
 * has its own number format, which format_json_number makes with the help of even_tie_digit for
 * halfway cases, and canonical_numbers changes the kinds of numbers inside a Value. The compact
 * form writes floats through float64_text and float32_text, with a choice of how a positive
 * exponent is signed. The two forms disagree on slashes, whole floats and small exponents, so
 * neither table can stand in for the other.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "yolt/foundation/json_write.hpp"

namespace yolt::json {
namespace {

TEST(PrettyForm, LaysOutNestedValues) {
  Value v = Value::object();
  v["b"] = 1;
  v["a"] = Value::array({1, 2.5});
  // An empty container still takes three lines in this form: the opening bracket, an empty line
  // and the closing one.
  v["c"] = Value::object();
  EXPECT_EQ(to_pretty(v),
            "{\n"
            "  \"a\" : [\n"
            "    1,\n"
            "    2.5\n"
            "  ],\n"
            "  \"b\" : 1,\n"
            "  \"c\" : {\n"
            "\n"
            "  }\n"
            "}");
}

TEST(PrettyForm, EmptyContainersAndKeyOrder) {
  EXPECT_EQ(to_pretty(Value::object()), "{\n\n}");
  Value holder = Value::object();
  holder["x"] = Value::array();
  EXPECT_EQ(to_pretty(holder), "{\n  \"x\" : [\n\n  ]\n}");

  Value keys = Value::object();
  // Keys come out in byte order, whatever the order of insertion: B is 0x42, a is 0x61, b is 0x62,
  // and the two-byte letter starts with 0xC3 and so comes last.
  for (const char* k : {"b", "B", "a", "\xC3\xA4"}) keys[k] = 0;
  EXPECT_EQ(to_pretty(keys), "{\n  \"B\" : 0,\n  \"a\" : 0,\n  \"b\" : 0,\n  \"\xC3\xA4\" : 0\n}");
}

TEST(PrettyForm, EscapesTextWithTheSlash) {
  std::string out;
  write_pretty_string("\t/\x01\x0b\"\\\x7f\xC3\xA9", out);
  EXPECT_EQ(out, "\"\\t\\/\\u0001\\u000b\\\"\\\\\x7f\xC3\xA9\"");
}

TEST(PrettyForm, NumberTexts) {
  struct Case {
    double x;
    const char* text;
  };
  // Whole numbers print as integers up to 9007199254740991, which is 2^53 - 1; 2^53 itself already
  // takes an exponent. 2^53 + 1 has no double of its own and rounds to 2^53, hence the same text
  // twice. Exponents have at least two digits, as in 9e-05.
  const Case cases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {1.0, "1"},
      {-12.0, "-12"},
      {0.0001, "0.0001"},
      {0.00009, "9e-05"},
      {1e21, "1e+21"},
      {9007199254740992.0, "9.007199254740992e+15"},
      {static_cast<double>((std::int64_t{1} << 53) + 1), "9.007199254740992e+15"},
      {9007199254740991.0, "9007199254740991"},
      {123456.5, "123456.5"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.30000000000000004"},
      {-2.5e-7, "-2.5e-07"},
      {1.5e20, "1.5e+20"},
      {1e300, "1e+300"},
      {5e-324, "5e-324"},
      {1234.5678, "1234.5678"},
      // Halfway between ...624.2 and ...624.3: the even digit wins.
      {1125899906842624.25, "1125899906842624.2"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_json_number(c.x), c.text) << c.text;
}

TEST(PrettyForm, EvenTieDigitLeavesNonTiesAlone) {
  EXPECT_EQ(even_tie_digit(0.3, "0.3"), "0.3");
  // The double is 2^50 + 0.25, and its neighbours are 0.25 away, so the texts ending in .2 and .3
  // both read back as it. It lies exactly between them, and the even digit 2 is chosen whichever
  // text is passed in.
  EXPECT_EQ(even_tie_digit(1125899906842624.25, "1125899906842624.3"), "1125899906842624.2");
  EXPECT_EQ(even_tie_digit(1125899906842624.25, "1125899906842624.2"), "1125899906842624.2");
}

TEST(PrettyForm, CanonicalNumbers) {
  Value v = Value::object();
  v["f"] = 2.0;
  // 9007199254740993 falls between two doubles, so making it a float rounds it to
  // 9007199254740992.
  v["big"] = (std::uint64_t{1} << 53) + 1;
  v["list"] = Value::array({0.1 + 0.2, -3});
  const Value c = canonical_numbers(v);
  EXPECT_TRUE(c["f"].is_number_integer());
  EXPECT_EQ(c["f"].get<std::int64_t>(), 2);
  EXPECT_TRUE(c["big"].is_number_float());
  EXPECT_EQ(c["big"].get<double>(), 9007199254740992.0);
  EXPECT_EQ(c["list"][0].get<double>(), 0.1 + 0.2);
  EXPECT_EQ(c["list"][1].get<std::int64_t>(), -3);
}

TEST(CompactForm, FloatTexts) {
  struct Case64 {
    double x;
    const char* text;
  };
  // Plain digits run from 0.00001 up to just below 1e16, with an exponent outside that range. A
  // whole number keeps .0, so it still reads as a float.
  const Case64 wide[] = {
      {0.00001, "0.00001"}, {0.000001, "1e-6"},  {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},      {-0.0, "-0.0"},      {0.0, "0.0"},
      {12.5, "12.5"},       {100.0, "100.0"},    {0.00123, "0.00123"},
      {2.5e-6, "2.5e-6"},   {1.5e16, "1.5e+16"}, {3.0, "3.0"},
  };
  for (const auto& c : wide) EXPECT_EQ(float64_text(c.x), c.text) << c.text;

  struct Case32 {
    float x;
    const char* text;
  };
  // A float has narrower bounds, 0.000001 and 1e13, and gets the shortest digits for its own
  // precision: 0.1f widened to a double would need 0.10000000149011612.
  const Case32 narrow[] = {
      {0.000001f, "0.000001"},
      {0.0000001f, "1e-7"},
      {1e12f, "1000000000000.0"},
      {1e13f, "1e+13"},
      {0.1f, "0.1"},
      {-0.0f, "-0.0"},
      {std::numeric_limits<float>::max(), "3.4028235e+38"},
  };
  for (const auto& c : narrow) EXPECT_EQ(float32_text(c.x), c.text) << c.text;

  // JSON has no text for infinity or NaN, so both are written as null.
  EXPECT_EQ(float64_text(std::numeric_limits<double>::infinity()), "null");
  EXPECT_EQ(float32_text(std::nanf("")), "null");
}

// Each bound from both sides, in both forms of the exponent's sign.
TEST(CompactForm, ExponentSignOnBothSidesOfTheBounds) {
  struct Case64 {
    double x;
    const char* always;
    const char* negative_only;
  };
  // nextafter gives the very next double, so the switch is caught at the exact bound. Below 1e16
  // doubles are 2 apart, which makes 9999999999999998 the last one written in plain digits.
  const Case64 wide[] = {
      {0.00001, "0.00001", "0.00001"},
      {std::nextafter(0.00001, 0.0), "9.999999999999999e-6", "9.999999999999999e-6"},
      {-0.00001, "-0.00001", "-0.00001"},
      {9999999999999998.0, "9999999999999998.0", "9999999999999998.0"},
      {1e16, "1e+16", "1e16"},
      {-1e16, "-1e+16", "-1e16"},
      {1.5e300, "1.5e+300", "1.5e300"},
      {5e-324, "5e-324", "5e-324"},
  };
  for (const auto& c : wide) {
    EXPECT_EQ(float64_text(c.x), c.always);
    EXPECT_EQ(float64_text(c.x, ExponentSign::negative_only), c.negative_only);
  }
  struct Case32 {
    float x;
    const char* always;
    const char* negative_only;
  };
  // Near 1e13 floats are 1048576 apart, so seven digits are enough to tell them apart and zeros
  // fill the rest.
  const Case32 narrow[] = {
      {0.000001f, "0.000001", "0.000001"},
      {std::nextafter(0.000001f, 0.0f), "9.999999e-7", "9.999999e-7"},
      {std::nextafter(1e13f, 0.0f), "9999999000000.0", "9999999000000.0"},
      {1e13f, "1e+13", "1e13"},
      {-1e13f, "-1e+13", "-1e13"},
  };
  for (const auto& c : narrow) {
    EXPECT_EQ(float32_text(c.x), c.always);
    EXPECT_EQ(float32_text(c.x, ExponentSign::negative_only), c.negative_only);
  }
  // The sign choice must reach numbers inside arrays and objects; without the argument the plus is
  // written.
  Value nested = Value::array({Value::object({{"x", 2e20}}), 3e-9});
  EXPECT_EQ(to_compact(nested), R"([{"x":2e+20},3e-9])");
  EXPECT_EQ(to_compact(nested, ExponentSign::negative_only), R"([{"x":2e20},3e-9])");
}

TEST(CompactForm, ValuesAndStrings) {
  Value v = Value::object();
  // The integer 3 and the float 3.0 stay distinct, and the slash is left unescaped, unlike in the
  // pretty form.
  v["b"] = Value::array({3, 3.0, -4, "a/\t\x01", nullptr, true});
  v["a"] = Value::object();
  EXPECT_EQ(to_compact(v), "{\"a\":{},\"b\":[3,3.0,-4,\"a/\\t\\u0001\",null,true]}");
  EXPECT_EQ(to_compact(Value::array()), "[]");
}

}  // namespace
}  // namespace yolt::json
