/*
 * Maps addresses under page_origin to paths and serves the page stored under that path, or a 404
 * carrying the same security headers.
 */
#include "yolt/webview/pages.hpp"

#include <fmt/format.h>

namespace yolt::webview {

Context::Context(std::span<const PageFile> pages) {
  // emplace keeps the first page when two share a path.
  for (const PageFile& page : pages) pages_.emplace(std::string(page.path), page);
}

std::string page_path(std::string_view address) {
  const std::string prefix = fmt::format("{}/", page_origin);
  std::string_view path;
  if (address.starts_with('/')) {
    path = address;
  } else if (address.starts_with(prefix)) {
    // One less than the prefix length, so the path keeps its leading slash.
    path = address.substr(prefix.size() - 1);
  } else {
    return {};
  }
  // "/settings.html?a#b" becomes "/settings.html"; with neither mark present, find_first_of gives
  // npos and the whole path stays.
  path = path.substr(0, path.find_first_of("?#"));
  if (path == "/") return "/index.html";
  return std::string(path);
}

std::string page_address(std::string_view relative) {
  while (relative.starts_with('/')) relative.remove_prefix(1);
  return fmt::format("{}/{}", page_origin, relative);
}

PageResponse Context::serve(std::string_view address) const {
  PageResponse response;
  response.headers = {{"Content-Security-Policy", std::string(content_security_policy)},
                      {"X-Content-Type-Options", "nosniff"}};
  const std::string path = page_path(address);
  // Stored paths must start with a slash to be found.
  auto it = pages_.find(path);
  if (path.empty() || it == pages_.end()) {
    response.status = 404;
    response.content_type = "text/plain";
    response.bytes = "not found";
    return response;
  }
  response.content_type = it->second.content_type;
  response.bytes = it->second.bytes;
  return response;
}

}  // namespace yolt::webview
