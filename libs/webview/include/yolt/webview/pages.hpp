#pragma once
// The program's own pages, served to the web views through the custom URI
// scheme from a table compiled into the program.

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace yolt::webview {

// The scheme and host the pages are served under: "yolt://localhost/settings.html".
inline constexpr std::string_view page_scheme = "yolt";
inline constexpr std::string_view page_origin = "yolt://localhost";

// Sent with every page file: nothing from the network; inline styles and
// data: images are allowed.
inline constexpr std::string_view content_security_policy =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; font-src 'self'; img-src 'self' data:";

// One embedded file: its absolute path ("/settings.html"), content type and bytes.
struct PageFile {
  std::string_view path;
  std::string_view content_type;
  std::string_view bytes;
};

// What the scheme handler answers for one address.
struct PageResponse {
  int status = 200;  // 200, or 404 for a path the table does not hold
  std::string_view content_type;
  std::string_view bytes;
  std::vector<std::pair<std::string, std::string>> headers;
};

// The generated context: the page table indexed by path, built once before
// the application (on its own thread at start-up) and then only read.
class Context {
 public:
  explicit Context(std::span<const PageFile> pages);

  // Answers an address of our scheme ("yolt://localhost/a.js?x=1#y") or a
  // bare path ("/a.js"); the query and fragment are not part of the path,
  // and "/" is "/index.html".
  PageResponse serve(std::string_view address) const;
  std::size_t page_count() const { return pages_.size(); }

 private:
  std::map<std::string, PageFile, std::less<>> pages_;
};

// The path part of an address of our scheme, without query and fragment;
// empty for an address of any other scheme or host.
std::string page_path(std::string_view address);

// The address of a page given relative to the pages ("settings.html?theme=dark").
std::string page_address(std::string_view relative);

}  // namespace yolt::webview
