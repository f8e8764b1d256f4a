#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "yolt/platform/tray_host.hpp"

namespace yolt::platform {

// A running engine's message-only window, for tests: listens on the socket of
// its class in a session folder and hands back what was posted to it. Posts
// queue in the socket, so no thread is needed. Removes its socket when it
// goes, as a closed engine leaves no window.
class FakeTrayHost {
 public:
  explicit FakeTrayHost(const Path& session_folder, std::string_view window_class = tray_host_class)
      : path_(message_window_path(session_folder, window_class)) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0) std::abort();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = path_.string();
    if (path.size() >= sizeof address.sun_path) std::abort();
    std::memcpy(address.sun_path, path.data(), path.size());
    ::unlink(path.c_str());
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) std::abort();
  }
  ~FakeTrayHost() {
    ::close(fd_);
    ::unlink(path_.c_str());
  }
  FakeTrayHost(const FakeTrayHost&) = delete;
  FakeTrayHost& operator=(const FakeTrayHost&) = delete;

  // Every message posted since the last call, in order.
  std::vector<WindowMessage> take_messages() {
    std::vector<WindowMessage> out;
    char buffer[64];
    for (;;) {
      ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n < 0) {
        if (errno == EINTR) continue;
        return out;
      }
      if (auto message = decode_window_message(std::string_view(buffer, static_cast<std::size_t>(n)))) {
        out.push_back(*message);
      }
    }
  }

 private:
  Path path_;
  int fd_ = -1;
};

}  // namespace yolt::platform
