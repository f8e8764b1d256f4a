#pragma once

// Small glue for the record readers: store what a single-value reader gave.

#include <string>
#include <utility>
#include <vector>

#include "yolt/core/json.hpp"

namespace yolt::detail {

template <class T, class U>
json::Result<void> into(T& field, json::Result<U> read) {
  if (!read) return std::unexpected(std::move(read.error()));
  field = std::move(*read);
  return {};
}

// A list of texts: an array of strings, nothing else.
inline json::Result<std::vector<std::string>> read_text_list(json::Reader& reader) {
  std::vector<std::string> texts;
  auto r = json::read_array(reader, [&](json::Reader& in) -> json::Result<void> {
    auto text = json::read_string(in);
    if (!text) return std::unexpected(std::move(text.error()));
    texts.push_back(std::move(*text));
    return {};
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return texts;
}

}  // namespace yolt::detail
