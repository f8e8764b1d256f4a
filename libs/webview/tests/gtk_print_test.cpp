// The GTK backend's print to PDF on a virtual screen: the web view's own
// print operation writes a PDF file of the page. It runs in a child of the
// test (a death test that exits on its own), since GTK and the web engine
// keep caches to the end that the leak checker would report.

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "yolt/platform/files.hpp"
#include "yolt/platform/testing/temp_folder.hpp"
#include "yolt/platform/testing/virtual_screen.hpp"
#include "yolt/webview/app.hpp"
#include "yolt/webview/gtk.hpp"

namespace yolt::webview {
namespace {

using namespace std::chrono_literals;

constexpr PageFile print_pages[] = {
    {"/print.html", "text/html; charset=utf-8",
     "<!doctype html><html><body style=\"background:#eef\"><h1>Notes of the call</h1><p>Ship on Monday.</p>"
     "</body></html>"},
};

// 0 when the file was written and is a PDF; another code says where it failed.
int print_once(const std::string& display, const platform::Path& folder, const PdfPrint& print) {
  ::setenv("DISPLAY", display.c_str(), 1);
  ::unsetenv("WAYLAND_DISPLAY");
  const platform::Path trace = folder / "trace.log";
  auto backend = make_gtk_backend(GtkOptions{trace});
  if (!backend) return 2;
  const Context context(print_pages);
  AppConfig config;
  config.exit_when_last_window_closes = false;
  App app(std::move(*backend), context, std::move(config));
  const AppHandle handle = app.handle();
  int code = 3;
  std::thread driver([&] {
    WindowOptions options;
    options.label = "notes";
    options.page = "print.html";
    options.visible = true;
    auto window = handle.build_window(options);
    const bool loaded = window && platform::eventually(
                                      [&] {
                                        auto text = platform::read_whole_file(trace);
                                        return text && text->find("webview: loaded notes") != std::string::npos;
                                      },
                                      50s);
    if (loaded) {
      // A print that never finishes fails the test instead of hanging it.
      auto answer = handle.print_to_pdf(*window, print).recv_for(std::chrono::milliseconds(50s));
      const bool written = answer && *answer && **answer;
      const auto bytes = platform::read_whole_file(print.path);
      code = !written ? 4 : !bytes || !bytes->starts_with("%PDF-") ? 5 : 0;
      // The page size the print asked for (A4), as the PDF's media box.
      if (code == 0 && bytes->find("/MediaBox [0 0 595 842]") == std::string::npos) code = 6;
    }
    handle.exit(0);
  });
  app.run();
  driver.join();
  return code;
}

TEST(GtkPrint, WritesThePageAsAPdfFile) {
  auto screen = platform::VirtualScreen::start();
  if (!screen) GTEST_SKIP() << "Xvfb could not be started (scripts/setup installs it), so no real print is tested";
  platform::TempFolder folder;
  PdfPrint print;
  print.path = (folder.path() / "call.pdf").string();
  print.width = 595.28;
  print.height = 841.89;
  EXPECT_EXIT(std::_Exit(print_once(screen->name(), folder.path(), print)), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace yolt::webview
