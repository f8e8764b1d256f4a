#pragma once

// Helpers of the library writers that their tests reach too.

#include <cstdint>
#include <string>

#include "yolt/core/library_files.hpp"

namespace yolt {

// The temporary file of `write_file_atomic`: in the target's folder, a dot,
// the file name, a dot, the process id and ".tmp" (.people.json.77.tmp).
Path atomic_temp_path(const Path& path, std::uint32_t process_id);

// A path as UTF-8 text, the form the path rules and the temporary names use.
std::string path_text(const Path& path);

}  // namespace yolt
