#pragma once

// Dates inside JSON documents: the readers for each way a date reaches us
// (the byte reader of a file or a value in memory) and the writers.

#include <optional>
#include <string>

#include "yolt/foundation/date.hpp"
#include "yolt/foundation/json.hpp"

namespace yolt {

// A date text; null or another kind is the reader's own error, a refused
// text "not a date: <text>".
json::Result<DateTime> read_datetime(json::Reader& reader);
// As read_datetime, with null as none.
json::Result<std::optional<DateTime>> read_opt_datetime(json::Reader& reader);
json::Result<DateTime> datetime_from_value(const json::Value& value);
json::Result<std::optional<DateTime>> opt_datetime_from_value(const json::Value& value);

// A date text as a Timestamp (seconds since 1970).
json::Result<double> read_date_f64(json::Reader& reader);
// Null and a refused text give none; another kind is an error.
json::Result<std::optional<double>> date_from_content(json::Reader& reader);
json::Result<std::optional<double>> date_from_value(const json::Value& value);

json::Value datetime_to_value(const DateTime& date);
json::Value date_to_value(double seconds);
// The date text of `seconds` as a compact JSON string.
void write_date_text(double seconds, std::string& out);

}  // namespace yolt
