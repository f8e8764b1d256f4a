#pragma once

#include <string>

namespace yolt::platform {

// An operating-system failure: the system's error code and its message.
struct SysError {
  int code = 0;
  std::string message;

  // "No such file or directory (os error 2)": the message a page can show.
  std::string display() const;
};

// Builds a SysError from an errno-style code with the system's own message.
SysError sys_error(int code);

}  // namespace yolt::platform
