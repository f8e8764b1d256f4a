#pragma once

// Small text rules shared by the notes parser, the Markdown form and the
// learned words.

#include <string>
#include <string_view>

#include "yolt/foundation/text.hpp"
#include "yolt/foundation/unicode.hpp"

namespace yolt::notes::detail {

// Unicode White_Space removed at both ends (U+200B stays: it is no blank
// here). A view of the input.
inline std::string_view trim_space(std::string_view text) { return trim_white_space_keeping_zwsp(text); }

// The text without the well-formed characters at both ends for which
// `strip` holds. A view of the input.
template <class Strip>
std::string_view strip_ends(std::string_view text, Strip strip) {
  while (!text.empty()) {
    const unicode::Decoded d = unicode::decode(text, 0);
    if (!d.well_formed || !strip(d.cp)) break;
    text.remove_prefix(d.length);
  }
  while (!text.empty()) {
    // The last character starts at a lead byte at most three bytes back.
    std::size_t lead = text.size() - 1;
    while (lead > 0 && text.size() - lead < 4 && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) --lead;
    const unicode::Decoded d = unicode::decode(text, lead);
    if (!d.well_formed || lead + d.length != text.size() || !strip(d.cp)) break;
    text.remove_suffix(d.length);
  }
  return text;
}

// Two actions are the same when their owners have the same bytes and their
// trimmed tasks are equal in ASCII case: equal keys.
std::string action_key(std::string_view owner, std::string_view task);

inline bool is_ascii_digit(char32_t cp) { return cp >= '0' && cp <= '9'; }

// Unicode alphabetic or numeric.
inline bool is_alphanumeric(char32_t cp) {
  if (cp < 0x80) return is_ascii_digit(cp) || ((cp | 0x20) >= 'a' && (cp | 0x20) <= 'z');
  return unicode::is_alphabetic(cp) || unicode::is_numeric(cp);
}

}  // namespace yolt::notes::detail
