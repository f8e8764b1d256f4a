#pragma once

// Reads a meeting.json text on both paths: from its bytes, and (when the
// text parses) from the value in memory.

#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <string_view>

#include "yolt/core/record/meeting.hpp"

namespace yolt::testing {

// A message without the " at line L column C" of the byte path.
inline std::string without_place(const std::string& message) {
  static const std::regex place(" at line [0-9]+ column [0-9]+$");
  return std::regex_replace(message, place, "");
}

struct BothPaths {
  std::string bytes;  // "ok", or the message without its place
  std::string value;  // "ok", the message, or "unparsed"
  bool bytes_had_place = true;
  std::optional<Meeting> from_bytes;
  std::optional<Meeting> from_value;
};

inline BothPaths read_both(std::string_view text) {
  BothPaths out;
  auto b = parse_meeting(text);
  if (b) {
    out.bytes = "ok";
    out.from_bytes = std::move(*b);
  } else {
    out.bytes = without_place(b.error().message);
    out.bytes_had_place = out.bytes != b.error().message;
  }
  auto parsed = json::parse_value(text);
  if (!parsed) {
    out.value = "unparsed";
    return out;
  }
  auto v = meeting_from_value(*parsed);
  if (v) {
    out.value = "ok";
    out.from_value = std::move(*v);
  } else {
    out.value = v.error().message;
  }
  return out;
}

// A meeting object with the four required keys and `members` after them.
inline std::string meeting_with(std::string_view members) {
  std::string text = R"({"app":"a","id":"i","startedAt":"2024-05-01T09:30:00Z","status":"ready")";
  if (!members.empty()) {
    text += ",";
    text += members;
  }
  text += "}";
  return text;
}

}  // namespace yolt::testing
