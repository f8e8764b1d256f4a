#include "yolt/window/run_event.hpp"

#include "yolt/window/services.hpp"

namespace yolt::window {

void on_run_event(const webview::AppHandle& app, webview::RunEvent event) {
  if (event != webview::RunEvent::exit) return;
  // No Telemetry of this build has an upload worker, so the engine is told.
  auto services = app.try_state<ShellServices>();
  if (services && services->tray) (void)platform::post_to_tray_host(*services->tray, 7);
}

}  // namespace yolt::window
