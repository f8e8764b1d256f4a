#pragma once

// A take: one state of a call's transcript with what goes with it. The sync
// side stores the bytes of write_take as a blob named by their SHA-256
// digest, so every byte is fixed: the same take gives the same bytes.

#include <optional>
#include <string>
#include <vector>

#include "yolt/foundation/json.hpp"

namespace yolt {

struct Take {
  json::Value turns;                               // `turns` of meeting.json as read; null when missing
  std::optional<std::vector<std::string>> labels;  // the voices' labels, in order
  std::optional<std::string> context;              // the text of context.json
  friend bool operator==(const Take&, const Take&) = default;
};

// {"turns":…,"labels":…,"context":…} in the compact form, in that key
// order, absent parts as null, no line break at the end.
std::string write_take(const Take& take);

}  // namespace yolt
