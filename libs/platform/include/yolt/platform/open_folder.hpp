#pragma once

// A folder held open for looking up many files under it: each lookup walks
// from the folder, not from the root again, which is most of the cost of
// reading the times of thousands of files in a deep library.

#include <expected>
#include <string>

#include "yolt/platform/error.hpp"
#include "yolt/platform/files.hpp"

namespace yolt::platform {

// Move-only; closes the folder when it goes. Lookups may run on several
// threads at once.
class OpenFolder {
 public:
  static std::expected<OpenFolder, SysError> open(const Path& folder);
  OpenFolder(OpenFolder&& other) noexcept;
  OpenFolder& operator=(OpenFolder&& other) noexcept;
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;
  ~OpenFolder();

  // The modification time of a path relative to the folder, following links.
  std::expected<FileTime, SysError> modification_time(const std::string& relative) const;

 private:
  explicit OpenFolder(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace yolt::platform
