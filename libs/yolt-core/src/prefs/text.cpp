// The trim of the settings' words.

#include "yolt/core/prefs/prefs.hpp"

namespace yolt {

std::string_view trim_space_and_tab(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

}  // namespace yolt
