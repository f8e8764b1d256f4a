#pragma once
// Facts of the library as a whole and their `library` rows: the memory
// settings, the user's name (the `me` person's name), the dictionary and
// the forgotten names, in both directions.
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "yolt/foundation/clock.hpp"
#include "yolt/core/memory/forget.hpp"
#include "yolt/core/sync/people_directory.hpp"
#include "yolt/platform/error.hpp"
#include "yolt/platform/files.hpp"

namespace yolt::sync {

struct MemorySettings {
  std::optional<double> memory_paused_until;
  std::string your_name;
  std::vector<std::string> words;
  std::optional<bool> memory;
  friend bool operator==(const MemorySettings&, const MemorySettings&) = default;
};

MemorySettings settings_for_sync(const platform::Path& home);
StoreResult<MemorySettings> memory_settings_from_rows(SyncStore& store, const PeopleDirectory& directory);
// `fresh_id` becomes the user's person when the library has none yet.
std::vector<RowEdit> memory_settings_edits(const MemorySettings& now_set, const MemorySettings& old,
                                           const PeopleDirectory& directory, std::string_view fresh_id, double now);

// Why the synced settings were not written back.
struct MemorySettingsError {
  enum class Kind { unreadable, save };
  Kind kind = Kind::save;
  std::string detail;
  // "settings.json does not read: {}" or the write's own message.
  std::string display() const;
};
// Puts the synced values into settings.json; false when they were there
// already (nothing written). A settings.json that is there but does not read
// is left alone: writing it would put defaults over the user's other
// preferences.
std::expected<bool, MemorySettingsError> write_memory_settings(const platform::Path& home, const MemorySettings& synced,
                                                               const Clock& clock);

// None for `file` means forgotten.json went: recorded as a memory reset.
std::vector<RowEdit> forgotten_edits(const std::optional<Forgotten>& file, const PeopleDirectory& directory,
                                     double now);
Forgotten forgotten_from_rows(const PeopleDirectory& directory, std::string_view salt);
std::optional<json::Value> field_value_by_name(std::span<const SyncRow> rows, std::string_view field);

}  // namespace yolt::sync
