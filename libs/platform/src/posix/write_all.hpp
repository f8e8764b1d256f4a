#pragma once

// The one loop that writes a whole buffer to a file descriptor, for every
// file writer of the POSIX side.

#include <expected>
#include <string_view>

#include "yolt/platform/error.hpp"

namespace yolt::platform::posix {

// Writes every byte, retrying interrupted writes; a write that takes no
// bytes fails with EIO. The descriptor stays open either way.
std::expected<void, SysError> write_all(int fd, std::string_view bytes);

}  // namespace yolt::platform::posix
