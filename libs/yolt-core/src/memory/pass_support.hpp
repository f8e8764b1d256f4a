#pragma once

// What the passes over every call share: reading a call file as a value,
// writing it back only when it changed, the raw-byte needles and the errors.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "yolt/foundation/json.hpp"
#include "yolt/core/library/library_files.hpp"
#include "yolt/core/memory/file_error.hpp"
#include "yolt/core/memory/index.hpp"

namespace yolt::passes {

inline constexpr std::string_view kMeetingFile = "meeting.json";
inline constexpr std::string_view kContextFile = "context.json";
inline constexpr std::string_view kVoicesFile = "voices.json";

// The member's value when it is a text.
const std::string* text_member(const json::Value& object, std::string_view key);
// True when the value is a text whose normalised form is `normalized`.
bool normalizes_to(const json::Value* value, std::string_view normalized);
bool normalizes_to(const json::Value& object, std::string_view key, std::string_view normalized);

// The text as the pretty writer puts it between its quotation marks ("/" as
// "\/", quotation marks, backslashes and control characters escaped), so
// that a raw-byte search finds what the writer wrote.
std::string written_form(std::string_view text);
// Whether `haystack` holds `first` or `second` byte for byte. An empty
// needle finds nothing.
bool contains_exactly(std::string_view haystack, std::string_view first, std::string_view second);

// The names of the Meetings folder that are plain call ids, in the order
// the listing gives (none when it can't be listed).
std::vector<std::string> call_folder_names(const Path& home);

// A file's value; none when it can't be read or parsed.
std::optional<json::Value> read_json_value(const Path& path);

// A pass's own record in the memory folder of what it needs to finish after
// a failure (.forgetting, .renaming): owner-only, since it may hold a name
// in clear, and told to no change recorder, since it is no library record.
std::expected<void, platform::SysError> write_pass_record(const Path& home, std::string_view file,
                                                          const json::Value& value);
std::optional<json::Value> read_pass_record(const Path& home, std::string_view file);
void remove_pass_record(const Path& home, std::string_view file);

IndexError io_error(platform::SysError error);
IndexError io_error(std::string message);
IndexError io_error(const MemoryFileError& error);

}  // namespace yolt::passes
