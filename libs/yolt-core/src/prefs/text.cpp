// The two trims of the settings changes.

#include "yolt/core/prefs.hpp"
#include "yolt/core/unicode.hpp"

namespace yolt {

std::string_view trim_white_space(std::string_view text) {
  // The span from the first to the last character that is not White_Space;
  // an ill-formed byte counts as text.
  std::size_t begin = text.size();
  std::size_t end = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const unicode::Decoded d = unicode::decode(text, pos);
    if (!d.well_formed || !unicode::is_white_space(d.cp)) {
      if (begin == text.size()) begin = pos;
      end = pos + d.length;
    }
    pos += d.length;
  }
  if (end == 0) return {};
  return text.substr(begin, end - begin);
}

std::string_view trim_space_and_tab(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

}  // namespace yolt
