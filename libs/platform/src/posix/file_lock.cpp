#include "yolt/platform/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace yolt::platform {

// flock, not fcntl: an fcntl lock belongs to the process (a second open in
// the same process would share it, and closing any descriptor of the file
// drops it), while a flock lock belongs to the open file, as a Windows lock
// belongs to its handle.

std::expected<LockFile, SysError> LockFile::open(const Path& path, LockFileOpen how) {
  int flags = O_RDWR | O_CLOEXEC;
  if (how == LockFileOpen::create_if_missing) flags |= O_CREAT;
  int fd;
  do {
    fd = ::open(path.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(sys_error(errno));
  return LockFile(fd);
}

LockFile::LockFile(LockFile&& other) noexcept : fd_(other.fd_), locked_(other.locked_) {
  other.fd_ = -1;
  other.locked_ = false;
}

LockFile& LockFile::operator=(LockFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    locked_ = other.locked_;
    other.fd_ = -1;
    other.locked_ = false;
  }
  return *this;
}

LockFile::~LockFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<void, LockError> LockFile::lock(LockMode mode, LockWait wait) {
  if (fd_ < 0) return std::unexpected(LockError{LockErrorKind::system, sys_error(EBADF)});
  // flock would silently convert a held lock, dropping it for a moment.
  if (locked_) return std::unexpected(LockError{LockErrorKind::violation, sys_error(EWOULDBLOCK)});
  int op = mode == LockMode::shared ? LOCK_SH : LOCK_EX;
  if (wait == LockWait::fail_immediately) op |= LOCK_NB;
  int rc;
  do {
    rc = ::flock(fd_, op);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    int code = errno;
    auto kind = code == EWOULDBLOCK ? LockErrorKind::violation : LockErrorKind::system;
    return std::unexpected(LockError{kind, sys_error(code)});
  }
  locked_ = true;
  return {};
}

void LockFile::unlock() {
  if (fd_ < 0 || !locked_) return;
  ::flock(fd_, LOCK_UN);
  locked_ = false;
}

std::expected<LockFile, LockError> take_file_lock(const Path& path, LockMode mode, LockWait wait) {
  auto file = LockFile::open(path, LockFileOpen::create_if_missing);
  if (!file) return std::unexpected(LockError{LockErrorKind::system, file.error()});
  if (auto locked = file->lock(mode, wait); !locked) return std::unexpected(locked.error());
  return std::move(*file);
}

}  // namespace yolt::platform
