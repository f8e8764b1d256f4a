// The strict readers of json.hpp: typed_read.hpp's over the Reader
// interface.

#include "yolt/foundation/json/typed_read.hpp"

namespace yolt::json {

// These wrappers hold no logic of their own. The typed:: prefix is needed: an unqualified call
// would find the wrapper itself and recurse without end.
Result<std::string> read_string(Reader& reader) { return typed::read_string(reader); }
Result<bool> read_bool(Reader& reader) { return typed::read_bool(reader); }
Result<double> read_f64(Reader& reader) { return typed::read_f64(reader); }
Result<std::int64_t> read_i64(Reader& reader) { return typed::read_i64(reader); }
Result<std::uint64_t> read_u64(Reader& reader) { return typed::read_u64(reader); }

Result<void> read_array(Reader& reader, const std::function<Result<void>(Reader&)>& element) {
  return typed::read_array(reader, element);
}

// The key comes to the callback by value, so it can be moved out and kept.
Result<void> read_map(Reader& reader, const std::function<Result<void>(std::string key, Reader&)>& entry) {
  return typed::read_map(reader, entry);
}

// The callback learns the field by a position, not by its name, so code switching on it must be
// kept in step with `shape`.
Result<void> read_record(Reader& reader, const RecordShape& shape,
                         const std::function<Result<void>(std::size_t position, Reader&)>& field) {
  return typed::read_record(reader, shape, field);
}

Result<std::size_t> read_variant(Reader& reader, std::string_view enum_name,
                                 std::span<const std::string_view> variants) {
  return typed::read_variant(reader, enum_name, variants);
}

}  // namespace yolt::json
