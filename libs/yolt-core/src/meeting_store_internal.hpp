#pragma once

// The seam of delete_meeting_folder for tests: a removal that fails part-way
// can't be staged on a real file system for every user the tests run as.

#include <expected>
#include <functional>
#include <string_view>

#include "yolt/core/meeting_store.hpp"

namespace yolt::detail {

using FolderRemover = std::function<std::expected<void, platform::SysError>(const Path& folder)>;

MeetingStoreResult<> delete_meeting_folder_with(const Path& home, std::string_view id, const FolderRemover& remove);

}  // namespace yolt::detail
