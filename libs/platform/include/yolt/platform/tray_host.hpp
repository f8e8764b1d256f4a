#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "yolt/platform/files.hpp"

namespace yolt::platform {

// Window messages to message-only windows found by their class, as the
// engine's tray host is reached on Windows (FindWindowExW under
// HWND_MESSAGE, then PostMessageW). Here a message-only window of a class is
// a local datagram socket named after the class in the user's session
// folder; a running engine listens on it.

// The class of the engine's tray host window.
inline constexpr std::string_view tray_host_class = "YoltTrayHost";
// WM_APP: the engine's messages are WM_APP + n.
inline constexpr std::uint32_t wm_app = 0x8000;

struct WindowMessage {
  std::uint32_t message = 0;
  std::uint64_t wparam = 0;
  std::int64_t lparam = 0;
  bool operator==(const WindowMessage&) const = default;
};

// Size of one posted message on the socket: message, wparam, lparam as
// little-endian 32-, 64- and 64-bit integers.
inline constexpr std::size_t window_message_bytes = 20;
std::string encode_window_message(const WindowMessage& message);
// None for bytes of another size.
std::optional<WindowMessage> decode_window_message(std::string_view bytes);

class MessageWindows {
 public:
  virtual ~MessageWindows() = default;
  // Posts the message to the message-only window of that class. False, with
  // nothing posted, when no such window exists or it refuses the message
  // (its queue is full); never waits for the window to read it.
  virtual bool post(std::string_view window_class, const WindowMessage& message) = 0;
};

// The windows of this user's session: sockets in `session_folder` (see
// `user_runtime_folder`). An empty folder finds no window.
class SessionMessageWindows final : public MessageWindows {
 public:
  explicit SessionMessageWindows(Path session_folder) : folder_(std::move(session_folder)) {}
  bool post(std::string_view window_class, const WindowMessage& message) override;

 private:
  Path folder_;
};

// The socket path of a message-only window of `window_class`.
Path message_window_path(const Path& session_folder, std::string_view window_class);

// Posts WM_APP + `offset` with both parameters 0 to the engine's tray host.
// False when the engine is not running (nothing is posted).
bool post_to_tray_host(MessageWindows& windows, std::uint32_t offset);

// For tests: the windows that exist are named, and every message that
// reached one is recorded with its class.
class RecordingMessageWindows final : public MessageWindows {
 public:
  struct Posted {
    std::string window_class;
    WindowMessage message;
    bool operator==(const Posted&) const = default;
  };

  void add_window(std::string window_class);
  void remove_window(std::string_view window_class);
  bool post(std::string_view window_class, const WindowMessage& message) override;
  std::vector<Posted> posted() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> windows_;
  std::vector<Posted> posted_;
};

}  // namespace yolt::platform
