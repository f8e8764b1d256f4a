/*
 * On exit, stops the telemetry uploader, and only when that does not return true, or there are no
 * diagnostics, posts to the tray host. Other events are ignored.
 */
#include "yolt/window/startup/run_event.hpp"

#include "yolt/core/telemetry/telemetry.hpp"
#include "yolt/window/startup/app_state.hpp"
#include "yolt/window/startup/services.hpp"

namespace yolt::window {

void on_run_event(const webview::AppHandle& app, webview::RunEvent event) {
  if (event != webview::RunEvent::exit) return;
  auto state = app.try_state<Yolt>();
  if (state && state->diagnostics && telemetry::stop_uploader_at_exit(*state->diagnostics)) return;
  auto services = app.try_state<ShellServices>();
  if (services && services->tray) (void)platform::post_to_tray_host(*services->tray, 7);
}

}  // namespace yolt::window
