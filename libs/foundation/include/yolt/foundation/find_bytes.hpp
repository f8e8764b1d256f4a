#pragma once

#include <cstring>
#include <string_view>

namespace yolt {

// Whether `needle` occurs in `haystack`, byte for byte. glibc's memmem is
// several times a find that stops at every match of the needle's first
// byte, which in a record is a quote at every few bytes.
inline bool contains_bytes(std::string_view haystack, std::string_view needle) {
#if defined(__GLIBC__)
  return ::memmem(haystack.data(), haystack.size(), needle.data(), needle.size()) != nullptr;
#else
  return haystack.find(needle) != std::string_view::npos;
#endif
}

}  // namespace yolt
