#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace yolt::platform {

// One step of UTF-8 at a byte that is not ASCII: the length of the
// well-formed sequence there, or (not valid) the length of its maximal
// broken subpart, at least 1. No surrogates, no overlong forms.
struct Utf8Step {
  std::size_t length = 1;
  bool valid = false;
};
Utf8Step utf8_step(std::string_view bytes, std::size_t at);

bool is_valid_utf8(std::string_view bytes);

// The text with each broken sequence replaced by one U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// The UTF-16 units the text takes, each broken sequence as one U+FFFD.
std::size_t utf16_length(std::string_view bytes);
// The longest start of the text, cut between characters, whose UTF-16 form
// takes at most `units` (Windows buffers are counted in UTF-16 units).
std::string_view utf16_prefix(std::string_view bytes, std::size_t units);

}  // namespace yolt::platform
