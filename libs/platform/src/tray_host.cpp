/*
 * Posts messages numbered from wm_app upwards to the window class tray_host_class, and provides a
 * MessageWindows in memory that records them. A post there succeeds only while its class is listed
 * in windows_; mutex_ guards both that list and the record.
 */
#include "yolt/platform/tray_host.hpp"

#include <algorithm>

namespace yolt::platform {

bool post_to_tray_host(MessageWindows& windows, std::uint32_t offset) {
  return windows.post(tray_host_class, WindowMessage{wm_app + offset, 0, 0});
}

void RecordingMessageWindows::add_window(std::string window_class) {
  std::lock_guard lock(mutex_);
  windows_.push_back(std::move(window_class));
}

void RecordingMessageWindows::remove_window(std::string_view window_class) {
  std::lock_guard lock(mutex_);
  // Erases every entry of the class, so one call undoes repeated add_window calls.
  std::erase(windows_, window_class);
}

bool RecordingMessageWindows::post(std::string_view window_class, const WindowMessage& message) {
  std::lock_guard lock(mutex_);
  if (std::find(windows_.begin(), windows_.end(), window_class) == windows_.end()) return false;
  posted_.push_back(Posted{std::string(window_class), message});
  return true;
}

std::vector<RecordingMessageWindows::Posted> RecordingMessageWindows::posted() const {
  std::lock_guard lock(mutex_);
  return posted_;
}

}  // namespace yolt::platform
