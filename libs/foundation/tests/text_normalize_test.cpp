/*
 * Checks three operations on UTF-8 text: trimming blanks, normalising to NFC and comparing under
 * normalisation. Each table row gives an input and its expected result, and a failure prints the
 * text concerned. The pointer checks show that trimming gives a view into the caller's string and
 * that text already in NFC is not copied, so in both cases the input has to outlive the result.
 * Text that normalisation changes is held by the result itself.
 */
#include "yolt/foundation/text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace yolt {
namespace {

TEST(TrimWhitespace, RemovesTheBlankSetAtBothEnds) {
  // The settings' trim is the same but for U+200B, which it keeps.
  struct Case {
    std::string text, trimmed, keeping_zwsp;
  };
  const Case cases[] = {
      {"", "", ""},
      {"Dana", "Dana", "Dana"},
      {" \t\r\nDana\n", "Dana", "Dana"},
      {"\u200B Dana \u200B", "Dana", "\u200B Dana \u200B"},
      {"\u200B", "", "\u200B"},
      {" \u200B", "", "\u200B"},
      {"Da\u200Bna", "Da\u200Bna", "Da\u200Bna"},  // inside a name it stays
      {"\u00A0\u3000\u2028Ana Mar\u00EDa\u0085\u202F\u205F\u1680\u2000\u200A", "Ana Mar\u00EDa", "Ana Mar\u00EDa"},
      {" \v\f ", "", ""},
      {"\u200CDana\u2060", "\u200CDana\u2060", "\u200CDana\u2060"},  // other invisible characters are not blanks
      {"\u180EDana\uFEFF", "\u180EDana\uFEFF", "\u180EDana\uFEFF"},
      {"Dana\xE2\x80", "Dana\xE2\x80", "Dana\xE2\x80"},  // an ill-formed tail is no blank
      {"Dana \x80", "Dana \x80", "Dana \x80"},
      {"\x80 Dana", "\x80 Dana", "\x80 Dana"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trim_whitespace(c.text), c.trimmed) << c.text;
    // The two trims part only where U+200B comes into play at an end. For U+200B, space, Dana,
    // space, U+200B the first gives Dana, while this one stops at the outer U+200B and so keeps
    // the inner spaces too.
    EXPECT_EQ(trim_white_space_keeping_zwsp(c.text), c.keeping_zwsp) << c.text;
  }
}

TEST(TrimWhitespace, IsAViewOfTheInput) {
  const std::string text = "  Dana  ";
  const std::string_view t = trim_whitespace(text);
  // Two leading spaces are skipped, so the view starts at offset 2 of the same buffer. A trim that
  // copied would give another address.
  EXPECT_EQ(t.data(), text.data() + 2);
}

TEST(NormalizeUnicode, NormalTextIsBorrowed) {
  for (std::string text : {"", "plain ASCII", "Jos\u00E9 Garc\u00EDa", "\uD55C\uAD6D\uC5B4", "x\u0301"}) {
    const NormalizedText n = normalize_unicode(text);
    EXPECT_TRUE(n.borrowed()) << text;
    // The result points into `text`, which is a new string in each round, so it may not be used
    // after the round ends.
    EXPECT_EQ(n.view().data(), text.data());
  }
}

TEST(NormalizeUnicode, ComposesCanonicallyOnly) {
  struct Case {
    std::string text, nfc;
  };
  const Case cases[] = {
      {"Jose\u0301", "Jos\u00E9"},
      {"\u2126", "\u03A9"},  // singleton
      {"\u212B", "\u00C5"},
      {"a\u0323\u0302", "\u1EAD"},  // reordered, then composed
      {"a\u0302\u0323", "\u1EAD"},
      {"\u1100\u1161\u11A8", "\uAC01"},
      {"\uFF2A\uFB01", "\uFF2A\uFB01"},  // full-width letter and ligature stay
      {"\u0958", "\u0915\u093C"},        // composition exclusion
  };
  for (const Case& c : cases) {
    const NormalizedText n = normalize_unicode(c.text);
    EXPECT_EQ(n.view(), c.nfc) << c.text;
  }
  // An owned result survives a move.
  NormalizedText moved = normalize_unicode("Zoe\u0308");
  NormalizedText other = std::move(moved);
  EXPECT_FALSE(other.borrowed());
  EXPECT_EQ(other.to_string(), "Zo\u00EB");
  EXPECT_EQ(std::move(other).into_string(), "Zo\u00EB");
  // Text that was only borrowed must come out as a string as well.
  EXPECT_EQ(normalize_unicode("plain").into_string(), "plain");
}

TEST(SameTextNormalized, Cases) {
  struct Case {
    std::string a, b;
    bool same;
  };
  const Case cases[] = {
      {"Me", "Me", true},
      {"Me", "me", false},
      {"", "", true},
      {"", " ", false},
      {"Ren\u00E9e", "Rene\u0301e", true},
      {"\u2126", "\u03A9", true},
      {"\uFF21", "A", false},   // full-width A
      {"\uFB01", "fi", false},  // ligature
      {"Ren\u00E9e", "Renee", false},
      {"\u00C5", "\u212B", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(same_text_normalized(c.a, c.b), c.same) << c.a << " / " << c.b;
    // Both orders are tried, since either side may be the one that is not yet in normal form.
    EXPECT_EQ(same_text_normalized(c.b, c.a), c.same) << c.b << " / " << c.a;
  }
}

}  // namespace
}  // namespace yolt
