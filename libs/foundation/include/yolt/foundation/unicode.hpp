#pragma once

// The Unicode layer: character properties, canonical normalisation, case
// mappings and grapheme clusters, all from tables generated from one pinned
// version of the Unicode Character Database (tools/unicode/generate.py).
// Normalised names are stored and compared across devices, so no part of the
// core may take character data from anywhere else.
//
// Texts are UTF-8. An ill-formed sequence reads as U+FFFD, one replacement per
// maximal subpart (the Unicode standard's recommended practice), so every
// text that comes out of this layer is well formed.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace yolt::unicode {

// The version of the character data, "17.0.0".
std::string_view data_version();

// --- UTF-8

struct Decoded {
  char32_t cp = 0;
  std::uint8_t length = 0;  // bytes taken, 1..4
  bool well_formed = true;  // false: cp is U+FFFD standing for `length` bad bytes
};

// The character starting at byte `pos`, which must be < text.size().
Decoded decode(std::string_view text, std::size_t pos);

// Appends the UTF-8 form of a scalar value (anything else as U+FFFD).
void append_utf8(std::string& out, char32_t cp);

// True when every byte is below 0x80; reads whole words, 64 bytes a step.
bool is_ascii(std::string_view text);

// --- Character properties

enum class GeneralCategory : std::uint8_t {
  lu,
  ll,
  lt,
  lm,
  lo,  // letters
  mn,
  mc,
  me,  // marks
  nd,
  nl,
  no,  // numbers
  pc,
  pd,
  ps,
  pe,
  pi,
  pf,
  po,  // punctuation
  sm,
  sc,
  sk,
  so,  // symbols
  zs,
  zl,
  zp,  // separators
  cc,
  cf,
  cs,
  co,
  cn,  // other (cn: unassigned)
};

GeneralCategory general_category(char32_t cp);
inline bool is_letter(GeneralCategory gc) { return gc <= GeneralCategory::lo; }
inline bool is_mark(GeneralCategory gc) { return gc >= GeneralCategory::mn && gc <= GeneralCategory::me; }
inline bool is_number(GeneralCategory gc) { return gc >= GeneralCategory::nd && gc <= GeneralCategory::no; }

bool is_assigned(char32_t cp);     // general category other than Cn
bool is_white_space(char32_t cp);  // White_Space
bool is_alphabetic(char32_t cp);   // Alphabetic
bool is_numeric(char32_t cp);      // general category Nd, Nl or No
bool is_uppercase(char32_t cp);    // Uppercase
bool is_lowercase(char32_t cp);    // Lowercase

// --- Short code-point sequences (mappings give at most four)

struct Chars {
  std::array<char32_t, 4> cps{};
  std::uint8_t size = 0;

  const char32_t* begin() const { return cps.data(); }
  const char32_t* end() const { return cps.data() + size; }
  friend bool operator==(const Chars& a, const Chars& b) {
    return a.size == b.size && std::equal(a.begin(), a.end(), b.begin());
  }
};

// --- Normalisation (UAX #15, canonical forms only)

std::uint8_t canonical_combining_class(char32_t cp);

enum class QuickCheck : std::uint8_t { yes, maybe, no };

// NFC_Quick_Check of one character.
QuickCheck nfc_quick_check(char32_t cp);

// The quick check over a text (ASCII runs a word at a time): no when a character's combining class is below
// the previous non-zero one or its value is No (an ill-formed sequence also
// gives no), maybe when a character's value is Maybe, else yes.
QuickCheck nfc_quick_check(std::string_view text);

// The full canonical decomposition of one character, the character itself
// when it has none; a Hangul syllable gives its two or three jamo.
Chars canonical_decomposition(char32_t cp);

// The primary composite of two characters (Hangul included), if any.
std::optional<char32_t> compose_pair(char32_t first, char32_t second);

std::string to_nfd(std::string_view text);
std::string to_nfc(std::string_view text);

// The NFC form of a text that is not in NFC, else none. Costs no allocation
// when the text is already normal: a Maybe from the quick check is settled by
// composing only the affected stretch in a buffer on the stack.
std::optional<std::string> nfc_if_changed(std::string_view text);

// --- Case

// Full case folding (CaseFolding.txt statuses C and F): the character itself
// when it has none.
Chars case_fold(char32_t cp);

// The full lower-case mapping (SpecialCasing.txt without its context and
// language conditions, else UnicodeData.txt): the character itself when none.
Chars to_lower(char32_t cp);

// Every character of the text through case_fold, and through to_lower; ASCII
// runs go a word at a time.
std::string fold_case(std::string_view text);
std::string lower_case(std::string_view text);

// --- Extended grapheme clusters (UAX #29)

// The end of the cluster that starts at byte `pos` (text.size() at the end).
std::size_t next_grapheme_break(std::string_view text, std::size_t pos);

std::vector<std::string_view> grapheme_clusters(std::string_view text);

}  // namespace yolt::unicode
