#pragma once
// The framework's argument reader: one named argument of a page command,
// read by its kind. Keys match exactly; keys a command does not read are
// ignored. A missing or mistyped argument gives the framework's
// invalid-arguments error, which names the command and the key.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "yolt/foundation/json.hpp"
#include "yolt/webview/app.hpp"
#include "yolt/webview/invoke.hpp"

namespace yolt::webview {

Result<std::string> arg_text(const InvokeRequest& request, std::string_view key);
Result<bool> arg_bool(const InvokeRequest& request, std::string_view key);
// Any JSON number.
Result<double> arg_number(const InvokeRequest& request, std::string_view key);
// A non-negative integer.
Result<std::uint64_t> arg_count(const InvokeRequest& request, std::string_view key);
// A string; null or a missing key give none.
Result<std::optional<std::string>> arg_optional_text(const InvokeRequest& request, std::string_view key);
// A non-negative integer; null or a missing key give none.
Result<std::optional<std::uint64_t>> arg_optional_count(const InvokeRequest& request, std::string_view key);
// The argument's value as it came, for a reader of its own (a change
// request); report that reader's failure with `invalid_argument`.
Result<const json::Value*> arg_value(const InvokeRequest& request, std::string_view key);

// "command `c`: missing argument `k`"
WebviewError missing_argument(std::string_view command, std::string_view key);
// "command `c`: invalid argument `k`: <reason>"
WebviewError invalid_argument(std::string_view command, std::string_view key, std::string_view reason);

}  // namespace yolt::webview
