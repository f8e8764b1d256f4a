#pragma once

// A library file that is there but can't be read as its record would
// otherwise be lost to the defaults plus one change. Before such a file is
// replaced, its bytes are kept beside it under a name of their own and that
// is logged, so the user can still get back what was in it.

#include <cstdint>
#include <expected>
#include <string_view>

#include "yolt/foundation/clock.hpp"
#include "yolt/core/library/library_files.hpp"
#include "yolt/platform/system.hpp"

namespace yolt::detail {

// Whole nanoseconds since 1970 of a wall-clock reading (0 before 1970), the
// stamp of kept and temporary file names.
std::uint64_t nanoseconds_since_1970(platform::Instant wall_clock);

// Whether a file's bytes read as its record.
using ReadsAsRecord = bool (*)(std::string_view bytes);

// `relative` is the file's path under `home` ("settings.json",
// "agents/grants.json"). When it exists, is no folder and either can't be
// read or its bytes fail `reads`, it is kept as "<relative>.unreadable-<ns>"
// (nanoseconds of the wall clock) and `event` is written to the log in
// `home` with `file` set to that path. Bytes that can be read are copied,
// flushed, so that the file never goes missing for the engine; a file that
// can't be read is moved aside as it is. A failure to keep it is returned
// and the caller must then leave the file alone.
std::expected<void, platform::SysError> keep_unreadable(const Path& home, std::string_view relative,
                                                        ReadsAsRecord reads, std::string_view event, const Clock& clock,
                                                        const platform::FileSystem& files);

}  // namespace yolt::detail
