#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "yolt/platform/system.hpp"

namespace yolt::platform {

// The desktop's clipboard, for text. `set_text` puts the whole text there
// (a NUL included) and answers whether the clipboard took it.
class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual bool set_text(std::string_view text) = 0;
};

// The freedesktop clipboard tools: wl-copy under Wayland (WAYLAND_DISPLAY
// set), else xclip on the X display (DISPLAY set), found on the PATH of
// `env`; the text goes to the tool's standard input. The tool stays behind
// to serve the clipboard, as the clipboard's owner must. Without a display
// or the tool nothing is copied (false).
class ToolClipboard final : public Clipboard {
 public:
  explicit ToolClipboard(const Environment& env) : env_(env) {}
  bool set_text(std::string_view text) override;

 private:
  const Environment& env_;
};

// Keeps every text it is given, for tests; `takes` is what it answers.
class RecordingClipboard final : public Clipboard {
 public:
  bool takes = true;
  bool set_text(std::string_view text) override {
    std::lock_guard lock(mutex_);
    if (takes) texts_.emplace_back(text);
    return takes;
  }
  std::vector<std::string> texts() const {
    std::lock_guard lock(mutex_);
    return texts_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> texts_;
};

}  // namespace yolt::platform
