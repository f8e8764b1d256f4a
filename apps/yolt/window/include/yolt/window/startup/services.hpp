#pragma once
// What the page commands need of the shell besides the app state, kept in
// the framework's state store under its own type (take it with
// `request.app.state<ShellServices>()`).
//
// The other services of the shell live where their seam is:
// - the clipboard and the Save dialog: `webview::AppHandle::set_clipboard_text`
//   and `save_file_dialog` (they run on the user-interface thread);
// - links and files: `desktop->scheme_has_handler` and `desktop->shell_open`;
// - the login item: login_item.hpp over `login_item`.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "yolt/platform/file_system.hpp"
#include "yolt/platform/files.hpp"
#include "yolt/platform/machine.hpp"
#include "yolt/platform/runtime.hpp"
#include "yolt/platform/shell.hpp"
#include "yolt/platform/tray_host.hpp"
#include "yolt/window/engine/engine.hpp"

namespace yolt::window {

struct ShellServices {
  std::shared_ptr<platform::Runtime> runtime;        // the async runtime of the asynchronous commands
  std::shared_ptr<const platform::Desktop> desktop;  // links and files
  std::shared_ptr<platform::MessageWindows> tray;    // the engine's tray host window
  EngineRunner engine;                               // how the engine is started
  std::optional<platform::Path> login_item;          // the autostart entry; none without a home folder
  // The user's measurement system (the paper of prints); none: unknown, A4.
  std::optional<platform::MeasurementSystem> measurement;
  // "Yolt Share" in the user's temporary folder, emptied at start-up; none
  // when there is no temporary folder.
  std::optional<platform::Path> share_folder;
  // Changes to the environment of the system tools (ffmpeg); none: theirs is ours.
  std::vector<std::pair<std::string, std::optional<std::string>>> tools;
  // The file services the commands' saves go through; none: the system's.
  std::shared_ptr<const platform::FileSystem> files;
};

inline const platform::FileSystem& files_of(const ShellServices* services) {
  return services != nullptr && services->files ? *services->files : platform::real_files();
}

}  // namespace yolt::window
