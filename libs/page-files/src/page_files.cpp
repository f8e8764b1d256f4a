/*
 * Finds packed page files by comparing whole paths along the table, and decompresses one into a
 * new string.
 */
#include "yolt/page/page_files.hpp"

#include <brotli/decode.h>

namespace yolt::page {

const PageFile* find_page_file(std::string_view path) {
  for (const PageFile& file : page_files()) {
    if (file.path == path) return &file;
  }
  return nullptr;
}

std::optional<std::string> page_file_bytes(const PageFile& file) {
  std::string out(file.size, '\0');
  std::size_t size = out.size();
  const auto result =
      BrotliDecoderDecompress(file.brotli.size(), reinterpret_cast<const std::uint8_t*>(file.brotli.data()), &size,
                              reinterpret_cast<std::uint8_t*>(out.data()));
  // Success is not enough: a stream shorter than file.size decodes too, and size then holds the
  // length really written.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != file.size) return std::nullopt;
  return out;
}

}  // namespace yolt::page
