// The byte reader's steps with their answers put off come in two forms, on
// SSE2 and on AVX2; each must give what the other gives, and what the `*_at`
// step it stands for takes, on every byte that could tell them apart.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "yolt/foundation/json/byte_reader.hpp"

#if defined(__SSE2__) || defined(_M_X64)

namespace yolt::json {
namespace {

using B = ByteReader;

// A step's answer: where it ends, and whether it said no.
struct Stepped {
  const char* at;
  bool bad;
  bool operator==(const Stepped&) const = default;
};

bool has_avx2() { return __builtin_cpu_supports("avx2"); }

// `text` at the front of bytes that leave kSpare to spare after it, or
// `room` bytes in all when given (for the steps near the end).
struct Bytes {
  std::vector<char> bytes;
  explicit Bytes(const std::string& text, std::size_t room = 0)
      : bytes(room != 0 ? room : text.size() + 2 * B::kSpare, ' ') {
    std::copy(text.begin(), text.end(), bytes.begin());
  }
  const char* begin() const { return bytes.data(); }
  const char* end() const { return bytes.data() + bytes.size(); }
};

template <std::size_t First, class Steps>
Stepped string_step(Steps steps, const Bytes& in) {
  std::uint32_t bad = 0;
  const char* at = B::string_step<First>(steps, in.begin(), in.end(), bad);
  return {at, bad != 0};
}

template <class Steps>
Stepped number_step(Steps steps, const Bytes& in) {
  std::uint32_t bad = 0;
  const char* at = B::number_step(steps, in.begin(), bad);
  return {at, bad != 0};
}

template <class Steps>
Stepped literal_step(Steps steps, const Bytes& in, const B::Literal& literal) {
  std::uint32_t bad = 0;
  const char* at = B::literal_step(steps, in.begin(), literal, bad);
  return {at, bad != 0};
}

// Both forms the same, and where they say yes, the `*_at` step's end.
void expect_same(const Stepped& sse2, const Stepped& avx2, const char* plain, const std::string& what) {
  EXPECT_EQ(sse2, avx2) << what;
  if (!sse2.bad) {
    EXPECT_EQ(sse2.at, plain) << what;
  }
  if (plain == nullptr) {
    EXPECT_TRUE(sse2.bad) << what;
  }
}

template <std::size_t First>
void expect_string_steps_agree(const std::string& text, std::size_t room = 0) {
  const Bytes in(text, room);
  const auto sse2 = string_step<First>(B::Sse2{}, in);
  const auto avx2 = string_step<First>(B::Avx2{}, in);
  // Past the first block a string goes on only while kSpare bytes are left,
  // which the `*_at` step does not ask.
  const char* plain = B::plain_string_at(in.begin(), in.end());
  EXPECT_EQ(sse2, avx2) << First << " " << text.size() << " bytes";
  if (!sse2.bad) {
    EXPECT_EQ(sse2.at, plain) << First << " " << text.size() << " bytes";
  }
  if (plain == nullptr) {
    EXPECT_TRUE(sse2.bad) << First << " " << text.size() << " bytes";
  }
}

TEST(JsonSteps, StringsStopAtTheSameByteInEachForm) {
  if (!has_avx2()) GTEST_SKIP() << "no AVX2 here";
  // The bytes a string stops at, one that it does not, and a few around the
  // signed compare's edge.
  const std::vector<unsigned char> bytes = {'"',  '\\', 0x00, 0x01, 0x0A, 0x1F, 0x20,
                                            0x21, 0x7E, 0x7F, 0x80, 0xC3, 0xFF};
  for (unsigned char byte : bytes) {
    // Each offset of the first block of 64 and the two after it, so that
    // the byte falls in each half of each 32-byte block, at its first and
    // last byte, and a block's end.
    for (std::size_t offset = 0; offset < 200; ++offset) {
      std::string text = "\"" + std::string(offset, 'a');
      text.push_back(static_cast<char>(byte));
      text += "tail\"";
      expect_string_steps_agree<64>(text);
      expect_string_steps_agree<16>(text);
    }
  }
}

TEST(JsonSteps, StringsEndingAtABlocksEnd) {
  if (!has_avx2()) GTEST_SKIP() << "no AVX2 here";
  // The closing quote as the last byte of a block of 16, 32 or 64, and the
  // first of the next; and a string so long that the steps run out of room.
  for (std::size_t length : {14, 15, 16, 30, 31, 32, 62, 63, 64, 65, 126, 127, 128, 129, 255, 256}) {
    const std::string text = "\"" + std::string(length, 'x') + "\"";
    expect_string_steps_agree<64>(text);
    expect_string_steps_agree<16>(text);
  }
  const std::string longer = "\"" + std::string(B::kSpare, 'x') + "\"";
  for (std::size_t room : {longer.size() + 64, longer.size() + B::kSpare - 1, longer.size() + B::kSpare + 64}) {
    expect_string_steps_agree<64>(longer, room);
  }
}

TEST(JsonSteps, NumbersTakeTheSameGrammarInEachForm) {
  if (!has_avx2()) GTEST_SKIP() << "no AVX2 here";
  const std::vector<std::string> numbers = {"0",
                                            "-0",
                                            "7",
                                            "01",
                                            "-01",
                                            "1.",
                                            "1.5",
                                            "-12.25",
                                            "0.5",
                                            "00.5",
                                            "1.5e3",
                                            "1.5E3",
                                            "2e5",
                                            "-",
                                            "-.5",
                                            ".5",
                                            "x",
                                            "1.2.3",
                                            "4.69999999",
                                            "4.6899999999999995",
                                            "1234567890123456789",
                                            "12345678901234567890",
                                            "123456789.0123456789",
                                            "1234567890.123456789",
                                            "1.1234567890123456789",
                                            "99999999999999999999.5"};
  for (const auto& number : numbers) {
    // Then each byte that could follow a number in a record, or be taken
    // for part of one.
    for (const char* after : {",", "}", " ", "\n", "e", "E", ".", "-", "+", "0", "\"", "\x80"}) {
      const std::string text = number + after;
      const Bytes in(text);
      expect_same(number_step(B::Sse2{}, in), number_step(B::Avx2{}, in), B::plain_number_at(in.begin(), in.end()),
                  text);
    }
  }
  // A digit run reaching each place of the 32-byte mask.
  for (std::size_t digits = 1; digits <= 34; ++digits) {
    for (const std::string& form : {std::string(digits, '7'), "3." + std::string(digits, '1')}) {
      const Bytes in(form + ",");
      expect_same(number_step(B::Sse2{}, in), number_step(B::Avx2{}, in), B::plain_number_at(in.begin(), in.end()),
                  form);
    }
  }
}

TEST(JsonSteps, LiteralsMatchTheSameBytesInEachForm) {
  if (!has_avx2()) GTEST_SKIP() << "no AVX2 here";
  const std::string all = ",\n      \"speaker\" : \"Speaker 12\"";
  for (std::size_t size = 1; size <= B::Literal::kMost; ++size) {
    const auto literal = B::literal_of(all.substr(0, size));
    // The literal's own bytes, and each of them changed.
    for (std::size_t changed = 0; changed <= size; ++changed) {
      std::string text = all.substr(0, size) + "tail";
      if (changed < text.size() && changed > 0) text[changed - 1] ^= 0x20;
      const Bytes in(text);
      expect_same(literal_step(B::Sse2{}, in, literal), literal_step(B::Avx2{}, in, literal),
                  B::literal_at(in.begin(), in.end(), literal), std::to_string(size) + "/" + std::to_string(changed));
    }
  }
}

}  // namespace
}  // namespace yolt::json

#endif
