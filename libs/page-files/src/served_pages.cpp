/*
 * Decompresses the whole page table into one buffer, then describes each file as a view into that
 * buffer.
 */
#include "yolt/page/served_pages.hpp"

#include <cassert>

#include "yolt/page/page_files.hpp"

namespace yolt::page {

std::expected<ServedPages, std::string> ServedPages::unpack() {
  ServedPages served;
  std::size_t total = 0;
  for (const PageFile& file : page_files()) total += file.size;
  served.bytes_.reserve(total);  // one buffer, never reallocated while the views are made
  [[maybe_unused]] const char* const buffer = served.bytes_.data();
  // Offsets into the buffer: files of 5, 7 and 2 bytes start at 0, 5 and 12.
  std::vector<std::size_t> starts;
  for (const PageFile& file : page_files()) {
    auto bytes = page_file_bytes(file);
    if (!bytes) return std::unexpected(std::string(file.path));
    assert(bytes->size() == file.size);
    starts.push_back(served.bytes_.size());
    served.bytes_.insert(served.bytes_.end(), bytes->begin(), bytes->end());
  }
  assert(served.bytes_.data() == buffer);
  std::size_t i = 0;
  // The same table order as the loop above, so starts[i] belongs to this file.
  for (const PageFile& file : page_files()) {
    served.files_.push_back(
        {file.path, file.content_type, std::string_view(served.bytes_.data() + starts[i++], file.size)});
  }
  return served;
}

}  // namespace yolt::page
