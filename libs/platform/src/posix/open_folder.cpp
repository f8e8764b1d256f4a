/*
 * Holds a folder open by descriptor and looks up file times relative to it, so lookups stay with
 * that folder even if its path is renamed. A move leaves -1 behind, which marks an object that has
 * nothing to close.
 */
#include "yolt/platform/open_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace yolt::platform {

std::expected<OpenFolder, SysError> OpenFolder::open(const Path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(sys_error(errno));
  return OpenFolder(fd);
}

OpenFolder::OpenFolder(OpenFolder&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

OpenFolder& OpenFolder::operator=(OpenFolder&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

OpenFolder::~OpenFolder() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<FileTime, SysError> OpenFolder::modification_time(const std::string& relative) const {
  struct stat st;
  // Flags of 0 follow symbolic links, so the time is that of the target.
  if (::fstatat(fd_, relative.c_str(), &st, 0) != 0) return std::unexpected(sys_error(errno));
  return FileTime{static_cast<std::int64_t>(st.st_mtim.tv_sec), static_cast<std::uint32_t>(st.st_mtim.tv_nsec)};
}

}  // namespace yolt::platform
