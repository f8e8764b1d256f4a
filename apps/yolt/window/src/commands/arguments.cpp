/*
 * Reads a request's named arguments and gives either the value or a plain error text that a
 * wrapper can reject with. The size and depth limits are a separate pass over the whole arguments
 * object, which dispatch makes before the wrapper reads from it. Text and names get a further
 * check of their bytes once the framework has read them.
 */
#include "yolt/window/commands/arguments.hpp"

#include <fmt/format.h>

#include <utility>
#include <vector>

#include "yolt/platform/utf8.hpp"
#include "yolt/webview/args.hpp"

namespace yolt::window {
namespace {

template <class T>
Outcome<T> text_of(webview::Result<T> read) {
  if (!read) return std::unexpected(std::move(read.error().message));
  return std::move(*read);
}

}  // namespace

// Walks with its own stack instead of recursion, so deep nesting can't exhaust the call stack.
// Gives the reason, or nothing when the limits hold. For {"a":[1,2]} it counts four values
// (object, array, 1 and 2) and one byte of text, with the object at depth 1 and the array at depth
// 2.
std::optional<std::string> argument_limits_broken(const json::Value& args) {
  struct Open {
    const json::Value* value;
    std::size_t depth;
  };
  std::vector<Open> stack{{&args, 1}};
  std::size_t values = 0;
  std::size_t text_bytes = 0;
  while (!stack.empty()) {
    const Open open = stack.back();
    stack.pop_back();
    if (++values > argument_value_limit) return "too large";
    const json::Value& v = *open.value;
    if (v.is_string()) {
      text_bytes += v.get_ref<const std::string&>().size();
    } else if (v.is_array() || v.is_object()) {
      // Only containers are tested for depth, so a plain value may sit one level below the limit.
      if (open.depth > argument_depth_limit) return "nested too deeply";
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (v.is_object()) text_bytes += it.key().size();
        stack.push_back({&it.value(), open.depth + 1});
      }
    }
    if (text_bytes > argument_text_limit) return "too large";
  }
  return std::nullopt;
}

std::string arguments_error(std::string_view command, std::string_view reason) {
  return fmt::format("command `{}`: the arguments are {}", command, reason);
}

std::string Arguments::error(std::string_view key, std::string_view reason) const {
  return webview::invalid_argument(request_.command, key, reason).message;
}

// NUL is valid UTF-8, so refusing it takes a second test, which only name_text asks for.
Outcome<std::string> Arguments::checked(std::string_view key, std::string text, bool refuse_nul) const {
  if (!platform::is_valid_utf8(text)) return std::unexpected(error(key, "invalid UTF-8"));
  if (refuse_nul && text.find('\0') != std::string::npos)
    return std::unexpected(error(key, "contains a NUL character"));
  return text;
}

Outcome<std::string> Arguments::text(std::string_view key) const {
  auto read = text_of(webview::arg_text(request_, key));
  if (!read) return read;
  return checked(key, std::move(*read), false);
}

Outcome<std::string> Arguments::name_text(std::string_view key) const {
  auto read = text_of(webview::arg_text(request_, key));
  if (!read) return read;
  return checked(key, std::move(*read), true);
}

Outcome<bool> Arguments::boolean(std::string_view key) const { return text_of(webview::arg_bool(request_, key)); }

Outcome<double> Arguments::number(std::string_view key) const { return text_of(webview::arg_number(request_, key)); }

Outcome<std::size_t> Arguments::count(std::string_view key) const {
  auto read = text_of(webview::arg_count(request_, key));
  if (!read) return std::unexpected(std::move(read.error()));
  // Matters where size_t is narrower than 64 bits: the cast below would otherwise wrap a large
  // count to a small one.
  if (*read > static_cast<std::uint64_t>(static_cast<std::size_t>(-1))) {
    return std::unexpected(error(key, "out of range"));
  }
  return static_cast<std::size_t>(*read);
}

Outcome<std::optional<std::string>> Arguments::optional_text(std::string_view key) const {
  auto read = text_of(webview::arg_optional_text(request_, key));
  // A failed read and an absent value both go back as they are; only text that is present gets
  // checked.
  if (!read || !*read) return read;
  auto text = checked(key, std::move(**read), false);
  if (!text) return std::unexpected(std::move(text.error()));
  return std::optional<std::string>(std::move(*text));
}

Outcome<std::optional<std::uint64_t>> Arguments::optional_count(std::string_view key) const {
  return text_of(webview::arg_optional_count(request_, key));
}

Outcome<const json::Value*> Arguments::value(std::string_view key) const {
  return text_of(webview::arg_value(request_, key));
}

}  // namespace yolt::window
