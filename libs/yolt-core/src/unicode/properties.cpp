/*
 * Answers questions about a code point from the packed record that tables::record gives for it:
 * the general category is a shifted and masked field, the yes/no properties are single bits. Case
 * changes take a shortcut for ASCII, then test a flag bit, and go to a mapping table only when
 * that bit is set. lower_case applies to_lower across a UTF-8 string.
 */
#include "unicode/lookup.hpp"

namespace yolt::unicode {

std::string_view data_version() { return tables::data_version; }

GeneralCategory general_category(char32_t cp) {
  return static_cast<GeneralCategory>((tables::record(cp) >> tables::gc_shift) & tables::gc_mask);
}

bool is_assigned(char32_t cp) { return general_category(cp) != GeneralCategory::cn; }
bool is_white_space(char32_t cp) { return tables::record(cp) & tables::white_space_bit; }
bool is_alphabetic(char32_t cp) { return tables::record(cp) & tables::alphabetic_bit; }
bool is_numeric(char32_t cp) { return is_number(general_category(cp)); }
bool is_uppercase(char32_t cp) { return tables::record(cp) & tables::uppercase_bit; }
bool is_lowercase(char32_t cp) { return tables::record(cp) & tables::lowercase_bit; }

Chars case_fold(char32_t cp) {
  // 'A' is 0x41 and 'a' is 0x61, so adding 0x20 folds an ASCII capital without reading the tables.
  if (cp < 0x80) return detail::single(cp >= 'A' && cp <= 'Z' ? cp + 0x20 : cp);
  if (!(tables::record(cp) & tables::folds_bit)) return detail::single(cp);
  return detail::mapped(tables::case_folds, cp);
}

Chars to_lower(char32_t cp) {
  if (cp < 0x80) return detail::single(cp >= 'A' && cp <= 'Z' ? cp + 0x20 : cp);
  if (!(tables::record(cp) & tables::lowers_bit)) return detail::single(cp);
  return detail::mapped(tables::lower_cases, cp);
}

std::string lower_case(std::string_view text) {
  std::string out;
  // Only a first guess at the size: a mapping may give several code points or a different byte
  // length, and the string then grows.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b >= 'A' && b <= 'Z' ? b + 0x20 : b));
      ++i;
      continue;
    }
    const Decoded d = decode(text, i);
    for (char32_t c : to_lower(d.cp)) append_utf8(out, c);
    // Steps by the bytes read from the input, not by those written.
    i += d.length;
  }
  return out;
}

}  // namespace yolt::unicode
