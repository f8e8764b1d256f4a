/*
 * Appends one compact JSON object straight to a string the caller owns. The constructor writes the
 * opening brace, the member calls go through key(), which places comma and colon, and close() has
 * to come last, since it writes the closing brace.
 */
#include "yolt/foundation/json_members.hpp"

#include "yolt/foundation/json_write.hpp"

namespace yolt::json {

Members::Members(std::string& out) : out_(out) { out_.push_back('{'); }

// Writes no value, so whoever calls it must append one before the next member. A repeated key is
// written again.
void Members::key(std::string_view key) {
  if (!first_) out_.push_back(',');
  first_ = false;
  write_compact_string(key, out_);
  out_.push_back(':');
}

void Members::text(std::string_view key, std::string_view value) {
  this->key(key);
  write_compact_string(value, out_);
}

void Members::optional_text(std::string_view key, const std::optional<std::string>& value) {
  if (value) {
    text(key, *value);
  } else {
    null(key);
  }
}

void Members::boolean(std::string_view key, bool value) {
  this->key(key);
  out_ += value ? "true" : "false";
}

void Members::number(std::string_view key, double value) {
  this->key(key);
  write_float64(value, out_);
}

void Members::optional_number(std::string_view key, std::optional<double> value) {
  if (value) {
    number(key, *value);
  } else {
    null(key);
  }
}

void Members::count(std::string_view key, std::uint64_t value) {
  this->key(key);
  write_integer(value, out_);
}

void Members::null(std::string_view key) {
  this->key(key);
  out_ += "null";
}

void Members::close() { out_.push_back('}'); }

}  // namespace yolt::json
