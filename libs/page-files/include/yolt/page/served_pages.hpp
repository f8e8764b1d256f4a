#pragma once
// The page table decompressed once, at start-up, into the form the
// framework's URI scheme serves from.

#include <expected>
#include <span>
#include <string>
#include <vector>

#include "yolt/webview/pages.hpp"

namespace yolt::page {

class ServedPages {
 public:
  // Every file of the table, or the path of the first one that does not
  // decode (a build fault: the program cannot show its windows).
  static std::expected<ServedPages, std::string> unpack();

  // Views into this object's own buffer: valid while it lives (moves keep them).
  std::span<const webview::PageFile> files() const { return files_; }

 private:
  std::vector<char> bytes_;
  std::vector<webview::PageFile> files_;
};

}  // namespace yolt::page
