#pragma once

// Helpers of the library writers that their tests reach too.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "yolt/core/library/library_files.hpp"

namespace yolt {

// The temporary file of `write_file_atomic`: in the target's folder, a dot,
// the file name, a dot, the process id and ".tmp" (.people.json.77.tmp).
Path atomic_temp_path(const Path& path, std::uint32_t process_id);

// Creates `path` new, owner-only, with `bytes` flushed to the disk; on any
// failure the file is removed again.
std::expected<void, platform::SysError> write_new_flushed(const Path& path, std::string_view bytes,
                                                          const platform::FileSystem& files);

// Creates `path` or truncates it, writes `bytes` and forces them to the
// disk. A failure leaves whatever was written.
std::expected<void, platform::SysError> write_flushed_file(const Path& path, std::string_view bytes,
                                                           const platform::FileSystem& files);

// After a flushed file's rename: the folder that holds `path` to the disk,
// so that the rename survives a power cut.
std::expected<void, platform::SysError> flush_folder_of(const Path& path, const platform::FileSystem& files);

// A modification time as file_mtime_seconds gives it, from a time already
// read.
double file_time_seconds(const platform::FileTime& time);

// A path as UTF-8 text, the form the path rules and the temporary names use.
std::string path_text(const Path& path);

}  // namespace yolt
