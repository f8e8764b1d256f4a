/*
 * Makes one error type out of system errors and of files that do not parse, and gives the text to
 * show for either.
 */
#include "yolt/core/memory/file_error.hpp"

namespace yolt {

MemoryFileError MemoryFileError::from(platform::SysError error) {
  return MemoryFileError{Kind::file, error.code, std::move(error.message)};
}

MemoryFileError MemoryFileError::unreadable(std::string_view file, std::string_view why) {
  return MemoryFileError{Kind::unreadable, 0, std::string(file) + " does not read: " + std::string(why)};
}

std::string MemoryFileError::display() const {
  // Rebuilt as a SysError so that its own display forms the text.
  if (kind == Kind::file) return platform::SysError{code, message}.display();
  return message;
}

}  // namespace yolt
