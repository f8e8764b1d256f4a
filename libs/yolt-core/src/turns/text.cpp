/*
 * Trims blanks from both ends of UTF-8 text and compares texts by their NFC form. The front is
 * decoded character by character while the back is matched on raw bytes, so both lists of blanks
 * must agree. The comparison tries raw bytes and an ASCII test before it normalizes.
 */
#include "yolt/core/turns/text.hpp"

#include "yolt/core/unicode.hpp"

namespace yolt {
namespace {

// Length of the trimmed character that ends text, or 0. Matches on the bytes
// so that an ill-formed tail is never taken for a blank.
std::size_t blank_suffix(std::string_view t) {
  const std::size_t n = t.size();
  if (n == 0) return 0;
  const auto at = [&](std::size_t back) { return static_cast<unsigned char>(t[n - back]); };
  const unsigned last = at(1);
  if ((last >= 0x09 && last <= 0x0D) || last == 0x20) return 1;
  // The lead byte matters: à also ends in 0xA0, but after 0xC3.
  if (n >= 2 && at(2) == 0xC2 && (last == 0x85 || last == 0xA0)) return 2;
  if (n < 3) return 0;
  const unsigned b0 = at(3), b1 = at(2);
  if (b0 == 0xE1 && b1 == 0x9A && last == 0x80) return 3;                  // U+1680
  if (b0 == 0xE2 && b1 == 0x80 && (last <= 0x8B || last == 0xA8 || last == 0xA9 || last == 0xAF)) {
    return 3;                                                              // U+2000..U+200B, U+2028, U+2029, U+202F
  }
  if (b0 == 0xE2 && b1 == 0x81 && last == 0x9F) return 3;                  // U+205F
  if (b0 == 0xE3 && b1 == 0x80 && last == 0x80) return 3;                  // U+3000
  return 0;
}

// U+200B lacks the White_Space property, so it is added here to match blank_suffix.
bool is_blank(char32_t cp) { return cp == 0x200B || unicode::is_white_space(cp); }

}  // namespace

std::string_view trim_whitespace(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    const unicode::Decoded d = unicode::decode(text, start);
    if (!d.well_formed || !is_blank(d.cp)) break;
    start += d.length;
  }
  // All-blank text is empty from here on, so the loop below stops at once.
  text.remove_prefix(start);
  while (const std::size_t n = blank_suffix(text)) text.remove_suffix(n);
  return text;
}

NormalizedText normalize_unicode(std::string_view text) {
  if (auto changed = unicode::nfc_if_changed(text)) return NormalizedText(std::move(*changed));
  return NormalizedText(text);
}

bool same_text_normalized(std::string_view a, std::string_view b) {
  if (a == b) return true;
  // Both must be ASCII: the Kelvin sign U+212A normalizes to plain K.
  if (unicode::is_ascii(a) && unicode::is_ascii(b)) return false;
  return normalize_unicode(a).view() == normalize_unicode(b).view();
}

}  // namespace yolt
