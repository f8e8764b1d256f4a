/*
 * Shared helpers with which a pass finds a name in call files, lists the calls and keeps its own
 * record on disk. The text tests treat a missing key, a value of another type and a non-object
 * alike as no match. Reads return an empty optional on failure, while writes hand back the system
 * error.
 */
#include "memory/pass_support.hpp"

#include <algorithm>

#include "yolt/foundation/json_write.hpp"
#include "yolt/core/record/meeting_store.hpp"
#include "yolt/core/memory/forget.hpp"
#include "yolt/core/memory/names.hpp"
#include "yolt/platform/files.hpp"

namespace yolt::passes {

// The pointer leads into the object itself, so it is valid only while that object lives unchanged.
const std::string* text_member(const json::Value& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get_ptr<const std::string*>() : nullptr;
}

// Only the stored value is normalised here. The caller must pass a name that went through
// normalize_name: "Ana" would never match, since the stored side becomes "ana".
bool normalizes_to(const json::Value* value, std::string_view normalized) {
  return value != nullptr && value->is_string() && normalize_name(value->get_ref<const std::string&>()) == normalized;
}

bool normalizes_to(const json::Value& object, std::string_view key, std::string_view normalized) {
  const std::string* text = text_member(object, key);
  return text != nullptr && normalize_name(*text) == normalized;
}

// Uses the writer itself, so the escaping can't drift from it, then cuts off the two quotation
// marks. An empty text gives an empty needle.
std::string written_form(std::string_view text) {
  std::string quoted;
  json::write_pretty_string(text, quoted);
  return quoted.substr(1, quoted.size() - 2);
}

// Without the check for empty, find would report a match at position 0 in every file.
bool contains_exactly(std::string_view haystack, std::string_view first, std::string_view second) {
  const auto holds = [&](std::string_view needle) {
    return !needle.empty() && haystack.find(needle) != std::string_view::npos;
  };
  return holds(first) || holds(second);
}

std::vector<std::string> call_folder_names(const Path& home) {
  std::vector<std::string> names;
  auto listing = platform::FolderListing::open(home / "Meetings");
  if (!listing) return names;
  while (auto name = next_entry_name(*listing)) {
    if (is_plain_call_id(*name)) names.push_back(std::move(*name));
  }
  return names;
}

// A missing file and a damaged one look the same to the caller.
std::optional<json::Value> read_json_value(const Path& path) {
  auto bytes = platform::read_whole_file(path);
  if (!bytes) return std::nullopt;
  auto value = json::parse_value(*bytes);
  if (!value) return std::nullopt;
  return std::move(*value);
}

// The memory folder may not exist yet, so it is made before the write.
std::expected<void, platform::SysError> write_pass_record(const Path& home, std::string_view file,
                                                          const json::Value& value) {
  const Path folder = home / memory_folder_name;
  if (auto made = create_folders(folder); !made) return made;
  return write_secret_file(folder / file, json::to_compact(value));
}

std::optional<json::Value> read_pass_record(const Path& home, std::string_view file) {
  return read_json_value(home / memory_folder_name / file);
}

// The result is dropped on purpose: a record that can't be removed is not reported.
void remove_pass_record(const Path& home, std::string_view file) {
  (void)platform::remove_file(home / memory_folder_name / file);
}

IndexError io_error(platform::SysError error) { return IndexError::from(std::move(error)); }

// Code 0 stands in because no system call failed here.
IndexError io_error(std::string message) { return IndexError::from(platform::SysError{0, std::move(message)}); }

// Only an error of kind file carries a system code worth keeping; the other kinds are reduced to
// their display text.
IndexError io_error(const MemoryFileError& error) {
  if (error.kind == MemoryFileError::Kind::file) return IndexError::from(platform::SysError{error.code, error.message});
  return io_error(error.display());
}

}  // namespace yolt::passes
