#pragma once

// The voices of a call: one `Voice` per speaker label in the call record,
// and the voice prints of voices.json beside it. Voice prints and lists of
// texts are written in the compact form that people.json and the forgotten
// names share.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "yolt/foundation/json.hpp"

namespace yolt {

struct Voice {
  std::string label;  // as in the `speaker` of its turns
  std::optional<std::string> name;
  std::optional<std::string> person;  // an id in people.json
  std::optional<std::string> suggestion;
  std::optional<std::string> why;
  std::optional<std::string> link;  // the `url` of one of the person's links
  friend bool operator==(const Voice&, const Voice&) = default;
};

// The value of `voices`: null gives none, an array the voices in order.
json::Result<std::optional<std::vector<Voice>>> parse_voices(json::Reader& reader);
json::Result<std::optional<std::vector<Voice>>> voice_from_value(const json::Value& value);
// Puts `voices` into the call record's object; absent keys are left out.
void put_voices(json::Value& object, const std::vector<Voice>& voices);

using VoicePrint = std::vector<float>;
// voices.json: speaker label -> print, in the byte order of the labels.
using MeetingVoices = std::map<std::string, VoicePrint>;

// One JSON object of prints and nothing after it; of a label given twice
// the later print stays.
json::Result<MeetingVoices> read_meeting_voices(std::string_view bytes);
// An array of numbers, each taken as the nearest 32-bit float (beyond the
// range an infinity of its sign).
json::Result<VoicePrint> read_voice_print(json::Reader& reader);
json::Result<std::vector<VoicePrint>> read_voice_prints(json::Reader& reader);
// The compact array of the print's 32-bit float texts. A value that is not
// finite is written as the nearest finite float (NaN as 0): null would make
// the print unreadable.
void write_voice_print(const VoicePrint& print, std::string& out);

void write_string_list(const std::vector<std::string>& texts, std::string& out);

}  // namespace yolt
