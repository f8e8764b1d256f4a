// The program's embedded pages: the packed table of page/ (libs/page-files),
// decompressed once, on the first call (the framework's context is built
// from it on its own thread before the first window).
#include "yolt/window/startup/page_files.hpp"

#include <cstdio>
#include <cstdlib>

#include "yolt/page/served_pages.hpp"

namespace yolt::window {

std::span<const webview::PageFile> page_files() {
  static const page::ServedPages served = [] {
    auto unpacked = page::ServedPages::unpack();
    if (!unpacked) {
      // A fault of the build: without its pages the program has nothing to show.
      std::fprintf(stderr, "yolt: the page file %s does not decode\n", unpacked.error().c_str());
      std::abort();
    }
    return std::move(*unpacked);
  }();
  return served.files();
}

}  // namespace yolt::window
