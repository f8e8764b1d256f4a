/*
 * Fills JSON objects field by field from plain C++ values. The put functions write through one
 * helper that finds the key's place in the object, so a key that already has a value gets the new
 * one. Absent text and non-finite numbers become null, which keeps the key present.
 */
#include "yolt/foundation/value_tree.hpp"

#include <cmath>

namespace yolt {
namespace {

json::Value& slot(json::Value& object, std::string_view key) { return object[std::string(key)]; }

}  // namespace

void put_text(json::Value& object, std::string_view key, std::string_view text) {
  slot(object, key) = std::string(text);
}

void put_opt_text(json::Value& object, std::string_view key, const std::optional<std::string>& text) {
  if (text) {
    slot(object, key) = *text;
  } else {
    slot(object, key) = nullptr;
  }
}

void put_opt_bool(json::Value& object, std::string_view key, bool value) { slot(object, key) = value; }

void put_number(json::Value& object, std::string_view key, double value) {
  // JSON has no notation for NaN or the infinities, so they are stored as null.
  if (std::isfinite(value)) {
    slot(object, key) = value;
  } else {
    slot(object, key) = nullptr;
  }
}

void put_i64(json::Value& object, std::string_view key, std::int64_t value) { slot(object, key) = value; }

json::Value strings_to_value(const std::vector<std::string>& texts) {
  json::Value list = json::Value::array();
  for (const std::string& text : texts) list.push_back(text);
  return list;
}

void put_text_list(json::Value& object, std::string_view key, const std::vector<std::string>& texts) {
  slot(object, key) = strings_to_value(texts);
}

// Goes through put_number, so a non-finite time becomes null under "at".
void put_at(json::Value& object, double seconds) { put_number(object, "at", seconds); }

}  // namespace yolt
