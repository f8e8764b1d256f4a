#pragma once

// The file services the library writers go through, as an interface: the
// real one is the operating system's, and a test double
// (testing/failing_files.hpp) fails a chosen operation, so that every step
// of a save can be made to fail in turn.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "yolt/platform/error.hpp"
#include "yolt/platform/files.hpp"

namespace yolt::platform {

// A file open for writing. Closed (without flushing) when it goes.
class WritingFile {
 public:
  virtual ~WritingFile() = default;
  // Every byte, retrying interrupted writes.
  virtual std::expected<void, SysError> write_all(std::string_view bytes) = 0;
  // The file's data to the disk (fsync; FlushFileBuffers on Windows).
  virtual std::expected<void, SysError> flush() = 0;
  virtual std::expected<void, SysError> close() = 0;
};

enum class OpenFor : std::uint8_t {
  replacing,       // created, or truncated when it exists
  new_file,        // created; fails when the name exists
  new_owner_only,  // the same, readable and writable by the user alone (0600)
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual std::expected<std::unique_ptr<WritingFile>, SysError> open_for_writing(const Path& path,
                                                                                 OpenFor how) const = 0;
  // As the free read_whole_file_into (files.hpp): regular files only.
  virtual std::expected<void, SysError> read_whole_file_into(const Path& path, std::string& out,
                                                             std::uint64_t limit) const = 0;
  // Moves `from` over `to` (files.hpp's replace_file).
  virtual std::expected<void, SysError> replace_file(const Path& from, const Path& to) const = 0;
  virtual std::expected<void, SysError> remove_file(const Path& path) const = 0;
  // The folder's entries to the disk, so that a rename inside it survives a
  // power cut (fsync of the folder opened for reading; nothing to do on
  // Windows, where a rename is written through by the flushed file).
  virtual std::expected<void, SysError> flush_folder(const Path& folder) const = 0;
};

// The operating system's file services; stateless, shared by every thread.
const FileSystem& real_files();

// Creates or truncates `path`, writes every byte and closes it; nothing is
// flushed (files.hpp's write_whole_file through `files`).
std::expected<void, SysError> write_whole_file(const FileSystem& files, const Path& path, std::string_view bytes);

std::expected<std::string, SysError> read_whole_file(const FileSystem& files, const Path& path,
                                                     std::uint64_t limit = no_read_limit);

}  // namespace yolt::platform
