/*
 * Checks the lowest layer that text handling rests on: decoding and encoding UTF-8, the ASCII
 * test, character properties and the case mappings. Small tables cover the edge cases, while
 * sweeps over the code space compare whole sets, so that a missing character fails as surely as an
 * extra one. Case mappings are checked per character, where one may become several, and then on
 * whole strings. The last test pins down where folding and lower case part.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "yolt/foundation/unicode.hpp"

namespace yolt::unicode {
namespace {

// Builds an expected mapping. There is no bounds check, so the text must fit the fixed array in
// Chars.
Chars chars(std::u32string_view cps) {
  Chars c;
  for (char32_t cp : cps) c.cps[c.size++] = cp;
  return c;
}

TEST(UnicodeUtf8, DecodesWellFormedAndMaximalSubparts) {
  struct Case {
    std::string bytes;
    char32_t cp;
    // Bytes taken up. For ill-formed input this is the stretch that one U+FFFD replaces, so a loop
    // that adds it to its position goes on at the right byte.
    int length;
    bool well_formed;
  };
  const Case cases[] = {
      {"A", U'A', 1, true},
      {"\xC3\xA9", U'\u00E9', 2, true},
      {"\xE2\x80\x8B", U'\u200B', 3, true},
      {"\xF0\x9F\x98\x80", U'\U0001F600', 4, true},
      {"\xF4\x8F\xBF\xBF", U'\U0010FFFF', 4, true},
      {"\x80", 0xFFFD, 1, false},              // lone continuation
      {"\xC0\xAF", 0xFFFD, 1, false},          // overlong lead
      {"\xE0\x80\x80", 0xFFFD, 1, false},      // overlong three bytes
      {"\xED\xA0\x80", 0xFFFD, 1, false},      // surrogate
      {"\xF4\x90\x80\x80", 0xFFFD, 1, false},  // past U+10FFFF
      {"\xF5", 0xFFFD, 1, false},
      {"\xE2\x82", 0xFFFD, 2, false},  // truncated
      {"\xF0\x9F\x98"
       "A",
       0xFFFD, 3, false},  // interrupted
  };
  for (const Case& c : cases) {
    // The interrupted case shows why the length matters: F0 9F 98 followed by A gives 3, which
    // leaves the A to be decoded next. In the surrogate case ED A0 80 the length is 1, as A0 may
    // not follow ED.
    const Decoded d = decode(c.bytes, 0);
    EXPECT_EQ(d.cp, c.cp) << c.bytes;
    EXPECT_EQ(d.length, c.length) << c.bytes;
    EXPECT_EQ(d.well_formed, c.well_formed) << c.bytes;
  }
}

TEST(UnicodeUtf8, EncodesEveryScalarValueBack) {
  for (char32_t cp = 0; cp < 0x110000; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    std::string s;
    append_utf8(s, cp);
    const Decoded d = decode(s, 0);
    // The decoded length must equal the encoded size, so bytes written beyond the character would
    // fail too.
    ASSERT_TRUE(d.well_formed && d.cp == cp && d.length == s.size()) << std::hex << static_cast<unsigned>(cp);
  }
  std::string s;
  // A surrogate has no UTF-8 form and is written as U+FFFD.
  append_utf8(s, 0xD800);
  EXPECT_EQ(s, "\uFFFD");
}

TEST(UnicodeUtf8, AsciiTestAtEveryLengthAndOffset) {
  // A test that reads several bytes at a time can go wrong at the seams or in the tail, so each
  // length up to 149 is tried with the odd byte at each position.
  for (std::size_t n = 0; n < 150; ++n) {
    std::string text(n, 'a');
    EXPECT_TRUE(is_ascii(text));
    for (std::size_t i = 0; i < n; ++i) {
      // 0x80 is the smallest byte outside ASCII, with only the top bit set.
      text[i] = '\x80';
      EXPECT_FALSE(is_ascii(text)) << n << " " << i;
      // Restored, so that each round has exactly one such byte.
      text[i] = 'a';
    }
  }
}

TEST(UnicodeProperties, WhiteSpaceIsExactlyTheUnicodeSet) {
  const std::set<char32_t> expected = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,   0x1680,
                                       0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
                                       0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  std::set<char32_t> found;
  for (char32_t cp = 0; cp < 0x110000; ++cp) {
    if (is_white_space(cp)) found.insert(cp);
  }
  // U+200B is not in the set; its category is Cf, as checked below.
  EXPECT_EQ(found, expected);
}

TEST(UnicodeProperties, CategoriesAndDerivedProperties) {
  using G = GeneralCategory;
  EXPECT_EQ(general_category(U'A'), G::lu);
  EXPECT_EQ(general_category(U'\u01C5'), G::lt);
  EXPECT_EQ(general_category(U'\u0301'), G::mn);
  EXPECT_EQ(general_category(U'\u0903'), G::mc);
  EXPECT_EQ(general_category(U'\u0663'), G::nd);
  EXPECT_EQ(general_category(U'\u2167'), G::nl);
  EXPECT_EQ(general_category(U'\u00BD'), G::no);
  EXPECT_EQ(general_category(U'-'), G::pd);
  EXPECT_EQ(general_category(U'\u20AC'), G::sc);
  EXPECT_EQ(general_category(U'\U0001F600'), G::so);
  EXPECT_EQ(general_category(U'\u00A0'), G::zs);
  EXPECT_EQ(general_category(U'\u200B'), G::cf);
  EXPECT_EQ(general_category(0xE000), G::co);
  EXPECT_EQ(general_category(0xD800), G::cs);
  // An unassigned code point, the noncharacter U+10FFFF and a value past the end of the code space
  // give the same category, so callers may pass a value that is out of range.
  EXPECT_EQ(general_category(0x0378), G::cn);
  EXPECT_EQ(general_category(0x10FFFF), G::cn);
  EXPECT_EQ(general_category(0x110000), G::cn);
  EXPECT_EQ(general_category(0x4E00), G::lo);  // inside the ideograph range
  EXPECT_EQ(general_category(0x9FFF), G::lo);
  EXPECT_EQ(general_category(0xD7A3), G::lo);  // last Hangul syllable
  EXPECT_TRUE(is_letter(general_category(U'\u05D0')));
  // A combining mark is no letter, though it can be alphabetic, as U+0345 is below.
  EXPECT_FALSE(is_letter(general_category(U'\u0301')));

  EXPECT_TRUE(is_alphabetic(U'\u00E9'));
  EXPECT_TRUE(is_alphabetic(U'\u2160'));  // Roman numeral: Nl and Alphabetic
  EXPECT_TRUE(is_alphabetic(U'\u0345'));  // a mark that is Other_Alphabetic
  EXPECT_FALSE(is_alphabetic(U'1'));
  EXPECT_TRUE(is_numeric(U'\u00B2'));
  EXPECT_TRUE(is_numeric(U'\u2167'));
  EXPECT_FALSE(is_numeric(U'\u4E00'));    // a numeric value, but category Lo
  EXPECT_TRUE(is_uppercase(U'\u2160'));   // Other_Uppercase
  EXPECT_FALSE(is_uppercase(U'\u01C5'));  // title case is neither
  EXPECT_FALSE(is_lowercase(U'\u01C5'));
  EXPECT_TRUE(is_lowercase(U'\u00AA'));  // Other_Lowercase
  EXPECT_TRUE(is_lowercase(U'\u00DF'));
  EXPECT_TRUE(is_assigned(0xE000));
  EXPECT_FALSE(is_assigned(0xFFFF));
}

TEST(UnicodeCase, FullMappings) {
  EXPECT_EQ(case_fold(U'A'), chars(U"a"));
  EXPECT_EQ(case_fold(U'\u00DF'), chars(U"ss"));
  EXPECT_EQ(case_fold(U'\u1E9E'), chars(U"ss"));
  EXPECT_EQ(case_fold(U'\u0130'), chars(U"i\u0307"));
  EXPECT_EQ(case_fold(U'\u03C2'), chars(U"\u03C3"));
  // Folding gives two characters here, while to_lower below maps the same one to the single
  // U+1F80.
  EXPECT_EQ(case_fold(U'\u1F88'), chars(U"\u1F00\u03B9"));
  EXPECT_EQ(case_fold(U'\u0049'), chars(U"i"));       // no Turkic folding
  EXPECT_EQ(case_fold(U'\u13F8'), chars(U"\u13F0"));  // Cherokee folds to capitals
  EXPECT_EQ(to_lower(U'\u0130'), chars(U"i\u0307"));
  EXPECT_EQ(to_lower(U'\u00DF'), chars(U"\u00DF"));
  EXPECT_EQ(to_lower(U'\u03A3'), chars(U"\u03C3"));  // no final-sigma context
  EXPECT_EQ(to_lower(U'\u1F88'), chars(U"\u1F80"));
  EXPECT_EQ(to_lower(U'\u13A0'), chars(U"\uAB70"));
  // U+0130 becomes i and U+0307, so the result can have more characters than the input. The sigma
  // at the end of the word becomes σ and not ς, since each character is mapped without a look at
  // its neighbours.
  EXPECT_EQ(lower_case("Ærø ÖL İ ΣΑΣ"), "ærø öl i\u0307 σασ");
  // The signs @, [, ` and { sit right beside A to Z and a to z in ASCII, so a range that is off by
  // one would change them. The byte 0xFF comes out as U+FFFD.
  EXPECT_EQ(fold_case("STRASSE Straße ẞ ΣΑΣ ﬁona \xFF@[`{"), "strasse strasse ss σασ fiona \uFFFD@[`{");
}

// Folding and lower case differ on exactly these characters besides Cherokee.
TEST(UnicodeCase, FoldingDiffersFromLowerCaseOnTheKnownSet) {
  const std::pair<char32_t, char32_t> ranges[] = {
      {0x00B5, 0x00B5}, {0x00DF, 0x00DF}, {0x0149, 0x0149}, {0x017F, 0x017F}, {0x01F0, 0x01F0}, {0x0345, 0x0345},
      {0x0390, 0x0390}, {0x03B0, 0x03B0}, {0x03C2, 0x03C2}, {0x03D0, 0x03D1}, {0x03D5, 0x03D6}, {0x03F0, 0x03F1},
      {0x03F5, 0x03F5}, {0x0587, 0x0587}, {0x1C80, 0x1C88}, {0x1E96, 0x1E9B}, {0x1E9E, 0x1E9E}, {0x1F50, 0x1F50},
      {0x1F52, 0x1F52}, {0x1F54, 0x1F54}, {0x1F56, 0x1F56}, {0x1F80, 0x1FAF}, {0x1FB2, 0x1FB4}, {0x1FB6, 0x1FB7},
      {0x1FBC, 0x1FBC}, {0x1FBE, 0x1FBE}, {0x1FC2, 0x1FC4}, {0x1FC6, 0x1FC7}, {0x1FCC, 0x1FCC}, {0x1FD2, 0x1FD3},
      {0x1FD6, 0x1FD7}, {0x1FE2, 0x1FE4}, {0x1FE6, 0x1FE7}, {0x1FF2, 0x1FF4}, {0x1FF6, 0x1FF7}, {0x1FFC, 0x1FFC},
      {0xFB00, 0xFB06}, {0xFB13, 0xFB17},
  };
  std::set<char32_t> expected;
  for (auto [lo, hi] : ranges) {
    for (char32_t c = lo; c <= hi; ++c) expected.insert(c);
  }
  // Guards the table itself: a mistyped or overlapping range would change the count.
  ASSERT_EQ(expected.size(), 125u);
  std::set<char32_t> found;
  for (char32_t cp = 0; cp < 0x110000; ++cp) {
    // Cherokee goes opposite ways: to_lower takes U+13A0 to U+AB70, while folding leads to the
    // capitals, so the two differ throughout and would swamp the set.
    const bool cherokee = (cp >= 0x13A0 && cp <= 0x13FD) || (cp >= 0xAB70 && cp <= 0xABBF);
    if (!cherokee && !(case_fold(cp) == to_lower(cp))) found.insert(cp);
  }
  EXPECT_EQ(found, expected);
}

}  // namespace
}  // namespace yolt::unicode
