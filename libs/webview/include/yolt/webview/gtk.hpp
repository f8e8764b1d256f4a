#pragma once
// The real backend: GTK 3 windows, each with one WebKitGTK web view.

#include <filesystem>
#include <memory>
#include <optional>

#include "yolt/webview/app.hpp"

namespace yolt::webview {

struct GtkOptions {
  // When given, a line is appended to this file when a window's page has
  // loaded ("webview: loaded <label> <address>") and when a window is first
  // mapped on the screen ("webview: shown <label>"), for tests that drive
  // the program.
  std::optional<std::filesystem::path> trace_file;
};

// Opens the display on this thread, which must then be the one that runs the
// App. Fails with "cannot open the display" when there is none.
Result<std::unique_ptr<Backend>> make_gtk_backend(GtkOptions options);

}  // namespace yolt::webview
