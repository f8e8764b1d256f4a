#pragma once
// Reading a call's take back from its blob: the inverse of write_take, strict
// because the bytes come from other devices.
#include <optional>
#include <string_view>

#include "yolt/foundation/json.hpp"
#include "yolt/core/record/take.hpp"

namespace yolt::sync {

// The object form (`turns` required, `labels`/`context` none when missing,
// other keys skipped, a repeated field refused) or the array form of exactly
// three values; only white space may follow.
json::Result<Take> read_take(std::string_view bytes);
// As read_take, with any reading error as none.
std::optional<Take> parse_take(std::string_view bytes);

}  // namespace yolt::sync
