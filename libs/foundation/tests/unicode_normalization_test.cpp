/*
 * Checks NFC and NFD, the quick check and the single-character decomposition and composition
 * beneath them. The conformance lines and the list of characters that may change come from one
 * parser of the database's test file, which needs YOLT_TEST_DATA. Random texts then test
 * identities between the two forms, and full sweeps of the code space count or compare characters.
 * Expected values are held as code points and encoded with append_utf8, so the tests lean on that
 * function and on decode, which has its own tests.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "yolt/foundation/unicode.hpp"

namespace yolt::unicode {
namespace {

std::string utf8(std::u32string_view cps) {
  std::string out;
  for (char32_t c : cps) append_utf8(out, c);
  return out;
}

std::u32string hex_sequence(const std::string& field) {
  std::u32string out;
  std::istringstream in(field);
  std::string word;
  while (in >> word) out.push_back(static_cast<char32_t>(std::stoul(word, nullptr, 16)));
  return out;
}

// Lists the code points in hexadecimal, because composed and decomposed text look the same in a
// failure message. An ill-formed sequence shows as FFFD.
std::string codes(std::string_view text) {
  std::ostringstream out;
  for (std::size_t i = 0; i < text.size();) {
    const Decoded d = decode(text, i);
    out << std::hex << std::uppercase << static_cast<unsigned>(d.cp) << ' ';
    i += d.length;
  }
  return out.str();
}

// `line` is the line number in the data file, for messages; `part` is the number of the @Part
// heading above it, or -1 before the first one.
struct TestLine {
  int line = 0;
  int part = 0;
  std::u32string source, nfc, nfd;
};

// tests/data/unicode_normalization_test.txt: NormalizationTest.txt of the
// Unicode Character Database 17.0.0, columns source;NFC;NFD.
std::vector<TestLine> normalization_lines() {
  std::ifstream in(std::string(YOLT_TEST_DATA) + "/unicode_normalization_test.txt");
  std::vector<TestLine> out;
  std::string text;
  int number = 0, part = -1;
  while (std::getline(in, text)) {
    ++number;
    if (text.empty() || text[0] == '#') continue;
    if (text.rfind("@Part", 0) == 0) {
      // Skips the five characters of "@Part"; std::stoi stops at the first character that is no
      // digit, so text after the number does no harm.
      part = std::stoi(text.substr(5));
      continue;
    }
    std::vector<std::string> fields;
    std::istringstream row(text);
    // A semicolon at the end of the line adds no empty field, so "a;b;c" and "a;b;c;" both give
    // three.
    for (std::string f; std::getline(row, f, ';');) fields.push_back(f);
    if (fields.size() != 3) {
      ADD_FAILURE() << "bad test line " << number;
      continue;
    }
    out.push_back({number, part, hex_sequence(fields[0]), hex_sequence(fields[1]), hex_sequence(fields[2])});
  }
  return out;
}

// The tables, the test data and the counts below belong to one Unicode version, so they have to
// change together.
TEST(UnicodeNormalization, DataVersionIsPinned) { EXPECT_EQ(data_version(), "17.0.0"); }

TEST(UnicodeNormalization, ConformanceLines) {
  const auto lines = normalization_lines();
  // Stops here when the file is missing or cut short, as the loop would otherwise pass with little
  // or nothing tested.
  ASSERT_GT(lines.size(), 19000u);
  int failures = 0;
  for (const TestLine& t : lines) {
    const std::string source = utf8(t.source), nfc = utf8(t.nfc), nfd = utf8(t.nfd);
    // c2 == toNFC(c1) == toNFC(c2) == toNFC(c3), c3 == toNFD(c1) == toNFD(c2) == toNFD(c3)
    const bool ok = to_nfc(source) == nfc && to_nfc(nfc) == nfc && to_nfc(nfd) == nfc && to_nfd(source) == nfd &&
                    to_nfd(nfc) == nfd && to_nfd(nfd) == nfd && !nfc_if_changed(nfc) &&
                    nfc_if_changed(source).has_value() == (source != nfc);
    // Within a longer text: the normal prefix is kept, the rest rebuilt.
    const bool in_text = to_nfc("Dana \u00E9t\u00E9 " + source + " fin") == "Dana \u00E9t\u00E9 " + nfc + " fin";
    // The counter rises only for a failing line, and the first ten are reported in full. The check
    // after the loop still fails for the rest.
    if (!(ok && in_text) && ++failures <= 10) {
      ADD_FAILURE() << "line " << t.line << ": NFC " << codes(to_nfc(source)) << "NFD " << codes(to_nfd(source));
    }
  }
  EXPECT_EQ(failures, 0);
}

// Random texts from characters that reorder, compose or block each other:
// whatever stretch the quick check settles, NFC(x) equals NFC(NFD(x)), is in
// NFC itself and has the same NFD.
TEST(UnicodeNormalization, RandomTextsAgreeWithFullRecomposition) {
  const char32_t alphabet[] = {U'a',      U'e',      U' ',      U'\u0301', U'\u0323', U'\u0302', U'\u0308',
                               U'\u0345', U'\u03B1', U'\u1F00', U'\u1100', U'\u1161', U'\u11A8', U'\uAC00',
                               U'\u0915', U'\u093C', U'\u0958', U'\u00E9', U'\u1E69', U'\u0F71', U'\u0F72',
                               U'\u0F73', U'\u0344', U'\u05B0', U'\u0591', U'\u3099', U'\u304B', U'\u2126'};
  // The seed is fixed, so a failure comes back on the next run with the same standard library.
  std::mt19937 rng(7);
  // Lengths run from 0 to 12, so empty texts occur too.
  std::uniform_int_distribution<std::size_t> pick(0, std::size(alphabet) - 1), length(0, 12);
  for (int n = 0; n < 20000; ++n) {
    std::string text;
    for (std::size_t k = length(rng); k > 0; --k) append_utf8(text, alphabet[pick(rng)]);
    const std::string nfc = to_nfc(text);
    ASSERT_EQ(nfc, to_nfc(to_nfd(text))) << codes(text);
    ASSERT_EQ(nfc_if_changed(nfc), std::nullopt) << codes(text);
    ASSERT_EQ(to_nfd(nfc), to_nfd(text)) << codes(text);
    ASSERT_EQ(nfc_if_changed(text).has_value(), nfc != text) << codes(text);
  }
}

// The test file's @Part1 lists every character that normalisation can change; every other
// character alone is its own NFC and NFD.
TEST(UnicodeNormalization, CharactersOutsidePartOneStayPut) {
  std::set<char32_t> listed;
  for (const TestLine& t : normalization_lines()) {
    // Each line of this part has a single source character, so the first one stands for the line.
    if (t.part == 1) listed.insert(t.source[0]);
  }
  ASSERT_GT(listed.size(), 10000u);
  int failures = 0;
  for (char32_t cp = 0; cp < 0x110000; ++cp) {
    // Surrogates are not scalar values: append_utf8 writes U+FFFD in their place, so they cannot
    // be tested here.
    if ((cp >= 0xD800 && cp <= 0xDFFF) || listed.count(cp)) continue;
    std::string text;
    append_utf8(text, cp);
    if ((nfc_if_changed(text) || to_nfd(text) != text) && ++failures <= 10) {
      ADD_FAILURE() << std::hex << "U+" << static_cast<unsigned>(cp);
    }
  }
  EXPECT_EQ(failures, 0);
}

// Names depend on exactly these decompositions (the 2,081 of Unicode 16 and 17).
TEST(UnicodeNormalization, DecomposableCharacterCount) {
  int decomposable = 0, hangul = 0;
  for (char32_t cp = 0; cp < 0x110000; ++cp) {
    const Chars d = canonical_decomposition(cp);
    // A character without a decomposition comes back as itself. The size alone would not do:
    // U+2126 also gives one character, but a different one, U+03A9, and has to be counted.
    if (d.size == 1 && d.cps[0] == cp) continue;
    (cp >= 0xAC00 && cp <= 0xD7A3 ? hangul : decomposable)++;
  }
  EXPECT_EQ(decomposable, 2081);
  // The whole syllable block: 0xD7A3 - 0xAC00 + 1 = 11172.
  EXPECT_EQ(hangul, 11172);
}

TEST(UnicodeNormalization, DecompositionAndComposition) {
  EXPECT_EQ(canonical_decomposition(U'\u00E9'), (Chars{{U'e', U'\u0301'}, 2}));
  // Decomposition goes all the way down in one call: U+1F82 gives a base letter and three marks,
  // not just its first split.
  EXPECT_EQ(canonical_decomposition(U'\u1F82'), (Chars{{U'\u03B1', U'\u0313', U'\u0300', U'\u0345'}, 4}));
  EXPECT_EQ(canonical_decomposition(U'\u212B'), (Chars{{U'A', U'\u030A'}, 2}));  // Angstrom sign
  EXPECT_EQ(canonical_decomposition(U'\uAC01'), (Chars{{U'\u1100', U'\u1161', U'\u11A8'}, 3}));
  EXPECT_EQ(canonical_decomposition(U'\u00C6'), (Chars{{U'\u00C6'}, 1}));
  EXPECT_EQ(compose_pair(U'e', U'\u0301'), U'\u00E9');
  EXPECT_EQ(compose_pair(U'\u1100', U'\u1161'), U'\uAC00');
  // Hangul composes in two steps: the leading consonant and vowel make U+AC00, and the trailing
  // consonant then turns that into U+AC01.
  EXPECT_EQ(compose_pair(U'\uAC00', U'\u11A8'), U'\uAC01');
  EXPECT_EQ(compose_pair(U'\u0915', U'\u093C'), std::nullopt);  // U+0958 is excluded from composition
  EXPECT_EQ(compose_pair(U'A', U'B'), std::nullopt);
}

TEST(UnicodeNormalization, QuickCheck) {
  // `maybe` means that the text holds a character which could compose with one before it, so only
  // a real composition can settle it. Both Jose with U+0301, which changes, and x with U+0301,
  // which does not, get this answer.
  struct Case {
    std::string text;
    QuickCheck want;
  };
  const Case cases[] = {
      {"", QuickCheck::yes},          {"plain", QuickCheck::yes},
      {"Jos\u00E9", QuickCheck::yes}, {"Jose\u0301", QuickCheck::maybe},
      {"x\u0301", QuickCheck::maybe}, {"a\u0301\u0323", QuickCheck::no},  // out of canonical order
      {"\u2126", QuickCheck::no},                                         // singleton
      {"\xE9", QuickCheck::no},                                           // ill-formed
  };
  for (const Case& c : cases) EXPECT_EQ(nfc_quick_check(c.text), c.want) << c.text;
}

TEST(UnicodeNormalization, MaybeTextsThatAreNormalNeedNoCopy) {
  // Each has a Maybe character that composes with nothing before it.
  for (std::string text : {"x\u0301", "\u00E9\u0302 caf\u00E9", "\u1100x\u1161", "\u0915\u093C"}) {
    // In the third text the x stands between the two Hangul letters and keeps them from composing.
    EXPECT_EQ(nfc_if_changed(text), std::nullopt) << text;
  }
  EXPECT_EQ(nfc_if_changed("Jose\u0301 and Zoe\u0308"), "Jos\u00E9 and Zo\u00EB");
  EXPECT_EQ(nfc_if_changed("\u1100\u1161\u11A8"), "\uAC01");
  EXPECT_EQ(nfc_if_changed("caf\u00E9 \u212B"), "caf\u00E9 \u00C5");  // the prefix is kept as it was
}

TEST(UnicodeNormalization, IllFormedBytesBecomeReplacementCharacters) {
  // The literal is split because a hexadecimal escape takes in every hex digit that follows, and b
  // is one.
  EXPECT_EQ(to_nfc("a\xFF"
                   "b"),
            "a\uFFFD"
            "b");
  EXPECT_EQ(to_nfc("\xE2\x82"), "\uFFFD");                  // truncated: one maximal subpart
  // After 0xED a second byte may be at most 0x9F, so 0xA0 cannot continue the sequence and each
  // byte is replaced by itself.
  EXPECT_EQ(to_nfc("\xED\xA0\x80"), "\uFFFD\uFFFD\uFFFD");  // a surrogate: three
  // The bytes CC 81 are U+0301, which still composes with the e although an ill-formed byte
  // follows.
  EXPECT_EQ(to_nfc("e\xCC\x81\xC0"), "\u00E9\uFFFD");
}

}  // namespace
}  // namespace yolt::unicode
