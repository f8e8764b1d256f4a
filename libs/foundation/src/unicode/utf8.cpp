/*
 * Converts between UTF-8 bytes and code points, one character at a time, and tests whether a text
 * is pure ASCII. Decoding reports malformed input as U+FFFD with a length of at least one byte, so
 * a loop that advances by the length makes progress on bad text too. Encoding appends to a string
 * the caller owns.
 */
#include <cassert>
#include <cstring>

#include "yolt/foundation/unicode.hpp"

namespace yolt::unicode {

Decoded decode(std::string_view text, std::size_t pos) {
  assert(pos < text.size());
  const auto* s = reinterpret_cast<const unsigned char*>(text.data()) + pos;
  const std::size_t left = text.size() - pos;
  const unsigned b0 = s[0];
  if (b0 < 0x80) return {b0, 1, true};
  constexpr Decoded bad1{0xFFFD, 1, false};
  unsigned need;
  unsigned lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  char32_t cp;
  // 0x80 to 0xBF are continuation bytes and cannot start a character; 0xC0 and 0xC1 could only
  // start overlong forms of ASCII.
  if (b0 < 0xC2) return bad1;
  if (b0 < 0xE0) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 < 0xF0) {
    need = 2;
    cp = b0 & 0x0F;
    // A smaller second byte would encode a value below 0x800, which has a two-byte form.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 < 0xF5) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;  // nothing past U+10FFFF
  } else {
    return bad1;
  }
  for (unsigned k = 1; k <= need; ++k) {
    // The length covers only the bytes accepted so far, so decoding resumes at the offending byte:
    // E2 82 41 gives length 2 and the 'A' is kept.
    if (k >= left) return {0xFFFD, static_cast<std::uint8_t>(k), false};
    const unsigned b = s[k];
    if (b < lo || b > hi) return {0xFFFD, static_cast<std::uint8_t>(k), false};
    cp = (cp << 6) | (b & 0x3F);
    // The narrowed range applies to the second byte alone.
    lo = 0x80;
    hi = 0xBF;
  }
  return {cp, static_cast<std::uint8_t>(need + 1), true};
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
    return;
  }
  // Surrogates and values past U+10FFFF have no UTF-8 form, so the replacement character is
  // written for them.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  char buf[4];
  std::size_t n;
  if (cp < 0x800) {
    buf[0] = static_cast<char>(0xC0 | (cp >> 6));
    buf[1] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 2;
  } else if (cp < 0x10000) {
    buf[0] = static_cast<char>(0xE0 | (cp >> 12));
    buf[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    buf[2] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 3;
  } else {
    buf[0] = static_cast<char>(0xF0 | (cp >> 18));
    buf[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    buf[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    buf[3] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 4;
  }
  out.append(buf, n);
}

bool is_ascii(std::string_view text) {
  constexpr std::uint64_t high = 0x8080808080808080ull;
  const char* p = text.data();
  std::size_t n = text.size();
  // 64-byte blocks: the OR of eight words, one test per block.
  while (n >= 64) {
    std::uint64_t w[8];
    std::memcpy(w, p, 64);
    if (((w[0] | w[1] | w[2] | w[3]) | (w[4] | w[5] | w[6] | w[7])) & high) return false;
    p += 64;
    n -= 64;
  }
  while (n >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    if (w & high) return false;
    p += 8;
    n -= 8;
  }
  for (; n > 0; --n, ++p) {
    if (static_cast<unsigned char>(*p) >= 0x80) return false;
  }
  return true;
}

}  // namespace yolt::unicode
