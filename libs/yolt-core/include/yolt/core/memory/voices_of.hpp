#pragma once

// The light reading of a call's meeting.json: nothing but the `person` of
// each voice, for counting the calls that name a person. Every other key of
// the record, and of each voice, is passed over unread whatever its value.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "yolt/foundation/json.hpp"

namespace yolt {

struct VoiceOf {
  std::optional<std::string> person;  // an id in people.json
  friend bool operator==(const VoiceOf&, const VoiceOf&) = default;
};

struct Voices {
  std::optional<std::vector<VoiceOf>> voices;
  friend bool operator==(const Voices&, const Voices&) = default;
};

// The value of `voices`: null gives none, an array the voices. A voice is an
// object whose `person` (missing or null: none) is read, or an array of
// exactly that one value.
json::Result<std::optional<std::vector<VoiceOf>>> read_voice_of(json::Reader& reader);

// A whole meeting.json, object or one-value array form, with only white
// space after it.
json::Result<Voices> read_voices(std::string_view bytes);

}  // namespace yolt
