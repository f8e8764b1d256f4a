#include "yolt/foundation/date_json.hpp"

#include "yolt/foundation/json/date_read.hpp"
#include "yolt/foundation/json_write.hpp"

namespace yolt {

json::Result<DateTime> read_datetime(json::Reader& reader) { return detail::read_datetime(reader); }

json::Result<std::optional<DateTime>> read_opt_datetime(json::Reader& reader) {
  return detail::read_opt_datetime(reader);
}

json::Result<DateTime> datetime_from_value(const json::Value& value) {
  auto reader = json::value_reader(value);
  return read_datetime(*reader);
}

json::Result<std::optional<DateTime>> opt_datetime_from_value(const json::Value& value) {
  auto reader = json::value_reader(value);
  return read_opt_datetime(*reader);
}

json::Result<double> read_date_f64(json::Reader& reader) {
  auto date = read_datetime(reader);
  if (!date) return std::unexpected(date.error());
  return datetime_to_timestamp(*date);
}

json::Result<std::optional<double>> date_from_content(json::Reader& reader) {
  auto kind = reader.peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind == json::Kind::null) {
    if (auto r = reader.read_null(); !r) return std::unexpected(r.error());
    return std::optional<double>();
  }
  auto text = json::read_string(reader);
  if (!text) return std::unexpected(text.error());
  auto date = parse_date(*text);
  if (!date) return std::optional<double>();
  return std::optional<double>(datetime_to_timestamp(*date));
}

json::Result<std::optional<double>> date_from_value(const json::Value& value) {
  auto reader = json::value_reader(value);
  return date_from_content(*reader);
}

json::Value datetime_to_value(const DateTime& date) { return date_text(date); }

json::Value date_to_value(double seconds) { return timestamp_text(seconds); }

void write_date_text(double seconds, std::string& out) { json::write_compact_string(timestamp_text(seconds), out); }

}  // namespace yolt
