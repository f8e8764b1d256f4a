#pragma once

// Shared lookups over the generated tables.

#include <algorithm>
#include <cstring>
#include <span>
#include <string_view>

#include "unicode/ucd_tables.hpp"
#include "yolt/foundation/unicode.hpp"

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
  auto it =
      std::lower_bound(rows.begin(), rows.end(), cp, [](const tables::Mapping& m, char32_t c) { return m.cp < c; });
  if (it == rows.end() || it->cp != cp) return single(cp);
  Chars c;
  c.size = it->length;
  std::copy_n(tables::pool + it->start, it->length, c.cps.begin());
  return c;
}

// decode() with the common well-formed two- and three-byte forms inline;
// everything else, ill-formed bytes included, goes to decode().
inline Decoded decode_inline(std::string_view text, std::size_t pos) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data()) + pos;
  const std::size_t left = text.size() - pos;
  const unsigned b0 = s[0];
  if (b0 < 0x80) return {b0, 1, true};
  if (b0 >= 0xC2 && b0 < 0xE0 && left >= 2 && (s[1] & 0xC0) == 0x80) {
    return {((b0 & 0x1Fu) << 6) | (s[1] & 0x3Fu), 2, true};
  }
  // E0 and ED restrict their second byte (no overlong forms, no surrogates).
  if (b0 > 0xE0 && b0 < 0xF0 && b0 != 0xED && left >= 3 && (s[1] & 0xC0) == 0x80 && (s[2] & 0xC0) == 0x80) {
    return {((b0 & 0x0Fu) << 12) | ((s[1] & 0x3Fu) << 6) | (s[2] & 0x3Fu), 3, true};
  }
  return decode(text, pos);
}

// The end of the run of ASCII bytes that starts at i, a word at a time.
inline std::size_t ascii_run_end(std::string_view text, std::size_t i) {
  constexpr std::uint64_t high = 0x8080808080808080ull;
  while (i + 8 <= text.size()) {
    std::uint64_t w;
    std::memcpy(&w, text.data() + i, 8);
    if (w & high) return i + static_cast<std::size_t>(__builtin_ctzll(w & high) / 8);
    i += 8;
  }
  while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
  return i;
}

// Hangul syllables (Unicode chapter 3.12).
inline constexpr char32_t s_base = 0xAC00, l_base = 0x1100, v_base = 0x1161, t_base = 0x11A7;
inline constexpr char32_t l_count = 19, v_count = 21, t_count = 28, n_count = v_count * t_count,
                          s_count = l_count * n_count;

inline bool is_hangul_syllable(char32_t cp) { return cp >= s_base && cp < s_base + s_count; }

}  // namespace yolt::unicode::detail
