/*
 * Writes or reads a whole file through the FileSystem it is given.
 */
#include "yolt/platform/file_system.hpp"

namespace yolt::platform {

std::expected<void, SysError> write_whole_file(const FileSystem& files, const Path& path, std::string_view bytes) {
  auto file = files.open_for_writing(path, OpenFor::replacing);
  if (!file) return std::unexpected(file.error());
  if (auto written = (*file)->write_all(bytes); !written) return written;
  // Closed here and not left to the destructor, so that an error close reports still reaches the
  // caller.
  return (*file)->close();
}

std::expected<std::string, SysError> read_whole_file(const FileSystem& files, const Path& path, std::uint64_t limit) {
  std::string out;
  if (auto read = files.read_whole_file_into(path, out, limit); !read) return std::unexpected(read.error());
  return out;
}

}  // namespace yolt::platform
