#pragma once

// The normalised name: the one form in which people's names are matched,
// merged and forgotten. Forgotten names are stored as digests of it and
// compared on other devices, so the form is fixed to the character: canonical
// decomposition with the marks of U+0300..U+036F dropped, full case folding
// of Unicode 17 (Cherokee to its small letters), marks dropped again, words
// joined by one space. It depends on nothing but the input.

#include <string>
#include <string_view>

namespace yolt {

// Callers compare results byte for byte.
std::string normalize_name(std::string_view name);

// Appends cp to out with the marks of U+0300..U+036F taken out of its
// canonical decomposition; a character whose decomposition holds no such mark
// is appended as it is, undecomposed.
void push_without_marks(char32_t cp, std::string& out);

}  // namespace yolt
