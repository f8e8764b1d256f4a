// The string-level normalisation and case mappings against a plain
// character-by-character reference: the whole text decoded, decomposed,
// ordered by insertion and composed in one buffer.

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "yolt/foundation/unicode.hpp"

namespace yolt::unicode {
namespace {

// Turns each ill-formed sequence into one U+FFFD, so the reference functions built on this replace
// bad bytes as well.
std::u32string decoded(std::string_view text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    const Decoded d = decode(text, i);
    out.push_back(d.cp);
    i += d.length;
  }
  return out;
}

std::string encoded(std::u32string_view cps) {
  std::string out;
  for (char32_t c : cps) append_utf8(out, c);
  return out;
}

// Decomposes each character into one buffer, then puts the marks in canonical order by insertion.
std::u32string reference_nfd(std::string_view text) {
  std::u32string b;
  for (char32_t cp : decoded(text)) {
    for (char32_t c : canonical_decomposition(cp)) b.push_back(c);
  }
  for (std::size_t i = 1; i < b.size(); ++i) {
    const char32_t c = b[i];
    const auto cc = canonical_combining_class(c);
    // A character of class 0 stays where it is, and the inner loop also stops there because 0 is
    // never greater than `cc`. So no mark moves past a base letter.
    if (cc == 0) continue;
    std::size_t j = i;
    // The strict comparison leaves marks of equal class in their order, which canonical ordering
    // demands. For a, U+0301 (class 230), U+0323 (220) only the last two change places.
    for (; j > 0 && canonical_combining_class(b[j - 1]) > cc; --j) b[j] = b[j - 1];
    b[j] = c;
  }
  return b;
}

// Composes in place over the decomposed text: `starter` is the index of the last character of
// class 0, `out` the next place to write, and `last_cc` the class of the last character kept.
std::string reference_nfc(std::string_view text) {
  std::u32string b = reference_nfd(text);
  // The code below reads b[0] and keeps at least one character, so empty text has to leave here.
  if (b.empty()) return {};
  std::size_t starter = 0, out = 1;
  // With 256 after a leading mark, neither `last_cc < cc` nor `last_cc == 0` holds, so the
  // character right after it is not composed with it.
  unsigned last_cc = canonical_combining_class(b[0]) == 0 ? 0 : 256;
  for (std::size_t i = 1; i < b.size(); ++i) {
    const char32_t c = b[i];
    const unsigned cc = canonical_combining_class(c);
    // A kept mark of the same or a higher class blocks `c` from the starter.
    if (nfc_quick_check(c) == QuickCheck::maybe && (last_cc < cc || last_cc == 0)) {
      if (const auto composite = compose_pair(b[starter], c)) {
        b[starter] = *composite;
        // The mark is absorbed and `last_cc` stays as it was. So in a, U+0323, U+0302 the first
        // two give U+1EA1, and U+0302 then still reaches it and makes U+1EAD.
        continue;
      }
    }
    if (cc == 0) starter = out;
    last_cc = cc;
    // `out` never passes `i`, so this overwrites nothing that is still to be read.
    b[out++] = c;
  }
  b.resize(out);
  return encoded(b);
}

QuickCheck reference_quick_check(std::string_view text) {
  QuickCheck result = QuickCheck::yes;
  unsigned last_cc = 0;
  for (std::size_t i = 0; i < text.size();) {
    const Decoded d = decode(text, i);
    i += d.length;
    if (!d.well_formed) return QuickCheck::no;
    const unsigned cc = canonical_combining_class(d.cp);
    // Class 0 starts a new run, so only a drop between two marks breaks the order.
    if (cc != 0 && last_cc > cc) return QuickCheck::no;
    const QuickCheck qc = nfc_quick_check(d.cp);
    if (qc == QuickCheck::no) return QuickCheck::no;
    // The loop goes on, because a later `no` outweighs `maybe`.
    if (qc == QuickCheck::maybe) result = QuickCheck::maybe;
    last_cc = cc;
  }
  return result;
}

// Applies a mapping to each character by itself, with no context from its neighbours; the mapping
// may return several characters.
template <typename Map>
std::string reference_map(std::string_view text, Map map) {
  std::u32string out;
  for (char32_t cp : decoded(text)) {
    for (char32_t c : map(cp)) out.push_back(c);
  }
  return encoded(out);
}

std::string hex(std::string_view text) {
  std::ostringstream out;
  // Reading the bytes as unsigned keeps those from 0x80 up at two digits instead of sign-extending
  // them.
  for (unsigned char b : text) out << std::hex << static_cast<unsigned>(b) << ' ';
  return out.str();
}

// Texts mixing ASCII, characters that decompose, reorder, compose or fold,
// Hangul, ill-formed sequences, random scalar values and now and then a long
// run of marks.
class TextGenerator {
 public:
  explicit TextGenerator(unsigned seed) : rng_(seed) {}

  std::string next() {
    std::string text;
    for (std::size_t k = below(24); k > 0; --k) piece(text);
    return text;
  }

 private:
  // Gives 0 to n - 1; `n` must not be 0, as n - 1 would wrap around.
  std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

  void piece(std::string& text) {
    static const char32_t characters[] = {
        U'a',      U'e',      U'E',      U'Z',      U' ',          U'\u00E9',     U'\u00C5',     U'\u00DF', U'\u0130',
        U'\u03A3', U'\u03C2', U'\u0301', U'\u0323', U'\u0302',     U'\u0308',     U'\u0345',     U'\u0307', U'\u03B1',
        U'\u1F00', U'\u1F88', U'\u1100', U'\u1161', U'\u11A8',     U'\uAC00',     U'\uAC01',     U'\u0915', U'\u093C',
        U'\u0958', U'\u1E69', U'\u0F71', U'\u0F72', U'\u0F73',     U'\u0344',     U'\u05B0',     U'\u0591', U'\u3099',
        U'\u304B', U'\u2126', U'\u212B', U'\u212A', U'\u13A0',     U'\uAB70',     U'\uFB01',     U'\u1E9E', U'\u0B47',
        U'\u0B3E', U'\u0CC6', U'\u0CD5', U'\u0CC2', U'\U0001D15E', U'\U000110A5', U'\U000110BA', U'\uFFFD',
    };
    static const char* ill_formed[] = {
        "\xFF", "\x80", "\xC3", "\xE2\x82", "\xED\xA0\x80", "\xF0\x9F\x98", "\xC0\xAF", "\xF4\x90\x80\x80", "\xE0\x80"};
    static const char32_t marks[] = {U'\u0301', U'\u0323', U'\u0302', U'\u0308', U'\u0345', U'\u05B0',
                                     U'\u0591', U'\u3099', U'\u093C', U'\u0F71', U'\u0F72'};
    // Twelve of the sixteen values fall to the default, so most pieces come from the chosen
    // characters.
    switch (below(16)) {
      case 0: text += ill_formed[below(std::size(ill_formed))]; break;
      case 1: {
        char32_t cp = static_cast<char32_t>(below(0x110000));
        // A surrogate would be written as U+FFFD, so it is swapped for a scalar value.
        if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xE000;
        append_utf8(text, cp);
        break;
      }
      case 2:
        // One time in eight this adds 20 to 119 marks, otherwise nothing, so long runs stay rare.
        if (below(8) == 0) {
          for (std::size_t n = 20 + below(100); n > 0; --n) append_utf8(text, marks[below(std::size(marks))]);
        }
        break;
      case 3: text += "Plain ASCII, Words@[`{ AZaz"; break;
      default: append_utf8(text, characters[below(std::size(characters))]); break;
    }
  }

  std::mt19937 rng_;
};

TEST(UnicodeAgainstReference, NormalFormsQuickCheckAndCaseOfGeneratedTexts) {
  TextGenerator generate(20240611);
  for (int n = 0; n < 10000; ++n) {
    const std::string text = generate.next();
    // The reference result also decides whether nfc_if_changed has to return a value at all.
    const std::string nfc = reference_nfc(text);
    ASSERT_EQ(to_nfc(text), nfc) << hex(text);
    ASSERT_EQ(to_nfd(text), encoded(reference_nfd(text))) << hex(text);
    ASSERT_EQ(nfc_if_changed(text).has_value(), nfc != text) << hex(text);
    ASSERT_EQ(nfc_quick_check(text), reference_quick_check(text)) << hex(text);
    ASSERT_EQ(lower_case(text), reference_map(text, to_lower)) << hex(text);
    ASSERT_EQ(fold_case(text), reference_map(text, case_fold)) << hex(text);
  }
}

// One run of 64,000 marks: ordered by class, the first U+0323 composes.
TEST(UnicodeAgainstReference, LongRunOfMarks) {
  // The input has its marks in the wrong order, so half of them have to pass the other half.
  std::string text = "a", nfd = "a", nfc = "\u1EA1";
  for (int i = 0; i < 32000; ++i) text += "\u0301";
  for (int i = 0; i < 32000; ++i) text += "\u0323";
  for (int i = 0; i < 32000; ++i) nfd += "\u0323";
  // One U+0323 went into U+1EA1. The next finds no composite with it and is kept, and then blocks
  // the others of its class.
  for (int i = 0; i < 31999; ++i) nfc += "\u0323";
  for (int i = 0; i < 32000; ++i) {
    nfd += "\u0301";
    nfc += "\u0301";
  }
  EXPECT_EQ(to_nfd(text), nfd);
  EXPECT_EQ(to_nfc(text), nfc);
  // The sorted text must lead to the same result as the unsorted one.
  EXPECT_EQ(to_nfc(nfd), nfc);
  EXPECT_EQ(nfc_if_changed(nfc), std::nullopt);
}

}  // namespace
}  // namespace yolt::unicode
