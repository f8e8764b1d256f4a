#pragma once
// Rewriting the library's files from the rows, which are its truth: people,
// forgotten names (with a memory reset when the rows carry a new one), the
// devices file, the calls and the memory part of settings.json. A file is
// written only when its content would change, and its mark is saved after,
// so that its next recording sees only later changes. Runs on the
// recorder's thread with the thread marked, so its writes record nothing.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "yolt/foundation/clock.hpp"
#include "yolt/foundation/json.hpp"
#include "yolt/core/memory/forget.hpp"
#include "yolt/core/sync/recorder_state.hpp"

namespace yolt::sync {

// The ids of the calls whose files were written or removed, ascending.
// While the people fingerprint is the stored one only the touched calls are
// rebuilt, else every call with rows; touched is emptied either way. Only
// plain call ids ever make a path, and a deleted call removes nothing but
// its own folder under Meetings.
StoreResult<std::vector<std::string>> apply_rows_to_library(RecorderState& state, const Clock& clock);

// The file parsed whole; none when it is missing, unreadable or not JSON.
std::optional<json::Value> read_json_file(const platform::Path& path);
std::optional<Forgotten> parse_forgotten(std::string_view bytes);
// A file-system failure as the store's error: damaged, "io: <text>".
StoreError io_store_error(std::string_view text);

// 1 to 64 ASCII letters, digits and "-", not starting with "-".
bool is_call_folder_name(std::string_view id);

}  // namespace yolt::sync
