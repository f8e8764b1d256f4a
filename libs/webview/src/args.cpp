/*
 * Reads typed arguments out of a page command's JSON args. Each typed reader pairs a key with one
 * JSON read function and goes through read_as, directly or by way of read_optional_as, so a
 * missing or ill-typed argument gives an error text that names both the command and the key.
 */
#include "yolt/webview/args.hpp"

#include <fmt/format.h>

namespace yolt::webview {
namespace {

// Null when the args are not an object or lack the key. A key present with a JSON null still gives
// a pointer, which borrows from the request.
const json::Value* find(const InvokeRequest& request, std::string_view key) {
  if (!request.args.is_object()) return nullptr;
  auto it = request.args.find(std::string(key));
  return it == request.args.end() ? nullptr : &*it;
}

template <class T>
Result<T> read_as(const InvokeRequest& request, std::string_view key, json::Result<T> (*read)(json::Reader&)) {
  const json::Value* value = find(request, key);
  if (value == nullptr) return std::unexpected(missing_argument(request.command, key));
  // A page's numbers arrive parsed, non-negative integers as unsigned; one
  // built in code (a test, the invoke tool) may hold 3 as a signed integer.
  json::Value unsigned_form;
  // A signed 3 is copied into unsigned_form as unsigned 3 and read from there; a signed -3 keeps
  // its form, and the reader decides on it.
  if (value->is_number_integer() && !value->is_number_unsigned() && value->get<std::int64_t>() >= 0) {
    unsigned_form = value->get<std::uint64_t>();
    value = &unsigned_form;
  }
  auto reader = json::value_reader(*value);
  auto got = read(*reader);
  if (!got) return std::unexpected(invalid_argument(request.command, key, got.error().message));
  return std::move(*got);
}

template <class T>
Result<std::optional<T>> read_optional_as(const InvokeRequest& request, std::string_view key,
                                          json::Result<T> (*read)(json::Reader&)) {
  // An absent key and an explicit null both give an empty optional, but a present value of the
  // wrong type is still an error, not treated as absent.
  const json::Value* value = find(request, key);
  if (value == nullptr || value->is_null()) return std::optional<T>();
  auto got = read_as<T>(request, key, read);
  if (!got) return std::unexpected(got.error());
  return std::optional<T>(std::move(*got));
}

}  // namespace

WebviewError missing_argument(std::string_view command, std::string_view key) {
  return {fmt::format("command `{}`: missing argument `{}`", command, key)};
}

WebviewError invalid_argument(std::string_view command, std::string_view key, std::string_view reason) {
  return {fmt::format("command `{}`: invalid argument `{}`: {}", command, key, reason)};
}

Result<std::string> arg_text(const InvokeRequest& request, std::string_view key) {
  return read_as<std::string>(request, key, json::read_string);
}

Result<bool> arg_bool(const InvokeRequest& request, std::string_view key) {
  return read_as<bool>(request, key, json::read_bool);
}

Result<double> arg_number(const InvokeRequest& request, std::string_view key) {
  return read_as<double>(request, key, json::read_f64);
}

Result<std::uint64_t> arg_count(const InvokeRequest& request, std::string_view key) {
  return read_as<std::uint64_t>(request, key, json::read_u64);
}

Result<std::optional<std::string>> arg_optional_text(const InvokeRequest& request, std::string_view key) {
  return read_optional_as<std::string>(request, key, json::read_string);
}

Result<std::optional<std::uint64_t>> arg_optional_count(const InvokeRequest& request, std::string_view key) {
  return read_optional_as<std::uint64_t>(request, key, json::read_u64);
}

// JSON null counts as a value here, so only an absent key fails. The pointer leads into
// request.args and must not outlive the request.
Result<const json::Value*> arg_value(const InvokeRequest& request, std::string_view key) {
  const json::Value* value = find(request, key);
  if (value == nullptr) return std::unexpected(missing_argument(request.command, key));
  return value;
}

}  // namespace yolt::webview
