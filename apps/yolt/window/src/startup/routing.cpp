#include "yolt/window/startup/routing.hpp"

#include <thread>
#include <utility>

#include "yolt/foundation/json_write.hpp"
#include "yolt/core/memory/index_reindex.hpp"
#include "yolt/platform/thread.hpp"
#include "yolt/platform/utf8.hpp"
#include "yolt/window/startup/startup.hpp"

namespace yolt::window {

void show_window_fallback(const webview::WindowHandle& window, const Sleeper& sleep) {
  sleep(std::chrono::duration_cast<std::chrono::milliseconds>(show_fallback_delay));
  // A closed window answers with an error, so it is never shown again.
  if (auto visible = window.is_visible(); visible && !*visible) (void)window.show();
}

void start_show_fallback(webview::WindowHandle window) {
  // Without the thread the window is shown when its page asks, as always;
  // only a page that never asks leaves it hidden.
  (void)platform::start_detached_thread([window = std::move(window)] {
    show_window_fallback(window, [](std::chrono::milliseconds delay) { std::this_thread::sleep_for(delay); });
  });
}

webview::Result<void> route_window_request(const webview::AppHandle& app, const WindowRequest& request,
                                           const FallbackStarter& start_fallback) {
  if (auto open = app.window(window_label(request))) {
    (void)open->unminimize();
    (void)open->show();
    (void)open->set_focus();
    if (request.kind == WindowRequest::Kind::people) {
      (void)open->emit("people", "null");
    } else if (request.kind == WindowRequest::Kind::notes && request.call) {
      (void)open->emit("pick", json::to_compact(json::Value(*request.call)));
    }
    return {};
  }
  auto state = app.state<Yolt>();
  if (!state) return std::unexpected(state.error());
  // Two requests for one label may both get here; the framework builds only
  // the first, and the other ends with its error.
  auto built = app.build_window(window_options(request, (*state)->theme));
  if (!built) return std::unexpected(built.error());
  start_fallback(std::move(*built));
  return {};
}

bool serve_open_request(const webview::AppHandle& app, const platform::Path& request_file,
                        platform::NamedEvent& event) {
  if (!event.wait()) return false;
  std::string text;
  // One byte over the limit tells a file that is too large.
  if (auto read = platform::read_file_prefix(request_file, request_file_limit + 1);
      read && read->size() <= request_file_limit && platform::is_valid_utf8(*read)) {
    text = std::move(*read);
  }
  (void)platform::remove_file(request_file);
  (void)route_window_request(app, request_from_text(text));
  return true;
}

void listen_open_requests(webview::AppHandle app, platform::Path request_file, platform::NamedEvent event) {
  while (serve_open_request(app, request_file, event)) {
  }
}

std::expected<void, platform::SysError> setup_app(const webview::AppHandle& app, SetupInputs inputs) {
  if (inputs.event) {
    auto listening = platform::start_detached_thread([app, file = inputs.request_file, event = inputs.event]() mutable {
      listen_open_requests(app, std::move(file), std::move(*event));
    });
    if (!listening) return listening;
  }
  return platform::start_detached_thread([app, request = inputs.initial] { (void)route_window_request(app, request); });
}

void open_people_window(const webview::AppHandle& app) { (void)route_window_request(app, WindowRequest::people()); }

void open_settings_window(const webview::AppHandle& app) { (void)route_window_request(app, WindowRequest::settings()); }

void rebuild_memory_in_background(platform::Path home, std::shared_ptr<const Clock> clock,
                                  std::shared_ptr<std::mutex> build) {
  if (!clock) return;
  std::unique_lock<std::mutex> building;
  if (build) building = std::unique_lock(*build);
  // The outcome is dropped: the rebuild logs its own line.
  rebuild_memory_index(home, *clock);
}

void start_memory_rebuild_thread(platform::Path home, std::shared_ptr<const Clock> clock,
                                 std::shared_ptr<std::mutex> build) {
  // A refused thread rebuilds nothing; the next command that reads the
  // index brings it up to date.
  (void)platform::start_detached_thread([home = std::move(home), clock = std::move(clock), build = std::move(build)] {
    rebuild_memory_in_background(home, clock, build);
  });
}

}  // namespace yolt::window
