#pragma once

// The date readers written once over the reader type (typed_read.hpp), for
// the record readers that scan bytes and for date_json's readers of values.

#include <optional>
#include <string>
#include <utility>

#include "yolt/foundation/date.hpp"
#include "yolt/foundation/json/typed_read.hpp"

namespace yolt::detail {

// A date text; null or another kind is the reader's own error, a refused
// text "not a date: <text>". The text is not copied.
template <class R>
json::Result<DateTime> read_datetime(R& reader) {
  auto text = json::typed::read_string_view(reader);
  if (!text) return std::unexpected(std::move(text.error()));
  auto date = parse_date(*text);
  if (!date) return std::unexpected(reader.error("not a date: " + std::string(*text)));
  return *date;
}

template <class R>
json::Result<std::optional<DateTime>> read_opt_datetime(R& reader) {
  return json::typed::read_optional(reader, [](R& in) { return read_datetime(in); });
}

}  // namespace yolt::detail
