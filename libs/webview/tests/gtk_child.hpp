// The GTK backend's tests run in a child of the test (a death test that
// exits on its own), since GTK and the web engine keep caches to the end
// that the leak checker would report. This runs one such child's app on
// `display`: the notes window is opened with `page`, `drive` runs beside the
// event loop with the app's handle and that window, and its code is the
// child's (2 and 3: no backend, no window).
#pragma once

#include <cstdlib>
#include <span>
#include <string>
#include <thread>

#include "yolt/webview/app.hpp"
#include "yolt/webview/gtk.hpp"

namespace yolt::webview::testing {

template <class Drive>
int run_gtk_child(const std::string& display, GtkOptions options, std::span<const PageFile> pages,
                  const std::string& page, Drive drive) {
  ::setenv("DISPLAY", display.c_str(), 1);
  ::unsetenv("WAYLAND_DISPLAY");
  auto backend = make_gtk_backend(std::move(options));
  if (!backend) return 2;
  const Context context(pages);
  AppConfig config;
  config.exit_when_last_window_closes = false;
  App app(std::move(*backend), context, std::move(config));
  const AppHandle handle = app.handle();
  int code = 3;
  std::thread driver([&] {
    WindowOptions window_options;
    window_options.label = "notes";
    window_options.page = page;
    window_options.visible = true;
    if (auto window = handle.build_window(window_options)) code = drive(handle, *window);
    handle.exit(0);
  });
  app.run();
  driver.join();
  return code;
}

}  // namespace yolt::webview::testing
