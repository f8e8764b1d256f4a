#pragma once

#include "yolt/foundation/json.hpp"

namespace yolt::json {

// Reads the next value of `reader` whole into a generic value, without
// recursion; nesting counts through the reader's own begin_array/object.
Result<Value> build_value(Reader& reader);

}  // namespace yolt::json
