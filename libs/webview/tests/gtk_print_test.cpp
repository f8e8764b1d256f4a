// The GTK backend's print to PDF on a virtual screen: the web view's own
// print operation writes a PDF file of the page.

#include <gtest/gtest.h>

#include <cstdlib>

#include "gtk_child.hpp"
#include "yolt/platform/files.hpp"
#include "yolt/platform/testing/temp_folder.hpp"
#include "yolt/platform/testing/virtual_screen.hpp"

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
  const platform::Path trace = folder / "trace.log";
  return testing::run_gtk_child(
      display, GtkOptions{trace}, print_pages, "print.html", [&](const AppHandle& handle, const WindowHandle& window) {
        const bool loaded = platform::eventually(
            [&] {
              auto text = platform::read_whole_file(trace);
              return text && text->find("webview: loaded notes") != std::string::npos;
            },
            50s);
        if (!loaded) return 3;
        // A print that never finishes fails the test instead of hanging it.
        auto answer = handle.print_to_pdf(window, print).recv_for(std::chrono::milliseconds(50s));
        const bool written = answer && *answer && **answer;
        const auto bytes = platform::read_whole_file(print.path);
        if (!written) return 4;
        if (!bytes || !bytes->starts_with("%PDF-")) return 5;
        // The page size the print asked for (A4), as the PDF's media box.
        return bytes->find("/MediaBox [0 0 595 842]") == std::string::npos ? 6 : 0;
      });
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
