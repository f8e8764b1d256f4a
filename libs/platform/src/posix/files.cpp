/*
 * Carries out file and folder operations with POSIX calls and std::filesystem, handing failures
 * back as SysError. Reading goes through ReadingFile, which takes regular files only, counts the
 * bytes read so far and appends to the caller's string, in steps with read_next or to the end with
 * read_rest; both rest on read_some. Writing goes through posix::write_all, from the one-call
 * writers and from NewFile. ReadingFile, NewFile and FolderListing each own one handle, and a move
 * hands it over and leaves the source without one.
 */
#include "yolt/platform/files.hpp"

#include "write_all.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <cstdio>
#include <system_error>
#include <utility>

namespace yolt::platform {

// write may take fewer bytes than asked, so this goes on from where it stopped: of 10 bytes with 6
// taken, the next call offers the last 4. On an error the bytes already written stay in the file.
std::expected<void, SysError> posix::write_all(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(sys_error(errno));
    }
    // Without this, a write that takes nothing would keep the loop going for ever.
    if (n == 0) return std::unexpected(SysError{EIO, "failed to write whole buffer"});
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return {};
}

namespace {

// Reads errno, so it must come right after the failed call, before a close or another call can
// change it.
std::unexpected<SysError> last_error() { return std::unexpected(sys_error(errno)); }

// `flags` decides what happens to existing content: O_TRUNC empties the file first, O_APPEND puts
// each write at its end. A missing file is created either way, with 0666 less the umask.
std::expected<void, SysError> write_to(const Path& path, int flags, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0666);
  if (fd < 0) return last_error();
  if (auto written = posix::write_all(fd, bytes); !written) {
    ::close(fd);
    return written;
  }
  if (::close(fd) != 0) return last_error();
  return {};
}

}  // namespace

std::expected<void, SysError> write_whole_file(const Path& path, std::string_view bytes) {
  return write_to(path, O_TRUNC, bytes);
}

std::expected<void, SysError> append_to_file(const Path& path, std::string_view bytes) {
  return write_to(path, O_APPEND, bytes);
}

namespace {

struct OpenRead {
  int fd = -1;
  std::uint64_t size = 0;  // the length fstat gives, 0 for files (such as /proc's) that don't say
};

// O_NONBLOCK: the open of a named pipe returns at once instead of waiting
// for a writer; on a regular file the flag changes nothing. The type is
// checked on the open file, so nothing can be swapped in between.
std::expected<OpenRead, SysError> open_regular_file(const Path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return last_error();
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int code = errno;
    ::close(fd);
    return std::unexpected(sys_error(code));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::unexpected(sys_error(S_ISDIR(st.st_mode) ? EISDIR : EINVAL));
  }
  // The caller owns the descriptor from here on.
  return OpenRead{fd, st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0};
}

}  // namespace

std::expected<ReadingFile, SysError> ReadingFile::open(const Path& path) {
  auto file = open_regular_file(path);
  if (!file) return std::unexpected(file.error());
  return ReadingFile(file->fd, file->size);
}

ReadingFile::ReadingFile(ReadingFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), length_(other.length_), read_(other.read_), stepped_(other.stepped_) {}

ReadingFile& ReadingFile::operator=(ReadingFile&& other) noexcept {
  if (this != &other) {
    close_file();
    fd_ = std::exchange(other.fd_, -1);
    length_ = other.length_;
    read_ = other.read_;
    stepped_ = other.stepped_;
  }
  return *this;
}

ReadingFile::~ReadingFile() { close_file(); }

void ReadingFile::close_file() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// One read straight into `out`, after room for `room` more bytes is made
// (never past `most` in all): as many as the room `out` then has, up to
// `most`. Gives the bytes read, 0 at the end.
std::expected<std::size_t, SysError> ReadingFile::read_some(std::string& out, std::size_t room, std::size_t most) {
  // Reading starts behind what `out` already holds, and those bytes are kept.
  const std::size_t size = out.size();
  if (out.capacity() - size < room) {
    // Exactly the room asked for: reserve would double a reused buffer's
    // capacity for a file a byte longer.
    std::string grown;
    grown.reserve(size + room);
    grown.append(out);
    out.swap(grown);
  }
  for (;;) {
    ssize_t n = 0;
    int code = 0;
    // The spare capacity is used too, not just `room`: with 100 bytes held, a capacity of 200 and
    // `most` at 150, up to 50 are asked for.
    const std::size_t want = std::min(out.capacity(), most) - size;
    // Lets read fill the string's memory without zeroing it first. The value returned becomes the
    // new size, so a failed read leaves the text as it was. errno is saved inside, before other
    // string work could change it.
    out.resize_and_overwrite(out.capacity(), [&](char* data, std::size_t) {
      n = ::read(fd_, data + size, want);
      code = errno;
      return n > 0 ? size + static_cast<std::size_t>(n) : size;
    });
    if (n >= 0) {
      read_ += static_cast<std::uint64_t>(n);
      return static_cast<std::size_t>(n);
    }
    if (code != EINTR) return std::unexpected(sys_error(code));
  }
}

std::expected<std::size_t, SysError> ReadingFile::read_next(std::string& out, std::size_t count) {
  if (fd_ < 0) return std::unexpected(sys_error(EBADF));
  const std::size_t base = out.size();
  // Keeps base + count from wrapping round, so a caller may pass a huge count to mean "as much as
  // there is".
  if (count > out.max_size() - base) count = out.max_size() - base;
  const std::size_t most = base + count;
  // Room for what the length says is left and one more byte, so that the
  // end shows at once; a file that has grown is read on in steps that
  // double.
  std::uint64_t room = !stepped_ && length_ > read_ ? length_ - read_ + 1 : 4096;
  // The length from the open is trusted for the first step only; later steps start from 4096, and
  // read_rest asks for the length again.
  stepped_ = true;
  while (out.size() < most) {
    auto n = read_some(out, static_cast<std::size_t>(std::min<std::uint64_t>(room, most - out.size())), most);
    if (!n) {
      // A failure takes back what this call appended and closes the file, so the next read gives
      // EBADF instead of going on from an unknown place.
      out.resize(base);
      close_file();
      return std::unexpected(n.error());
    }
    if (*n == 0) break;
    // A full buffer grows by as much as was read so far, at least 4096. Otherwise 1 is enough, as
    // read_some fills the room that is left: a file of 100 bytes gets room for 101, and the second
    // read fits in the spare byte and returns 0.
    room = out.size() == out.capacity() ? std::max<std::size_t>(out.size() - base, 4096) : 1;
  }
  return out.size() - base;
}

// The limit counts from the start of the file, earlier steps included. On failure `out` is cut
// back to what it held before the call and the file is closed.
std::expected<void, SysError> ReadingFile::read_rest(std::string& out, std::uint64_t limit) {
  if (fd_ < 0) return std::unexpected(sys_error(EBADF));
  const std::size_t base = out.size();
  auto fail = [&](int code) -> std::expected<void, SysError> {
    out.resize(base);
    close_file();
    return std::unexpected(sys_error(code));
  };
  // The length now, as a reader opening the file now would see it (the
  // open's, before any step).
  std::uint64_t length = length_;
  if (stepped_) {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return fail(errno);
    length = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  }
  // A file known to be too long is refused before anything is read. The check on read_ also keeps
  // the subtraction below from wrapping.
  if (length > limit || read_ > limit) return fail(EFBIG);
  // Never more than one byte past the limit is asked for: that byte shows a
  // file that has grown past it.
  const std::uint64_t left = limit - read_;
  // With limit 100, 30 bytes already read and an empty `out`, 70 are left and `most` is 71. The
  // first case avoids overflow when the limit is larger than a string can hold.
  const std::size_t most = left >= out.max_size() - base ? out.max_size() : base + static_cast<std::size_t>(left) + 1;
  auto capped = [&](std::uint64_t want) {
    return static_cast<std::size_t>(std::max<std::uint64_t>(1, std::min<std::uint64_t>(want, most - out.size())));
  };
  // Room for the rest the length says and one more byte, so that the end
  // shows at once; a file that grows meanwhile is still read to its end.
  std::size_t room = capped(length > 0 ? (length > read_ ? length - read_ : 0) + 1 : 4096);
  // The first room for a length of 10 with 4 read is 7: the 6 left and one to see the end. A
  // length of 0 may mean the file doesn't say, so 4096 are tried.
  for (;;) {
    auto n = read_some(out, room, most);
    if (!n) return fail(n.error().code);
    if (*n == 0) break;
    if (read_ > limit) return fail(EFBIG);
    room = capped(out.size() == out.capacity() ? std::max<std::size_t>(out.size() - base, 4096) : 1);
  }
  return {};
}

// Here the limit cuts the text short, while for read_whole_file a longer file is an error.
std::expected<std::string, SysError> read_file_prefix(const Path& path, std::size_t limit) {
  auto file = ReadingFile::open(path);
  if (!file) return std::unexpected(file.error());
  std::string out;
  if (auto read = file->read_next(out, limit); !read) return std::unexpected(read.error());
  return out;
}

std::expected<std::string, SysError> read_whole_file(const Path& path, std::uint64_t limit) {
  // Straight into the string, sized from the file, rather than through a
  // buffer and a string that grows.
  std::string out;
  if (auto read = read_whole_file_into(path, out, limit); !read) return std::unexpected(read.error());
  return out;
}

// `out` is emptied even when the open fails; its capacity is kept, so one string can serve many
// files.
std::expected<void, SysError> read_whole_file_into(const Path& path, std::string& out, std::uint64_t limit) {
  out.clear();
  auto file = ReadingFile::open(path);
  if (!file) return std::unexpected(file.error());
  return file->read_rest(out, limit);
}

// rename puts the new file in place in one step, so a reader of `to` sees the old content or the
// new. Both paths must be on the same file system, else it fails with EXDEV.
std::expected<void, SysError> replace_file(const Path& from, const Path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
  return {};
}

std::expected<void, SysError> remove_file(const Path& path) {
  if (::unlink(path.c_str()) != 0) return last_error();
  return {};
}

namespace {

std::expected<void, SysError> done_unless(const std::error_code& ec) {
  if (ec) return std::unexpected(sys_error(ec.value()));
  return {};
}

}  // namespace

// A path that doesn't exist counts as success, and a link is removed without touching what it
// points to.
std::expected<void, SysError> remove_folder_tree(const Path& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  return done_unless(ec);
}

std::expected<MakeFolder, SysError> make_folder(const Path& path) {
  if (::mkdir(path.c_str(), 0777) == 0) return MakeFolder::created;
  // EEXIST says only that the name is taken, perhaps by a file; a caller that needs a folder has
  // to check.
  if (errno == EEXIST) return MakeFolder::already_exists;
  return last_error();
}

std::expected<void, SysError> make_folder_tree(const Path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  return done_unless(ec);
}

std::expected<void, SysError> remove_empty_folder(const Path& path) {
  if (::rmdir(path.c_str()) != 0) return last_error();
  return {};
}

// lstat looks at the entry itself, so a link to a folder is a link here, while is_folder says yes
// to it.
std::expected<EntryKind, SysError> entry_kind(const Path& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    // ENOTDIR means that a parent in the path is not a folder, so nothing can exist below it.
    if (errno == ENOENT || errno == ENOTDIR) return EntryKind::missing;
    return last_error();
  }
  if (S_ISLNK(st.st_mode)) return EntryKind::link;
  if (S_ISDIR(st.st_mode)) return EntryKind::folder;
  if (S_ISREG(st.st_mode)) return EntryKind::file;
  return EntryKind::other;
}

// Adds the owner's missing rights and keeps the others: a file of 0444 becomes 0644, a folder of
// 0555 becomes 0755. A folder needs all three for its entries to be listed and removed.
std::expected<void, SysError> make_removable(const Path& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return last_error();
  // chmod would follow the link and change its target.
  if (S_ISLNK(st.st_mode)) return {};
  const mode_t wanted = S_ISDIR(st.st_mode) ? S_IRWXU : S_IWUSR;
  if ((st.st_mode & wanted) == wanted) return {};
  // The mask drops the file type bits, which are part of st_mode but not of a mode to set.
  if (::chmod(path.c_str(), (st.st_mode & 07777) | wanted) != 0) return last_error();
  return {};
}

std::expected<Path, SysError> absolute_path(const Path& path) {
  std::error_code ec;
  Path absolute = std::filesystem::absolute(path, ec);
  if (ec) return std::unexpected(sys_error(ec.value()));
  return absolute;
}

bool is_folder(const Path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Follows links, so a dangling one doesn't exist here although entry_kind reports a link. Other
// failures, such as a parent that may not be searched, also give false.
bool path_exists(const Path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

std::expected<FileTime, SysError> modification_time(const Path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return last_error();
  return FileTime{static_cast<std::int64_t>(st.st_mtim.tv_sec), static_cast<std::uint32_t>(st.st_mtim.tv_nsec)};
}

std::expected<std::uint64_t, SysError> size_of_file(const Path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return last_error();
  return static_cast<std::uint64_t>(st.st_size);
}

std::expected<FolderListing, SysError> FolderListing::open(const Path& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return last_error();
  return FolderListing(dir);
}

FolderListing::FolderListing(FolderListing&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }

FolderListing& FolderListing::operator=(FolderListing&& other) noexcept {
  if (this != &other) {
    if (handle_ != nullptr) ::closedir(static_cast<DIR*>(handle_));
    handle_ = other.handle_;
    other.handle_ = nullptr;
  }
  return *this;
}

FolderListing::~FolderListing() {
  if (handle_ != nullptr) ::closedir(static_cast<DIR*>(handle_));
}

// Gives a name, an error, or nothing at the end. The order is the file system's, unsorted.
std::optional<std::expected<std::string, SysError>> FolderListing::next() {
  if (handle_ == nullptr) return std::nullopt;
  for (;;) {
    // readdir returns null both at the end and on an error; only errno tells them apart, and it
    // isn't reset at the end.
    errno = 0;
    dirent* entry = ::readdir(static_cast<DIR*>(handle_));
    if (entry == nullptr) {
      if (errno != 0) return std::expected<std::string, SysError>(std::unexpected(sys_error(errno)));
      return std::nullopt;
    }
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    return std::expected<std::string, SysError>(std::string(name));
  }
}

// O_EXCL makes the check for an existing file and the creation one step, so two creators can't
// both succeed.
std::expected<NewFile, SysError> NewFile::create(const Path& path, Access access) {
  const mode_t mode = access == Access::owner_only ? 0600 : 0666;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return last_error();
  return NewFile(fd);
}

NewFile::NewFile(NewFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

NewFile& NewFile::operator=(NewFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

NewFile::~NewFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<void, SysError> NewFile::write_all(std::string_view bytes) {
  if (fd_ < 0) return std::unexpected(sys_error(EBADF));
  return posix::write_all(fd_, bytes);
}

std::expected<void, SysError> NewFile::flush() {
  if (fd_ < 0) return std::unexpected(sys_error(EBADF));
  if (::fsync(fd_) != 0) return last_error();
  return {};
}

std::expected<void, SysError> NewFile::close() {
  if (fd_ < 0) return std::unexpected(sys_error(EBADF));
  const int fd = fd_;
  // Given up before the close, so that neither the destructor nor a second call closes the same
  // number again.
  fd_ = -1;
  if (::close(fd) != 0) return last_error();
  return {};
}

}  // namespace yolt::platform
