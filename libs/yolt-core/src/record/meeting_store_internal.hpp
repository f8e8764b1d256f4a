#pragma once

// Seams of the meeting store for its tests: the parts of a call id, a new
// record with a given random value, and delete_meeting_folder with another
// remover (a removal that fails part-way can't be staged on a real file
// system for every user the tests run as).

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "yolt/core/record/meeting_store.hpp"

namespace yolt {

// A call start as whole milliseconds since 1970, rounded down (-500 for
// half a second before 1970).
std::int64_t call_start_millis(platform::Instant start);
// "<millis>-<8 lower-case hex digits of random>": 1718020800123-0000ab12.
std::string call_id_text(std::int64_t start_millis, std::uint32_t random);

// new_meeting with the given random value.
Meeting new_meeting(std::string app, platform::Instant start, std::uint32_t random);

}  // namespace yolt

namespace yolt::detail {

using FolderRemover = std::function<std::expected<void, platform::SysError>(const Path& folder)>;

MeetingStoreResult<> delete_meeting_folder_with(const Path& home, std::string_view id, const FolderRemover& remove);

}  // namespace yolt::detail
