#include "welcome/welcome_commands.hpp"

#include <fmt/format.h>

#include <optional>
#include <utility>

#include "commands/command_helpers.hpp"
#include "settings/notes_commands.hpp"
#include "yolt/platform/audio_endpoints.hpp"
#include "yolt/platform/thread.hpp"
#include "yolt/window/settings/notes_models.hpp"
#include "yolt/window/startup/routing.hpp"
#include "yolt/window/welcome/welcome.hpp"
#include "yolt/window/commands/arguments.hpp"

namespace yolt::window {
namespace {

// Steps shared by both ways out of the welcome: the calling window (none
// once the command has failed with the framework's text), then the marker.
std::optional<webview::WindowHandle> end_welcome(webview::InvokeRequest& request, const Yolt& app) {
  auto window = request.app.window(request.window);
  if (!window) {
    request.resolver.reject(fmt::format("window `{}` is closed", request.window));
    return std::nullopt;
  }
  leave_welcome_marker(app.home);
  return window;
}

// Asks the calling window to close once the page has had its answer; a
// failure is dropped. The framework queues a command's answer when the
// command returns, so the close is queued from a task that runs after it.
void close_after_answer(const webview::InvokeRequest& request, webview::WindowHandle window) {
  (void)request.app.run_on_ui_thread([app = request.app, window = std::move(window)]() mutable {
    (void)app.run_on_ui_thread([window = std::move(window)] { (void)window.close(); });
  });
}

}  // namespace

void welcome_status_command(webview::InvokeRequest request, const CommandEnv& env) {
  const auto app = take_app(request);
  if (!app) return;
  const WelcomeSources sources{consent_registry(env), platform::system_audio_endpoints(),
                               first_run_folder_of(app->home, model_store_home_of(env, app->home))};
  request.resolver.resolve_json(write_welcome_status(build_welcome_status(*app, sources)));
}

void set_welcome_name_command(webview::InvokeRequest request, const CommandEnv&) {
  const auto app = take_app(request);
  if (!app) return;
  auto name = Arguments(request).text("name");
  if (!take_argument(request, name)) return;
  auto saved = set_welcome_name(app->home, *name, *app->clock);
  reply_null(request.resolver, saved ? Outcome<void>() : Outcome<void>(std::unexpected(saved.error().display())));
}

void finish_welcome_command(webview::InvokeRequest request, const CommandEnv&) {
  const auto app = take_app(request);
  if (!app) return;
  auto window = end_welcome(request, *app);
  if (!window) return;
  reply_null(request.resolver, {});
  close_after_answer(request, std::move(*window));
}

void open_settings_command(webview::InvokeRequest request, const CommandEnv&) {
  const auto app = take_app(request);
  if (!app) return;
  auto window = end_welcome(request, *app);
  if (!window) return;
  reply_null(request.resolver, {});
  // The settings window is there before the welcome closes: closing the
  // last window first would end the program. The thread's requests reach
  // the event loop only once this command has returned, so the close still
  // follows the answer.
  const auto started = platform::start_detached_thread([handle = request.app, welcome = *window] {
    open_settings_window(handle);
    (void)welcome.close();
  });
  if (!started) {
    // Without the thread the settings window stays unopened; the welcome
    // has ended all the same.
    close_after_answer(request, std::move(*window));
  }
}

void open_mic_settings_command(webview::InvokeRequest request, const CommandEnv&) {
  const auto services = services_of(request);
  reply_bool(request.resolver, services && services->desktop && open_mic_settings(*services->desktop));
}

}  // namespace yolt::window
