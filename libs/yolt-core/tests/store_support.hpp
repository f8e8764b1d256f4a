#pragma once

// Call folders for the meeting store's tests: records written straight to
// disk (not through the store under test) and a change recorder that lists
// what it was told.

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "library_support.hpp"
#include "yolt/core/library/library_files.hpp"
#include "yolt/core/record/meeting.hpp"
#include "yolt/core/testing/calls.hpp"
#include "yolt/platform/files.hpp"

namespace yolt::testing {

inline Meeting call_record(std::string id, MeetingStatus status = MeetingStatus::ready) {
  return make_call(std::move(id), "Video Call", DateTime{2024, 6, 10, 12, 0, 0}, status);
}

// Writes `text` as <folder>/meeting.json, making the folder.
inline void put_record_text(const Path& folder, std::string_view text) {
  if (!create_folders(folder) || !platform::write_whole_file(folder / "meeting.json", text)) std::abort();
}

inline void put_record(const Path& folder, const Meeting& meeting) {
  put_record_text(folder, meeting_to_json(meeting).value());
}

inline std::string file_text(const Path& path) { return platform::read_whole_file(path).value_or("<none>"); }

}  // namespace yolt::testing
