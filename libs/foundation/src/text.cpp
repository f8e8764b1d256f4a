#include "yolt/foundation/text.hpp"

#include "yolt/foundation/unicode.hpp"

namespace yolt {
namespace {

bool is_white_space_or_zwsp(char32_t cp) { return cp == 0x200B || unicode::is_white_space(cp); }

// The length of the character that ends `t` when it is well formed and a
// blank, else 0, so that an ill-formed tail is never taken for a blank.
template <class Blank>
std::size_t blank_suffix(std::string_view t, Blank is_blank) {
  // A character takes at most four bytes and starts at a byte that does not
  // continue one.
  std::size_t start = t.size();
  for (int k = 0; k < 4 && start > 0; ++k) {
    if ((static_cast<unsigned char>(t[--start]) & 0xC0) != 0x80) break;
  }
  if (start == t.size()) return 0;
  const unicode::Decoded d = unicode::decode(t, start);
  if (!d.well_formed || start + d.length != t.size() || !is_blank(d.cp)) return 0;
  return d.length;
}

template <class Blank>
std::string_view trim_blanks(std::string_view text, Blank is_blank) {
  std::size_t start = 0;
  while (start < text.size()) {
    const unicode::Decoded d = unicode::decode(text, start);
    if (!d.well_formed || !is_blank(d.cp)) break;
    start += d.length;
  }
  text.remove_prefix(start);
  while (const std::size_t n = blank_suffix(text, is_blank)) text.remove_suffix(n);
  return text;
}

}  // namespace

std::string_view trim_whitespace(std::string_view text) { return trim_blanks(text, is_white_space_or_zwsp); }

std::string_view trim_white_space_keeping_zwsp(std::string_view text) {
  return trim_blanks(text, unicode::is_white_space);
}

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string to_ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool equal_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

NormalizedText normalize_unicode(std::string_view text) {
  if (auto changed = unicode::nfc_if_changed(text)) return NormalizedText(std::move(*changed));
  return NormalizedText(text);
}

bool same_text_normalized(std::string_view a, std::string_view b) {
  if (a == b) return true;
  if (unicode::is_ascii(a) && unicode::is_ascii(b)) return false;
  return normalize_unicode(a).view() == normalize_unicode(b).view();
}

}  // namespace yolt
