/*
 * Backs the FileSystem interface with the real disk. Opening a file gives a PosixWritingFile that
 * owns the descriptor until close or destruction; reading, replacing and removing pass on to the
 * free functions of the same names. A durable replacement needs its steps in order: write, flush,
 * close, replace_file, then flush_folder on the parent.
 */
#include "yolt/platform/file_system.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "write_all.hpp"

namespace yolt::platform {
namespace {

class PosixWritingFile final : public WritingFile {
 public:
  explicit PosixWritingFile(int fd) : fd_(fd) {}
  PosixWritingFile(const PosixWritingFile&) = delete;
  PosixWritingFile& operator=(const PosixWritingFile&) = delete;
  ~PosixWritingFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  std::expected<void, SysError> write_all(std::string_view bytes) override {
    if (fd_ < 0) return std::unexpected(sys_error(EBADF));
    return posix::write_all(fd_, bytes);
  }
  std::expected<void, SysError> flush() override {
    if (fd_ < 0) return std::unexpected(sys_error(EBADF));
    if (::fsync(fd_) != 0) return std::unexpected(sys_error(errno));
    return {};
  }
  std::expected<void, SysError> close() override {
    if (fd_ < 0) return std::unexpected(sys_error(EBADF));
    const int fd = fd_;
    // Cleared before the close, so a failed close isn't repeated by the destructor, when the
    // number may already belong to another open file. Later calls then give EBADF.
    fd_ = -1;
    if (::close(fd) != 0) return std::unexpected(sys_error(errno));
    return {};
  }

 private:
  int fd_ = -1;
};

class PosixFileSystem final : public FileSystem {
 public:
  std::expected<std::unique_ptr<WritingFile>, SysError> open_for_writing(const Path& path, OpenFor how) const override {
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
    // The kinds other than `replacing` must create the file: with O_EXCL an existing path, even a
    // dangling link, fails with EEXIST.
    flags |= how == OpenFor::replacing ? O_TRUNC : O_EXCL;
    const mode_t mode = how == OpenFor::new_owner_only ? 0600 : 0666;
    const int fd = ::open(path.c_str(), flags, mode);
    if (fd < 0) return std::unexpected(sys_error(errno));
    return std::make_unique<PosixWritingFile>(fd);
  }
  std::expected<void, SysError> read_whole_file_into(const Path& path, std::string& out,
                                                     std::uint64_t limit) const override {
    // The namespace is needed: the bare name would find this member and call itself.
    return platform::read_whole_file_into(path, out, limit);
  }
  std::expected<void, SysError> replace_file(const Path& from, const Path& to) const override {
    return platform::replace_file(from, to);
  }
  std::expected<void, SysError> remove_file(const Path& path) const override { return platform::remove_file(path); }
  std::expected<void, SysError> flush_folder(const Path& folder) const override {
    // The parent of a bare file name is an empty path, which means the current folder here.
    // Syncing the folder makes a rename or a new entry in it last through a crash.
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(sys_error(errno));
    const int flushed = ::fsync(fd);
    // Kept before the close below, which may change errno.
    const int code = errno;
    ::close(fd);
    if (flushed != 0) return std::unexpected(sys_error(code));
    return {};
  }
};

}  // namespace

const FileSystem& real_files() {
  static const PosixFileSystem instance;
  return instance;
}

}  // namespace yolt::platform
