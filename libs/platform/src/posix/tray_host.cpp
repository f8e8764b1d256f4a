/*
 * Posts window messages between processes as single datagrams to a Unix socket whose path is built
 * from the session folder and the window class. `post` checks the class, builds the address,
 * encodes the message and sends it without waiting; `decode_window_message` reverses the encoding.
 */
#include "yolt/platform/tray_host.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace yolt::platform {
namespace {

// Lowest byte first, whatever the machine's own order: 0x0102 in 4 bytes becomes 02 01 00 00.
void put_le(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::uint64_t get_le(std::string_view in, std::size_t at, int bytes) {
  std::uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) {
    // Going through unsigned char stops a byte of 0x80 or more from sign-extending over the higher
    // bytes.
    value |= static_cast<std::uint64_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
  }
  return value;
}

}  // namespace

std::string encode_window_message(const WindowMessage& message) {
  std::string out;
  out.reserve(window_message_bytes);
  put_le(out, message.message, 4);
  put_le(out, message.wparam, 8);
  put_le(out, static_cast<std::uint64_t>(message.lparam), 8);
  return out;
}

std::optional<WindowMessage> decode_window_message(std::string_view bytes) {
  if (bytes.size() != window_message_bytes) return std::nullopt;
  // The offsets must match the order of writing in `encode_window_message`: 4 bytes at 0, 8 at 4
  // and 8 at 12, 20 in all.
  return WindowMessage{static_cast<std::uint32_t>(get_le(bytes, 0, 4)), get_le(bytes, 4, 8),
                       static_cast<std::int64_t>(get_le(bytes, 12, 8))};
}

Path message_window_path(const Path& session_folder, std::string_view window_class) {
  return session_folder / (std::string(window_class) + ".window");
}

bool SessionMessageWindows::post(std::string_view window_class, const WindowMessage& message) {
  // The explicit length 3 keeps the NUL in the searched set. A slash would change the folder, and
  // a NUL would cut the path short.
  if (folder_.empty() || window_class.empty() ||
      window_class.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) {
    return false;
  }
  const std::string path = message_window_path(folder_, window_class).string();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A path that exactly fills the array is refused too, so the zeroed address keeps a terminating
  // NUL.
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.data(), path.size());

  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const std::string bytes = encode_window_message(message);
  // No listener: ENOENT (no socket file) or ECONNREFUSED (a stale one).
  // A full queue: EAGAIN, as PostMessageW fails on a full message queue.
  ssize_t n;
  do {
    n = ::sendto(fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  return n == static_cast<ssize_t>(bytes.size());
}

}  // namespace yolt::platform
