#pragma once

// Helpers that put one key and value into a JSON object under construction,
// replacing a pair with the same key. The writers of every library record
// use them; the object keeps its keys in byte order, so the order of the
// calls does not show in the file.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "yolt/foundation/json.hpp"

namespace yolt {

// A record that its own reader would refuse once written: the writer
// refuses it instead, and the store reports it as invalid data and leaves
// the file as it was.
struct InvalidData {
  std::string message;
  const std::string& display() const { return message; }
  friend bool operator==(const InvalidData&, const InvalidData&) = default;
};

void put_text(json::Value& object, std::string_view key, std::string_view text);
// null when absent; callers that leave absent values out don't call it.
void put_opt_text(json::Value& object, std::string_view key, const std::optional<std::string>& text);
void put_opt_bool(json::Value& object, std::string_view key, bool value);
// null when the value is not finite.
void put_number(json::Value& object, std::string_view key, double value);
void put_i64(json::Value& object, std::string_view key, std::int64_t value);
void put_text_list(json::Value& object, std::string_view key, const std::vector<std::string>& texts);
// The texts as a JSON array, in their order.
json::Value strings_to_value(const std::vector<std::string>& texts);
// The key `at`; null when the time is not finite.
void put_at(json::Value& object, double seconds);

}  // namespace yolt
