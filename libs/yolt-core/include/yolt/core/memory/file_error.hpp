#pragma once

// Why a change of one of the memory's whole files (people.json,
// forgotten.json) did not happen.

#include <string>
#include <string_view>

#include "yolt/platform/error.hpp"

namespace yolt {

struct MemoryFileError {
  enum class Kind {
    file,        // the system refused a step: `code` and its message
    unreadable,  // the file is there but does not read; it is left as it is
  };
  Kind kind = Kind::file;
  int code = 0;
  std::string message;

  static MemoryFileError from(platform::SysError error);
  // "<file> does not read: <why>".
  static MemoryFileError unreadable(std::string_view file, std::string_view why);
  // The system's "... (os error N)", or the unreadable text.
  std::string display() const;
  friend bool operator==(const MemoryFileError&, const MemoryFileError&) = default;
};

}  // namespace yolt
