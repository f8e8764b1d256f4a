#include "notes/support.hpp"

#include "yolt/core/unicode.hpp"

namespace yolt::notes::detail {

std::string_view trim_space(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    const unicode::Decoded d = unicode::decode(text, start);
    if (!d.well_formed || !unicode::is_white_space(d.cp)) break;
    start += d.length;
  }
  return trim_space_end(text.substr(start));
}

std::string_view trim_space_end(std::string_view text) {
  // Step back to the start of the last character: a lead byte, at most
  // three continuation bytes before the end.
  while (!text.empty()) {
    std::size_t lead = text.size() - 1;
    while (lead > 0 && text.size() - lead < 4 && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) --lead;
    const unicode::Decoded d = unicode::decode(text, lead);
    if (!d.well_formed || lead + d.length != text.size() || !unicode::is_white_space(d.cp)) break;
    text.remove_suffix(d.length);
  }
  return text;
}

std::string action_key(std::string_view owner, std::string_view task) {
  std::string key = std::to_string(owner.size());
  key += ':';
  key += owner;
  key += ascii_lower(trim_space(task));
  return key;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
  return out;
}

}  // namespace yolt::notes::detail
