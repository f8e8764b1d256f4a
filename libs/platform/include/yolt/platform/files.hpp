#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "yolt/platform/error.hpp"
#include "yolt/platform/utf8.hpp"

namespace yolt::platform {

using Path = std::filesystem::path;

// Creates the file or truncates it, writes every byte (retrying interrupted
// writes) and closes it. Nothing is flushed to the disk.
std::expected<void, SysError> write_whole_file(const Path& path, std::string_view bytes);

// Opens the file for appending (creating it when missing), writes every byte
// and closes it.
std::expected<void, SysError> append_to_file(const Path& path, std::string_view bytes);

// Every reader below opens its file without waiting and reads only a
// regular file (links followed): a named pipe with no writer would hold the
// thread for ever at the open, and a device such as /dev/zero never ends.
// A folder is refused with EISDIR, a pipe, socket or device with EINVAL,
// before anything is read.

inline constexpr std::uint64_t no_read_limit = UINT64_MAX;

// Reads a whole file. A file longer than `limit` bytes is refused with
// EFBIG: at once when its length says so, nothing read, else as soon as it
// has grown past the limit while being read.
std::expected<std::string, SysError> read_whole_file(const Path& path, std::uint64_t limit = no_read_limit);
// The same bytes into `out`, replacing what it held: a caller reading many
// files reuses one buffer (and its capacity) for all of them. On an error
// `out` is left empty.
std::expected<void, SysError> read_whole_file_into(const Path& path, std::string& out,
                                                   std::uint64_t limit = no_read_limit);
// Reads the first `limit` bytes of a file (all of a shorter one), for files
// from outside that must not make us read without bound.
std::expected<std::string, SysError> read_file_prefix(const Path& path, std::size_t limit);

// A file open for reading in steps, each going on where the last stopped: a
// reader that most often needs only a file's first bytes reads the rest,
// when it must, without opening the file again. Opened as the readers above
// open (without waiting, a regular file only, the same refusals). A step
// appends to the caller's buffer; after a failed step the buffer holds what
// it held before and the file is closed. Move-only; closes the file when it
// goes.
class ReadingFile {
 public:
  static std::expected<ReadingFile, SysError> open(const Path& path);
  ReadingFile(ReadingFile&& other) noexcept;
  ReadingFile& operator=(ReadingFile&& other) noexcept;
  ReadingFile(const ReadingFile&) = delete;
  ReadingFile& operator=(const ReadingFile&) = delete;
  ~ReadingFile();

  // Appends the next `count` bytes (fewer at the end); gives how many.
  std::expected<std::size_t, SysError> read_next(std::string& out, std::size_t count);
  // Appends everything up to the end. A file longer than `limit` bytes (the
  // steps before counted) is refused with EFBIG as read_whole_file refuses
  // it: at once when its length now says so, else once it has been read
  // past the limit.
  std::expected<void, SysError> read_rest(std::string& out, std::uint64_t limit = no_read_limit);

 private:
  ReadingFile(int fd, std::uint64_t length) : fd_(fd), length_(length) {}
  std::expected<std::size_t, SysError> read_some(std::string& out, std::size_t room, std::size_t most);
  void close_file();
  int fd_ = -1;
  std::uint64_t length_ = 0;  // the length fstat gave at the open, 0 for files that don't say
  std::uint64_t read_ = 0;    // bytes read from the start
  bool stepped_ = false;      // read_next has run: length_ may be old
};

// Moves `from` over `to`, replacing an existing file; never copies between
// volumes and does not write through.
std::expected<void, SysError> replace_file(const Path& from, const Path& to);

std::expected<void, SysError> remove_file(const Path& path);

// Removes a folder and everything below it.
std::expected<void, SysError> remove_folder_tree(const Path& path);

enum class MakeFolder { created, already_exists };
// Creates one folder; an entry of that name that already exists (whatever it
// is) is reported as such, not as an error.
std::expected<MakeFolder, SysError> make_folder(const Path& path);

// Creates a folder and its missing parents; one that exists is no error,
// another kind of entry in the way is.
std::expected<void, SysError> make_folder_tree(const Path& path);
// Removes a folder that is empty.
std::expected<void, SysError> remove_empty_folder(const Path& path);

bool is_folder(const Path& path);
bool path_exists(const Path& path);

enum class EntryKind { missing, file, folder, link, other };
// What is at `path` itself, a link not followed. A missing entry is no
// error; any other failure to look is.
std::expected<EntryKind, SysError> entry_kind(const Path& path);

// Gives the owner the rights that removing needs: write on a file, read,
// write and search on a folder (so its entries can go). A link is left alone.
std::expected<void, SysError> make_removable(const Path& path);

// `path` from the current folder when it is relative, "." and ".." left in.
std::expected<Path, SysError> absolute_path(const Path& path);

struct FileTime {
  std::int64_t seconds = 0;       // since 1970, rounded down
  std::uint32_t nanoseconds = 0;  // 0..999'999'999
};
// The modification time, following links.
std::expected<FileTime, SysError> modification_time(const Path& path);
std::expected<std::uint64_t, SysError> size_of_file(const Path& path);

// An open folder listing. Move-only; closes the folder when it goes.
class FolderListing {
 public:
  static std::expected<FolderListing, SysError> open(const Path& folder);
  FolderListing(FolderListing&& other) noexcept;
  FolderListing& operator=(FolderListing&& other) noexcept;
  FolderListing(const FolderListing&) = delete;
  FolderListing& operator=(const FolderListing&) = delete;
  ~FolderListing();

  // The next raw entry name (never "." or ".."), an error for an entry that
  // could not be read, or none at the end.
  std::optional<std::expected<std::string, SysError>> next();

 private:
  explicit FolderListing(void* handle) : handle_(handle) {}
  void* handle_ = nullptr;
};

// A file created new for writing only (creation fails when the name exists),
// for writers that flush their file to the disk before they rename it.
// Other processes may read, write and delete it while it is open. Move-only;
// closes the file when it goes (without flushing).
class NewFile {
 public:
  // `owner_only`: readable and writable by the user alone (0600 on Linux),
  // for files that hold secrets; else the usual permissions.
  enum class Access { usual, owner_only };
  static std::expected<NewFile, SysError> create(const Path& path, Access access);
  NewFile(NewFile&& other) noexcept;
  NewFile& operator=(NewFile&& other) noexcept;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile();

  // Writes every byte (retrying interrupted writes; a write that takes no
  // bytes fails).
  std::expected<void, SysError> write_all(std::string_view bytes);
  // The file's data to the disk (fsync; FlushFileBuffers on Windows).
  std::expected<void, SysError> flush();
  std::expected<void, SysError> close();

 private:
  explicit NewFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace yolt::platform
