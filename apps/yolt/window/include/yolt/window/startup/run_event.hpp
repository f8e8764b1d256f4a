#pragma once

#include "yolt/webview/app.hpp"

namespace yolt::window {

// The framework's run-event callback. On exit, with no usage-upload worker
// of its own, the process tells the engine's tray host (WM_APP + 7) so that
// the engine sends the queued usage counts; nothing is posted when the
// engine is not running.
void on_run_event(const webview::AppHandle& app, webview::RunEvent event);

}  // namespace yolt::window
