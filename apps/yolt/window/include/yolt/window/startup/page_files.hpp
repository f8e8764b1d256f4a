#pragma once
// The program's embedded pages: path, content type and bytes of each file,
// served to the windows through the framework's URI scheme.

#include <span>

#include "yolt/webview/pages.hpp"

namespace yolt::window {

std::span<const webview::PageFile> page_files();

}  // namespace yolt::window
