#pragma once
// Open requests: bringing an open window forward or building it, the
// listener for later starts of the program, and the short threads around
// windows.

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "yolt/foundation/clock.hpp"
#include "yolt/platform/error.hpp"
#include "yolt/platform/files.hpp"
#include "yolt/platform/single_instance.hpp"
#include "yolt/webview/app.hpp"
#include "yolt/window/startup/window_request.hpp"

namespace yolt::window {

// How long a new window waits for its page to ask to be shown.
inline constexpr std::chrono::seconds show_fallback_delay{3};

using Sleeper = std::function<void(std::chrono::milliseconds)>;
// Starts the show fallback of a new window (a thread of its own).
using FallbackStarter = std::function<void(webview::WindowHandle)>;

// After `sleep(3 s)`, shows the window when it is not visible; a window closed
// meanwhile stays closed. Errors are ignored; the window is not focused.
void show_window_fallback(const webview::WindowHandle& window, const Sleeper& sleep);
// show_window_fallback on a new thread, with real sleep.
void start_show_fallback(webview::WindowHandle window);

// An open window of the request's label is un-minimised, shown and focused,
// and a notes window is sent `people`, or `pick` with the call; otherwise the
// window is built from the app state's theme and its show fallback started.
webview::Result<void> route_window_request(const webview::AppHandle& app, const WindowRequest& request,
                                           const FallbackStarter& start_fallback = start_show_fallback);

// One turn of the listener: waits for the event, reads (at most 4 KiB of) the
// request file and deletes it, and routes what it asked for. False when the
// wait failed, which ends the listener.
bool serve_open_request(const webview::AppHandle& app, const platform::Path& request_file, platform::NamedEvent& event);
// The listener thread's body: serve_open_request until it fails.
void listen_open_requests(webview::AppHandle app, platform::Path request_file, platform::NamedEvent event);

// The framework's set-up hook: the listener (when there is an event) and the
// thread that opens the first window, each on a thread of its own. The error
// is the system's refusal of either thread.
struct SetupInputs {
  platform::Path request_file;
  std::shared_ptr<platform::NamedEvent> event;  // none: no listener in this process
  WindowRequest initial;
};
std::expected<void, platform::SysError> setup_app(const webview::AppHandle& app, SetupInputs inputs);

// Thread bodies the page commands start and do not wait for.
void open_people_window(const webview::AppHandle& app);
void open_settings_window(const webview::AppHandle& app);
// `build` (none: unordered) is held for the whole rebuild.
void rebuild_memory_in_background(platform::Path home, std::shared_ptr<const Clock> clock,
                                  std::shared_ptr<std::mutex> build = {});
// rebuild_memory_in_background on a new detached thread; a thread the
// system refuses leaves the index to the next rebuild.
void start_memory_rebuild_thread(platform::Path home, std::shared_ptr<const Clock> clock,
                                 std::shared_ptr<std::mutex> build);

}  // namespace yolt::window
