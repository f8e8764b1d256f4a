#pragma once
// A call's three files as rebuilt from its rows.
#include <optional>
#include <string>

#include "yolt/foundation/json.hpp"

namespace yolt::sync {

struct MeetingFiles {
  std::optional<std::string> voice_prints;  // voices.json
  std::optional<std::string> context;       // context.json
  json::Value meeting;                      // meeting.json, keys in byte order
  friend bool operator==(const MeetingFiles&, const MeetingFiles&) = default;
};

}  // namespace yolt::sync
