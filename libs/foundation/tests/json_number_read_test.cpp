#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>
#include <random>
#include <string>

#include "yolt/foundation/ascii_digits.hpp"
#include "yolt/foundation/json/byte_reader.hpp"
#include "yolt/foundation/json/decimal_double.hpp"
#include "yolt/foundation/json/typed_read.hpp"
#include "yolt/foundation/json.hpp"

namespace yolt::json {
namespace {

// The byte reader builds most numbers itself; every value, read as a value
// or as a record's f64, must be the one from_chars gives for the same text,
// bit for bit.
double read_back(const std::string& text) {
  auto value = parse_value(text);
  EXPECT_TRUE(value) << text;
  return value && value->is_number_float() ? value->get<double>() : -1;
}

// A record's f64 as the byte reader's typed read takes it (a plain fraction
// converted straight from its digits).
double read_as_f64(const std::string& text) {
  ByteReader reader(text);
  auto value = typed::read_f64(reader);
  EXPECT_TRUE(value) << text;
  return value ? *value : -1;
}

double reference(const std::string& text) {
  double d = 0;
  std::from_chars(text.data(), text.data() + text.size(), d);
  return d;
}

TEST(NumberReading, DecimalsMatchFromChars) {
  std::mt19937_64 rng(7);
  for (int i = 0; i < 200000; ++i) {
    const int digits = 1 + static_cast<int>(rng() % 19);
    std::string mantissa;
    for (int k = 0; k < digits; ++k) mantissa.push_back(static_cast<char>('0' + rng() % 10));
    const int point = static_cast<int>(rng() % static_cast<std::uint64_t>(digits));
    std::string text = (rng() % 2 ? "-" : "") + std::string("0.");
    if (point > 0) text = (rng() % 2 ? "-" : "") + mantissa.substr(0, 1);
    // Shapes: d.ddd, 0.ddd, d.ddde±x.
    const std::string fraction = point > 0 ? mantissa.substr(1) : mantissa;
    text += point > 0 ? "." + (fraction.empty() ? "0" : fraction) : fraction;
    if (rng() % 3 == 0) text += "e" + std::to_string(static_cast<int>(rng() % 61) - 30);
    const double got = read_back(text);
    const double want = reference(text);
    ASSERT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(want)) << text;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(read_as_f64(text)), std::bit_cast<std::uint64_t>(want)) << text;
  }
}

TEST(NumberReading, HardCases) {
  const char* texts[] = {
      "9007199254740993.0",  // 2^53 + 1: halfway, to even
      "9007199254740995.0",  // halfway, to even (up)
      "9.007199254740993e15",
      "0.1",
      "0.30000000000000004",
      "9.160000000000002",
      "1234.5600000000002",
      "18446744073709551615.0",
      "1.8446744073709551615e-8",
      "4.9406564584124654e-324",
      "2.2250738585072014e-308",
      "1.7976931348623157e308",
      "123456789012345678e-27",
      "1e22",
      "1e23",
      "-0.0",
      "0.0000000000000000000000001",
  };
  for (const char* text : texts) {
    const double got = read_back(text);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(reference(text))) << text;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(read_as_f64(text)), std::bit_cast<std::uint64_t>(reference(text))) << text;
  }
}

// The integer path for m * 10^e, straight: wherever it answers, the answer
// is from_chars's for "<m>e<e>", bit for bit; and it answers nearly always.
struct Decimal {
  std::uint64_t m;
  int exponent;
};

void expect_exact(const Decimal& d, int& answered) {
  double got = 0;
  if (!yolt::detail::decimal_to_double_exact(d.m, d.exponent, got)) return;
  ++answered;
  const std::string text = std::to_string(d.m) + "e" + std::to_string(d.exponent);
  ASSERT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(reference(text))) << text;
}

TEST(NumberReading, IntegerPathMatchesFromChars) {
  std::mt19937_64 rng(13);
  int answered = 0;
  constexpr int kRandom = 2'000'000;
  for (int i = 0; i < kRandom; ++i) {
    // Any count of digits up to 19 (and a few full 64-bit values), any
    // exponent the path takes and some beyond.
    const int digits = 1 + static_cast<int>(rng() % 20);
    std::uint64_t m = digits == 20 ? rng() : rng() % yolt::detail::kPow10[digits - 1 + (digits < 20)];
    if (m == 0) m = 1;
    expect_exact({m, static_cast<int>(rng() % 61) - 30}, answered);
    if (HasFatalFailure()) return;
  }
  // Random inputs are almost never at a rounding boundary.
  EXPECT_GT(answered, kRandom * 85 / 100);

  std::vector<Decimal> edges;
  // Exact ties: an odd 54-bit number times a power of two, and its
  // neighbours; with a negative exponent, the same values written as
  // odd * 5^k * 2^(k-i) * 10^-k.
  for (int i = 0; i < 20000; ++i) {
    const std::uint64_t odd = (std::uint64_t{1} << 53 | rng() >> 11) | 1;
    for (int j = 0; j <= 9; ++j) {
      for (std::uint64_t delta : {0ULL, 1ULL, 2ULL}) {
        edges.push_back({(odd << j) + delta, 0});
        edges.push_back({(odd << j) - delta, 0});
      }
    }
    for (int k = 1; k <= 4; ++k) {
      for (int shift = 0; shift <= k; ++shift) {
        const auto wide = static_cast<yolt::detail::Uint128>(odd) * yolt::detail::kPow5[static_cast<std::size_t>(k)]
                          << (k - shift);
        if (wide >> 64 != 0) continue;
        for (std::uint64_t delta : {0ULL, 1ULL}) {
          edges.push_back({static_cast<std::uint64_t>(wide) + delta, -k});
          edges.push_back({static_cast<std::uint64_t>(wide) - delta, -k});
        }
      }
    }
  }
  // Near ties in every exponent: the midpoint of two neighbouring doubles
  // (exact in a long double) written with 17 to 19 significant digits.
  for (int i = 0; i < 200000; ++i) {
    const double base =
        std::ldexp(1.0 + static_cast<double>(rng() >> 11) * 0x1p-53, static_cast<int>(rng() % 180) - 90);
    const long double mid = (static_cast<long double>(base) + std::nextafter(base, 2 * base)) / 2;
    for (int precision : {16, 17, 18}) {
      char text[64];
      std::snprintf(text, sizeof text, "%.*Le", precision, mid);
      // d.ddd…e±x as digits and an exponent.
      std::string digits;
      const char* p = text;
      for (; *p != 'e'; ++p) {
        if (*p != '.') digits.push_back(*p);
      }
      const int exponent = std::atoi(p + 1) - precision;
      edges.push_back({std::stoull(digits), exponent});
    }
  }
  // The ends of the mantissa and of the exponents.
  for (std::uint64_t m : {1ULL, 9ULL, (1ULL << 53) - 1, 1ULL << 53, (1ULL << 53) + 1, (1ULL << 63) - 1, 1ULL << 63,
                          9999999999999999999ULL, ~0ULL, ~0ULL - 1}) {
    for (int e = -28; e <= 28; ++e) edges.push_back({m, e});
  }
  int edge_answers = 0;
  for (const Decimal& d : edges) {
    expect_exact(d, edge_answers);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(edge_answers, 0);
}

// The same edges as text through the whole reader.
TEST(NumberReading, EdgeTextsMatchFromChars) {
  std::mt19937_64 rng(17);
  for (int i = 0; i < 100000; ++i) {
    const double base =
        std::ldexp(1.0 + static_cast<double>(rng() >> 11) * 0x1p-53, static_cast<int>(rng() % 180) - 90);
    const long double mid = (static_cast<long double>(base) + std::nextafter(base, 2 * base)) / 2;
    char text[64];
    std::snprintf(text, sizeof text, "%.*Le", 16 + static_cast<int>(rng() % 3), mid);
    const double got = read_back(text);
    ASSERT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(reference(text))) << text;
    // 17 to 19 digits with the point anywhere.
    const std::uint64_t odd = (std::uint64_t{1} << 53 | rng() >> 11) | 1;
    std::string tie = std::to_string(odd << (rng() % 10));
    tie.insert(1 + rng() % (tie.size() - 1), ".");
    const double tie_got = read_back(tie);
    ASSERT_EQ(std::bit_cast<std::uint64_t>(tie_got), std::bit_cast<std::uint64_t>(reference(tie))) << tie;
  }
}

TEST(NumberReading, IntegersKeepTheirKind) {
  auto v = parse_value(
      "[0, -0, 9223372036854775807, -9223372036854775808, 18446744073709551615, 9999999999999999999, "
      "-9223372036854775809, 18446744073709551616, 12345678901234567890123]");
  ASSERT_TRUE(v);
  EXPECT_TRUE((*v)[0].is_number_unsigned());
  // Negative zero is a float, its sign kept, as other devices read it.
  EXPECT_TRUE((*v)[1].is_number_float() && std::signbit((*v)[1].get<double>()));
  EXPECT_EQ((*v)[2].get<std::int64_t>(), INT64_MAX);
  EXPECT_EQ((*v)[3].get<std::int64_t>(), INT64_MIN);
  EXPECT_EQ((*v)[4].get<std::uint64_t>(), UINT64_MAX);
  EXPECT_EQ((*v)[5].get<std::uint64_t>(), 9999999999999999999ULL);
  EXPECT_TRUE((*v)[6].is_number_float());
  EXPECT_TRUE((*v)[7].is_number_float());
  EXPECT_EQ((*v)[8].get<double>(), 12345678901234567890123.0);
}

}  // namespace
}  // namespace yolt::json
