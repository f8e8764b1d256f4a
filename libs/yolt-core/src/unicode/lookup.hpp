/*
 * Unpacks fields of a character's packed record by shift and mask, finds mappings by binary
 * search, and holds the constants that let Hangul syllables be split and joined by arithmetic.
 */
#pragma once

// Shared lookups over the generated tables.

#include <algorithm>
#include <span>

#include "unicode/ucd_tables.hpp"
#include "yolt/core/unicode.hpp"

namespace yolt::unicode::detail {

inline std::uint8_t ccc_of(std::uint32_t record) {
  return static_cast<std::uint8_t>((record >> tables::ccc_shift) & tables::ccc_mask);
}

inline QuickCheck qc_of(std::uint32_t record) {
  return static_cast<QuickCheck>((record >> tables::qc_shift) & tables::qc_mask);
}

inline Chars single(char32_t cp) {
  Chars c;
  c.cps[0] = cp;
  c.size = 1;
  return c;
}

// The mapping of cp in rows sorted by code point, or cp itself.
inline Chars mapped(std::span<const tables::Mapping> rows, char32_t cp) {
  // The search may stop at a later character's row or at the end, hence the test after it.
  auto it = std::lower_bound(rows.begin(), rows.end(), cp,
                             [](const tables::Mapping& m, char32_t c) { return m.cp < c; });
  if (it == rows.end() || it->cp != cp) return single(cp);
  Chars c;
  c.size = it->length;
  std::copy_n(tables::pool + it->start, it->length, c.cps.begin());
  return c;
}

// Hangul syllables (Unicode chapter 3.12).
inline constexpr char32_t s_base = 0xAC00, l_base = 0x1100, v_base = 0x1161, t_base = 0x11A7;
// t_count includes the case of no trailing consonant, which is offset 0 from t_base. s_count is 19
// * 588 = 11172, so the last syllable is U+D7A3.
inline constexpr char32_t l_count = 19, v_count = 21, t_count = 28, n_count = v_count * t_count,
                          s_count = l_count * n_count;

inline bool is_hangul_syllable(char32_t cp) { return cp >= s_base && cp < s_base + s_count; }

}  // namespace yolt::unicode::detail
