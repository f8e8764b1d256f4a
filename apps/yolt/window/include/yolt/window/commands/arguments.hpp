#pragma once
// Reading a page command's named arguments: the framework's argument reader,
// with what a web page can send beyond it refused as the same argument
// error (ill-formed UTF-8, a NUL where a text becomes a name, an arguments
// object too large or too deep to walk).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "yolt/foundation/json.hpp"
#include "yolt/webview/invoke.hpp"
#include "yolt/window/commands/models_shapes.hpp"

namespace yolt::window {

// What a whole arguments object may hold before any command reads it.
inline constexpr std::size_t argument_depth_limit = 128;        // nested arrays and objects
inline constexpr std::size_t argument_value_limit = 1'000'000;  // values of any kind
inline constexpr std::size_t argument_text_limit = 64u << 20;   // bytes of keys and texts

// None when `args` is within the limits, else why not ("nested too deeply",
// "too large"). Walks without recursion.
std::optional<std::string> argument_limits_broken(const json::Value& args);
// "command `<command>`: the arguments are <reason>".
std::string arguments_error(std::string_view command, std::string_view reason);

// The named arguments of one request; every failure is the one error text
// the command answers with.
class Arguments {
 public:
  explicit Arguments(const webview::InvokeRequest& request) : request_(request) {}

  // A string of well-formed UTF-8 (a NUL is kept).
  Outcome<std::string> text(std::string_view key) const;
  // As `text`, for a text that becomes a path, a command-line argument or a
  // file name: a NUL in it is refused.
  Outcome<std::string> name_text(std::string_view key) const;
  Outcome<bool> boolean(std::string_view key) const;
  // Any JSON number.
  Outcome<double> number(std::string_view key) const;
  // A non-negative integer that fits the pointer size.
  Outcome<std::size_t> count(std::string_view key) const;
  // Missing and null are none.
  Outcome<std::optional<std::string>> optional_text(std::string_view key) const;
  Outcome<std::optional<std::uint64_t>> optional_count(std::string_view key) const;
  // The value itself, for the change readers; missing is the argument error.
  Outcome<const json::Value*> value(std::string_view key) const;

  // The argument error of `key` with a reader's own reason.
  std::string error(std::string_view key, std::string_view reason) const;

 private:
  Outcome<std::string> checked(std::string_view key, std::string text, bool refuse_nul) const;
  const webview::InvokeRequest& request_;
};

}  // namespace yolt::window
