/*
 * Compares the numbers that parse_value reads from JSON text with those of std::from_chars, over
 * random decimals and a list of hard ones. Both results are compared as raw bits, since == would
 * take -0.0 and 0.0 as equal. A last test checks which kind whole numbers get: unsigned, signed,
 * or floating point when they fit neither.
 */
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <random>
#include <string>

#include "yolt/core/json.hpp"

namespace yolt::json {
namespace {

// The byte reader builds most numbers itself; every value must be the one
// from_chars gives for the same text, bit for bit.
double read_back(const std::string& text) {
  auto value = parse_value(text);
  EXPECT_TRUE(value) << text;
  // A number stored as an integer also gives -1, so a text with a point or exponent must be read
  // as floating point to match.
  return value && value->is_number_float() ? value->get<double>() : -1;
}

double reference(const std::string& text) {
  double d = 0;
  std::from_chars(text.data(), text.data() + text.size(), d);
  return d;
}

TEST(NumberReading, DecimalsMatchFromChars) {
  std::mt19937_64 rng(7);
  for (int i = 0; i < 200000; ++i) {
    // Up to 19 digits, since any such number fits in 64 unsigned bits.
    const int digits = 1 + static_cast<int>(rng() % 19);
    std::string mantissa;
    for (int k = 0; k < digits; ++k) mantissa.push_back(static_cast<char>('0' + rng() % 10));
    // Only whether this is zero matters. With the digits 407, zero gives 0.407 and any other value
    // gives 4.07; a single digit always takes the first shape.
    const int point = static_cast<int>(rng() % static_cast<std::uint64_t>(digits));
    std::string text = (rng() % 2 ? "-" : "") + std::string("0.");
    if (point > 0) text = (rng() % 2 ? "-" : "") + mantissa.substr(0, 1);
    // Shapes: d.ddd, 0.ddd, d.ddde±x.
    const std::string fraction = point > 0 ? mantissa.substr(1) : mantissa;
    text += point > 0 ? "." + (fraction.empty() ? "0" : fraction) : fraction;
    // About a third of the texts get an exponent from -30 to 30.
    if (rng() % 3 == 0) text += "e" + std::to_string(static_cast<int>(rng() % 61) - 30);
    const double got = read_back(text);
    const double want = reference(text);
    ASSERT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(want)) << text;
  }
}

TEST(NumberReading, HardCases) {
  const char* texts[] = {
      "9007199254740993.0",    // 2^53 + 1: halfway, to even
      "9007199254740995.0",    // halfway, to even (up)
      "9.007199254740993e15",  "0.1", "0.30000000000000004", "9.160000000000002", "1234.5600000000002",
      "18446744073709551615.0", "1.8446744073709551615e-8", "4.9406564584124654e-324", "2.2250738585072014e-308",
      "1.7976931348623157e308", "123456789012345678e-27", "1e22", "1e23", "-0.0", "0.0000000000000000000000001",
  };
  for (const char* text : texts) {
    const double got = read_back(text);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(reference(text))) << text;
  }
}

TEST(NumberReading, IntegersKeepTheirKind) {
  auto v = parse_value("[0, -0, 9223372036854775807, -9223372036854775808, 18446744073709551615, 9999999999999999999, "
                       "-9223372036854775809, 18446744073709551616, 12345678901234567890123]");
  ASSERT_TRUE(v);
  EXPECT_TRUE((*v)[0].is_number_unsigned());
  // "-0" stays an integer but a signed one, unlike "0".
  EXPECT_TRUE((*v)[1].is_number_integer() && !(*v)[1].is_number_unsigned());
  EXPECT_EQ((*v)[2].get<std::int64_t>(), INT64_MAX);
  EXPECT_EQ((*v)[3].get<std::int64_t>(), INT64_MIN);
  EXPECT_EQ((*v)[4].get<std::uint64_t>(), UINT64_MAX);
  // This value is above the signed maximum but below the unsigned one, so it is kept exactly.
  EXPECT_EQ((*v)[5].get<std::uint64_t>(), 9999999999999999999ULL);
  // One step below the signed minimum or above the unsigned maximum, a whole number turns into a
  // double and may lose its last digits.
  EXPECT_TRUE((*v)[6].is_number_float());
  EXPECT_TRUE((*v)[7].is_number_float());
  EXPECT_EQ((*v)[8].get<double>(), 12345678901234567890123.0);
}

}  // namespace
}  // namespace yolt::json
