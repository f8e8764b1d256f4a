// What of the byte reader stays out of line: the cold error path and the
// entry points.

#include "yolt/foundation/json/byte_reader.hpp"

#include <fmt/format.h>

#include "json_internal.hpp"

namespace yolt::json {

Error ByteReader::error(std::string message) const {
  std::size_t line = 1, line_start = 0;
  const std::size_t end = offset_ + std::min(pos_, text_.size());
  for (std::size_t i = 0; i < end; ++i) {
    if (document_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return Error{fmt::format("{} at line {} column {}", message, line, end - line_start)};
}

Result<Value> ByteReader::read_value() { return build_value(*this); }

std::unique_ptr<Reader> byte_reader(std::string_view bytes) { return std::make_unique<ByteReader>(bytes); }

Result<void> finish(Reader& reader) {
  if (!reader.from_bytes()) return {};
  return static_cast<ByteReader&>(reader).finish_document();
}

Result<Value> parse_value(std::string_view bytes) {
  ByteReader reader(bytes);
  auto value = reader.read_value();
  if (!value) return value;
  if (auto r = reader.finish_document(); !r) return std::unexpected(r.error());
  return value;
}

}  // namespace yolt::json
