/*
 * Writes a take as one compact JSON object with turns, labels and context in that order.
 */
#include "yolt/core/record/take.hpp"

#include "yolt/foundation/json_write.hpp"
#include "yolt/core/record/voice.hpp"

namespace yolt {

std::string write_take(const Take& take) {
  std::string out;
  out.push_back('{');
  json::write_compact_string("turns", out);
  out.push_back(':');
  json::write_compact(take.turns, out);
  out.push_back(',');
  json::write_compact_string("labels", out);
  out.push_back(':');
  // Absent labels or context are written as null, so all three keys are present in every take.
  if (take.labels) {
    write_string_list(*take.labels, out);
  } else {
    out += "null";
  }
  out.push_back(',');
  json::write_compact_string("context", out);
  out.push_back(':');
  if (take.context) {
    json::write_compact_string(*take.context, out);
  } else {
    out += "null";
  }
  out.push_back('}');
  return out;
}

}  // namespace yolt
