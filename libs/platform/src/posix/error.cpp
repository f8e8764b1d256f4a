#include "yolt/platform/error.hpp"

#include <fmt/format.h>

#include <cstring>

namespace yolt::platform {

std::string SysError::display() const { return fmt::format("{} (os error {})", message, code); }

SysError sys_error(int code) {
  char buffer[256];
  // GNU strerror_r returns the message, which may or may not be in `buffer`.
  const char* text = strerror_r(code, buffer, sizeof buffer);
  return SysError{code, text};
}

}  // namespace yolt::platform
