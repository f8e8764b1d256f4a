/*
 * Reads a command's arguments from JSON and turns refusals into texts that name the command.
 * argument_limits_broken judges the size and nesting of the whole value and is meant to run before
 * single arguments are read. The Arguments methods then look up one key through find, pass it to a
 * strict reader and return either the value or an error built from the key and the reason.
 */
#include "yolt/window/windows_args.hpp"

#include <fmt/format.h>

#include <utility>
#include <vector>

#include "yolt/platform/utf8.hpp"

namespace yolt::window {

// A missing "name" for command "x" reads: invalid argument `name` of command `x`: missing.
std::string argument_error(std::string_view command, std::string_view key, std::string_view reason) {
  return fmt::format("invalid argument `{}` of command `{}`: {}", key, command, reason);
}

std::string arguments_error(std::string_view command, std::string_view reason) {
  return fmt::format("invalid arguments of command `{}`: {}", command, reason);
}

// Walks the tree with its own stack instead of recursion, so deep nesting cannot exhaust the call
// stack. Containers count as values too, and the root has depth 1: {"a":[1]} counts three values
// and one byte of text. An empty result means that the limits hold.
std::optional<std::string> argument_limits_broken(const json::Value& args) {
  struct Open {
    const json::Value* value;
    std::size_t depth;
  };
  std::vector<Open> stack{{&args, 1}};
  std::size_t values = 0;
  std::size_t text_bytes = 0;
  while (!stack.empty()) {
    // Copied, because pop_back destroys the element on the stack.
    const Open open = stack.back();
    stack.pop_back();
    if (++values > argument_value_limit) return "too large";
    const json::Value& v = *open.value;
    if (v.is_string()) {
      text_bytes += v.get_ref<const std::string&>().size();
    } else if (v.is_array() || v.is_object()) {
      // Only containers are held to the depth limit, so plain values inside the deepest permitted
      // container pass.
      if (open.depth > argument_depth_limit) return "nested too deeply";
      for (auto it = v.begin(); it != v.end(); ++it) {
        // Keys count towards the text limit like string values; array elements have no key to ask
        // for.
        if (v.is_object()) text_bytes += it.key().size();
        stack.push_back({&it.value(), open.depth + 1});
      }
    }
    if (text_bytes > argument_text_limit) return "too large";
  }
  return std::nullopt;
}

// Null stands both for an absent key and for arguments that are not an object. Otherwise the
// pointer leads into args_, not to a copy.
const json::Value* Arguments::find(std::string_view key) const {
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(key);
  return it == args_.end() ? nullptr : &*it;
}

namespace {

// Reads `value` with one of the JSON layer's strict readers, whose type
// messages ("invalid type: string \"x\", expected a boolean") are the reason.
template <class T>
json::Result<T> read_with(const json::Value& value, json::Result<T> (*read)(json::Reader&)) {
  auto reader = json::value_reader(value);
  return read(*reader);
}

// A count: a non-negative integer however the value holds it (a value built
// in memory keeps a non-negative integer as signed).
json::Result<std::uint64_t> read_count(const json::Value& value) {
  // A signed 5 is converted here. Negative numbers, fractions and other types go on to the strict
  // reader, which supplies the reason for refusing them.
  if (value.is_number_integer() && !value.is_number_unsigned() && value.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  return read_with<std::uint64_t>(value, json::read_u64);
}

}  // namespace

// The checks run in order of type, UTF-8, then NUL, and the first to fail gives the reason.
Outcome<std::string> Arguments::checked_text(std::string_view key, const json::Value& value,
                                             bool refuse_nul) const {
  auto read = read_with<std::string>(value, json::read_string);
  if (!read) return std::unexpected(error(key, read.error().message));
  if (!platform::is_valid_utf8(*read)) return std::unexpected(error(key, "invalid UTF-8"));
  if (refuse_nul && read->find('\0') != std::string::npos) {
    return std::unexpected(error(key, "contains a NUL character"));
  }
  return std::move(*read);
}

Outcome<std::string> Arguments::text(std::string_view key) const {
  const auto* value = find(key);
  if (!value) return std::unexpected(error(key, "missing"));
  return checked_text(key, *value, false);
}

// Differs from text() only in refusing an embedded NUL, at which a C string would end early.
Outcome<std::string> Arguments::name_text(std::string_view key) const {
  const auto* value = find(key);
  if (!value) return std::unexpected(error(key, "missing"));
  return checked_text(key, *value, true);
}

// A key present with null is not "missing" here: null goes to the reader like any other value.
// Only the two optional readers take null as absent.
Outcome<bool> Arguments::boolean(std::string_view key) const {
  const auto* value = find(key);
  if (!value) return std::unexpected(error(key, "missing"));
  auto read = read_with<bool>(*value, json::read_bool);
  if (!read) return std::unexpected(error(key, read.error().message));
  return *read;
}

Outcome<double> Arguments::number(std::string_view key) const {
  const auto* value = find(key);
  if (!value) return std::unexpected(error(key, "missing"));
  auto read = read_with<double>(*value, json::read_f64);
  if (!read) return std::unexpected(error(key, read.error().message));
  return *read;
}

Outcome<std::size_t> Arguments::count(std::string_view key) const {
  const auto* value = find(key);
  if (!value) return std::unexpected(error(key, "missing"));
  auto read = read_count(*value);
  if (!read) return std::unexpected(error(key, read.error().message));
  // Matters where size_t is narrower than 64 bits: on a 32-bit build 4294967296 would otherwise be
  // cut to 0.
  if (*read > static_cast<std::uint64_t>(static_cast<std::size_t>(-1))) {
    return std::unexpected(error(key, "out of range"));
  }
  return static_cast<std::size_t>(*read);
}

Outcome<std::optional<std::string>> Arguments::optional_text(std::string_view key) const {
  const auto* value = find(key);
  if (!value || value->is_null()) return std::optional<std::string>();
  auto read = checked_text(key, *value, false);
  // checked_text has already put the key into this error, so it is passed on unwrapped.
  if (!read) return std::unexpected(std::move(read.error()));
  return std::optional<std::string>(std::move(*read));
}

// The result stays 64 bits wide, so the range check of count() is not needed.
Outcome<std::optional<std::uint64_t>> Arguments::optional_count(std::string_view key) const {
  const auto* value = find(key);
  if (!value || value->is_null()) return std::optional<std::uint64_t>();
  auto read = read_count(*value);
  if (!read) return std::unexpected(error(key, read.error().message));
  return std::optional<std::uint64_t>(*read);
}

// Hands out the raw value with no type check, null included. On success the pointer is not null
// and stays valid only as long as the arguments do.
Outcome<const json::Value*> Arguments::value(std::string_view key) const {
  const auto* value = find(key);
  if (!value) return std::unexpected(error(key, "missing"));
  return value;
}

}  // namespace yolt::window
