#pragma once
// The page files the program carries: the three page shells and their
// assets, each compressed with Brotli. The build makes the table from
// page/ (content-hash names for the assets, the shells pointing at them).

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace yolt::page {

struct PageFile {
  std::string_view path;          // as served: "/settings.html", "/assets/core-B1x2y3z4.js"
  std::string_view content_type;  // "text/html; charset=utf-8", "image/png", ...
  std::string_view brotli;        // the compressed bytes
  std::size_t size = 0;           // bytes after decompression
};

// Every page file, the shells last.
std::span<const PageFile> page_files();

// The file served at `path` (no query, no fragment); none for any other path.
const PageFile* find_page_file(std::string_view path);

// The file's bytes, or none when its compressed bytes do not decode to
// exactly `size` bytes.
std::optional<std::string> page_file_bytes(const PageFile& file);

}  // namespace yolt::page
