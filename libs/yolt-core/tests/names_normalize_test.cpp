/*
 * Checks how a name is brought to the one spelling under which names are compared: marks dropped,
 * case folded, runs of white space cut to one space and the ends trimmed. One table runs whole
 * names through normalize_name, another feeds single characters to push_without_marks, which takes
 * off marks but leaves case alone. A sweep over the assigned code points then checks the general
 * rules that the tables can only sample.
 */
#include "yolt/core/memory/names.hpp"

#include <gtest/gtest.h>

#include <string>

#include "yolt/foundation/unicode.hpp"

namespace yolt {
namespace {

TEST(NormalizeName, Cases) {
  struct Case {
    std::string name, normalized;
  };
  // Folding may change the length, so the result can't be built in place: U+00DF and U+1E9E both
  // become "ss", and the ligature U+FB01 becomes "fi". U+0130 loses its dot and meets plain i,
  // while dotless U+0131 stays a different letter.
  const Case cases[] = {
      {"", ""},
      {"   ", ""},
      {"\u0301\u0308", ""},  // only marks
      {" \u0301 \u0308 ", ""},
      {"  Jos\u00E9\tGARC\u00CDA \n", "jose garcia"},
      {"Jose\u0301 Garci\u0301a", "jose garcia"},  // decomposed input
      {"Ana\u00A0Mar\u00EDa", "ana maria"},
      {"Stra\u00DFe", "strasse"},
      {"STRASSE", "strasse"},
      {"\u1E9E", "ss"},
      {"\u0130stanbul", "istanbul"},
      {"\u0131", "\u0131"},  // dotless i stays
      {"I", "i"},
      {"\u00C6r\u00F8", "\u00E6r\u00F8"},
      {"\u0141ukasz", "\u0142ukasz"},
      {"\uFF2A\uFF4F\uFF45", "\uFF4A\uFF4F\uFF45"},  // full width stays full width
      {"\uFB01ona", "fiona"},
      {"O'Brien", "o'brien"},
      {"Jean-Luc", "jean-luc"},
      {"Zo\u00EB-Ann", "zoe-ann"},
      {"Da\u200Bna  Lee", "da\u200Bna lee"},  // U+200B is no white space
      {"\u13A0\u13F0", "\uAB70\u13F8"},       // Cherokee to small letters
      {"\uAB70\u13F8", "\uAB70\u13F8"},
      {"\u2126", "\u03C9"},
      {"\u212A", "k"},
      {"\u00C5", "a"},
      {"\u212B", "a"},
      {"\u1E69", "s"},
      {"\u304C", "\u304C"},              // the kana voiced mark is outside the block
      {"\uD55C\uAE00", "\uD55C\uAE00"},  // Hangul syllables stay composed
      {"\u0958", "\u0958"},
      {"\u05E9\u05C1", "\u05E9\u05C1"},  // Hebrew point kept
      {"\u1F88", "\u03B1"},              // ypogegrammeni dropped before folding to iota
      {"\u03A3\u039F\u03A6\u0399\u0391 \u03C2", "\u03C3\u03BF\u03C6\u03B9\u03B1 \u03C3"},
      {"\u00B5", "\u03BC"},
      {"\u0149", "\u02BCn"},
      {"a\u3000b\u2028c\u0085d", "a b c d"},
      {"a\xFF"
       "b",
       "a\uFFFD"
       "b"},  // ill-formed bytes
  };
  for (const Case& c : cases) EXPECT_EQ(normalize_name(c.name), c.normalized) << c.name;
}

TEST(NormalizeName, SpellingsOfOnePersonMeet) {
  const std::string forms[] = {"Jos\u00E9  Garc\u00EDa", "jose garcia", "JOS\u00C9 GARC\u00CDA",
                               " Jose\u0301\u00A0Garcia "};
  for (const std::string& f : forms) EXPECT_EQ(normalize_name(f), "jose garcia") << f;
}

TEST(PushWithoutMarks, Characters) {
  struct Case {
    char32_t cp;
    std::string out;
  };
  const Case cases[] = {
      {U'\u0301', ""},       {U'\u00E9', "e"},      {U'\u00C5', "A"},      {U'\u1E69', "s"}, {U'\u1F82', "\u03B1"},
      {U'\u304C', "\u304C"}, {U'\uAC01', "\uAC01"}, {U'\u0958', "\u0958"}, {U'A', "A"},      {U'\u3099', "\u3099"},
  };
  for (const Case& c : cases) {
    // The "x" already in the string shows that the function appends: U+0301 must leave "x" as it
    // was, and U+1E69, an s with two marks, must give "xs".
    std::string out = "x";
    push_without_marks(c.cp, out);
    EXPECT_EQ(out, "x" + c.out) << std::hex << static_cast<unsigned>(c.cp);
  }
}

// Every assigned character, alone and inside a word: normalising twice
// changes nothing, and the result has the normalised form's properties.
TEST(NormalizeName, IdempotentOverEveryAssignedCharacter) {
  int failures = 0;
  for (char32_t cp = 0; cp < 0x110000; ++cp) {
    // Surrogates have no UTF-8 form, so they can't be put into a test name.
    if ((cp >= 0xD800 && cp <= 0xDFFF) || !unicode::is_assigned(cp)) continue;
    std::string c;
    unicode::append_utf8(c, cp);
    // Inside the word a mark follows a base letter, and a white space character meets the space
    // before B, so "A  B" has to shrink to "a b".
    for (const std::string& name : {c, "A" + c + " B"}) {
      const std::string once = normalize_name(name);
      bool ok = normalize_name(once) == once;
      // A lone mark or space leaves nothing, and front() and back() may not be called on an empty
      // string.
      ok = ok && (once.empty() || (once.front() != ' ' && once.back() != ' '));
      ok = ok && once.find("  ") == std::string::npos;
      for (std::size_t i = 0; ok && i < once.size();) {
        const unicode::Decoded d = unicode::decode(once, i);
        // Unicode folds Cherokee small letters to the capitals, the reverse of other scripts. The
        // normalised form keeps the small ones, so they would fail the fold test below.
        const bool cherokee = (d.cp >= 0x13F8 && d.cp <= 0x13FD) || (d.cp >= 0xAB70 && d.cp <= 0xABBF);
        ok = !(d.cp >= 0x300 && d.cp <= 0x36F) && (cherokee || unicode::case_fold(d.cp) == unicode::Chars{{d.cp}, 1}) &&
             (d.cp == ' ' || !unicode::is_white_space(d.cp));
        i += d.length;
      }
      // Counting goes on past the tenth failure, but only the first ten are printed.
      if (!ok && ++failures <= 10) ADD_FAILURE() << std::hex << "U+" << static_cast<unsigned>(cp) << " in " << name;
    }
  }
  EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace yolt
