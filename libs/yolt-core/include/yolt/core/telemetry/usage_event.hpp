#pragma once

// Coarse usage counts: what a caller asks to count (`UsageEvent`) and the
// checked row that is queued for it. Every value of a row is a fixed word
// or a bucket, never free text or an exact number.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "yolt/foundation/json.hpp"
#include "yolt/core/telemetry/identity.hpp"

namespace yolt::telemetry {

struct AppOpened {};
struct RecordingSaved {
  std::string source;  // "microphone", "call" or "import"
  double length = 0;   // seconds
};
struct NotesWritten {
  double call_length = 0;   // seconds
  double writing_time = 0;  // seconds
};
struct NotesFailed {
  std::string code;
};
struct ModelsReady {
  double took = 0;  // seconds
};
struct NoteShared {
  std::string way;  // "copy", "share" or "send"
};

// The six kinds, in their fixed order.
using UsageEvent = std::variant<AppOpened, RecordingSaved, NotesWritten, NotesFailed, ModelsReady, NoteShared>;

// "app_opened", "recording_saved", ...
std::string_view usage_event_name(const UsageEvent& event);

enum class FailureCode {
  no_microphone,
  microphone_off,
  recording,
  disk,
  voice_models,
  transcription,
  notes_model,
  too_long,
};
inline constexpr std::array<std::string_view, 8> failure_code_names = {
    "no-microphone", "microphone-off", "recording", "disk", "voice-models", "transcription", "notes-model", "too-long"};
std::string_view failure_code_name(FailureCode code);
// Exactly one of the eight names; nothing trimmed, no case folding.
std::optional<FailureCode> parse_failure_code(std::string_view text);

// Buckets of a duration in seconds; NaN, infinities and values not above 0
// count as 0.
std::string_view minutes_bucket(double seconds);
std::string_view seconds_bucket(double seconds);

// Three "."-separated groups of 1 to 4 ASCII digits after trimming white
// space; the trimmed text.
std::optional<std::string> three_part_version(std::string_view text);
// One or more groups of 1 to 5 digits after trimming; "major.minor" without
// leading zeros (minor 0 when there is one group).
std::optional<std::string> os_version_short(std::string_view text);
// "windows"/"linux" → "pc", "macos" → "mac", "ios" → "ipad" or "iphone".
std::optional<std::string> device_kind(std::string_view platform, std::string_view device);

// A key and what its value may be: one of `allowed`, or (when `pattern` is
// set) a text the named pattern accepts.
enum class FieldPattern { none, day, reference, version, os };
struct FieldRule {
  std::string_view key;
  std::vector<std::string_view> allowed;
  FieldPattern pattern = FieldPattern::none;
};
std::vector<FieldRule> common_field_rules();
std::optional<std::vector<FieldRule>> event_field_rules(std::string_view event);
bool check_usage_event(const json::Value& row);

// The row for `event`, or none when the snapshot or the event does not pass.
std::optional<json::Value> build_usage_event(const UsageEvent& event, const DiagnosticsSnapshot& snapshot,
                                             std::string_view day, std::string_view reference);

}  // namespace yolt::telemetry
