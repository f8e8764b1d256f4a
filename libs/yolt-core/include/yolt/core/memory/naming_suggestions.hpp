#pragma once

// Names proposed for the unnamed voices of one call: a known person whose
// voice print is close enough ("Known voice"), or a name the call itself
// put on the voice's label (the app's active speaker or its captions).
// Everything is in memory; nothing is read or written.

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "yolt/core/memory/people.hpp"
#include "yolt/core/record/voice.hpp"

namespace yolt {

inline constexpr std::string_view kKnownVoiceReason = "Known voice";
inline constexpr std::string_view kSpokeWhileShownReason = "Spoke while %@ showed %@ speaking";
inline constexpr std::string_view kCaptionsSaidReason = "Captions in %@ said %@";

// An English source text of the text tables and what fills its "%@" in order.
struct SuggestionReason {
  std::string text;
  std::vector<std::string> args;
  friend bool operator==(const SuggestionReason&, const SuggestionReason&) = default;
};

// Without a suggestion there is neither person nor reason.
struct VoiceSuggestion {
  std::string label;
  std::optional<std::string> suggestion;
  std::optional<std::string> person;  // the known person's id
  std::optional<SuggestionReason> why;
  friend bool operator==(const VoiceSuggestion&, const VoiceSuggestion&) = default;
};

// What the call itself says about its labels.
struct CallEvidence {
  std::map<std::string, std::string> seen_names;  // label -> name the call showed for it
  std::set<std::string> caption_labels;           // labels whose seen name came from captions
  std::string app;                                // the call app, for the reasons
};

// One result per label other than exactly "Me", in label order. A label with
// a seen name gets it; the others may get the best-scoring known person
// (each person to one voice at most, the best pairs first, ties in the order
// found) whose name was not seen in the call. Scores are cosines in 32-bit
// floats, kSameVoiceSimilarity at least.
std::vector<VoiceSuggestion> suggest_voice_names(std::span<const std::string> labels, const MeetingVoices& prints,
                                                 std::span<const Stored> known, const CallEvidence& evidence);

// The suggestion of one label from the seen names alone; its person is the
// first known person of the same lower-case name.
VoiceSuggestion evidence_suggestion(std::string_view label, std::span<const Stored> known,
                                    const CallEvidence& evidence);

// Byte ranges of a text as the UTF-16 offsets pages count in, in the given
// order (increasing and not overlapping). Offsets beyond the text are its
// end; a start before the previous end or inside a character takes the
// offset reached so far, and an end inside a character the range's start.
using TextRange = std::pair<std::size_t, std::size_t>;
std::vector<TextRange> utf16_ranges(std::string_view text, std::span<const TextRange> ranges);

}  // namespace yolt
