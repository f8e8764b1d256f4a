#pragma once
// Reading a page command's named arguments. Every value comes from a web
// page, so each reader checks its kind and fails with one argument error
// that names the key and the command; the handler then does not run.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "yolt/core/json.hpp"
#include "yolt/window/models_shapes.hpp"

namespace yolt::window {

// "invalid argument `<key>` of command `<command>`: <reason>".
std::string argument_error(std::string_view command, std::string_view key, std::string_view reason);
// "invalid arguments of command `<command>`: <reason>", for the object as a whole.
std::string arguments_error(std::string_view command, std::string_view reason);

// What a whole arguments object may hold before any command reads it: a page
// that sends more is refused, never walked recursively.
inline constexpr std::size_t argument_depth_limit = 128;          // nested arrays and objects
inline constexpr std::size_t argument_value_limit = 1'000'000;    // values of any kind
inline constexpr std::size_t argument_text_limit = 64u << 20;     // bytes of keys and texts

// None when `args` is within the limits, else why not ("nested too deeply",
// "too large"). Walks without recursion.
std::optional<std::string> argument_limits_broken(const json::Value& args);

// The named arguments of one command. Keys match exactly; keys no reader
// asks for are ignored.
class Arguments {
 public:
  Arguments(std::string_view command, const json::Value& args) : command_(command), args_(args) {}

  // A string of well-formed UTF-8 (a NUL is kept).
  Outcome<std::string> text(std::string_view key) const;
  // As `text`, for a text that becomes a path, a command-line argument or a
  // file name: a NUL in it is refused.
  Outcome<std::string> name_text(std::string_view key) const;
  Outcome<bool> boolean(std::string_view key) const;
  // Any JSON number, as a 64-bit float.
  Outcome<double> number(std::string_view key) const;
  // A non-negative integer that fits the pointer size.
  Outcome<std::size_t> count(std::string_view key) const;
  // Missing and null are none.
  Outcome<std::optional<std::string>> optional_text(std::string_view key) const;
  Outcome<std::optional<std::uint64_t>> optional_count(std::string_view key) const;
  // The value itself, for the change readers; missing is the argument error.
  Outcome<const json::Value*> value(std::string_view key) const;

  std::string error(std::string_view key, std::string_view reason) const {
    return argument_error(command_, key, reason);
  }
  std::string_view command() const { return command_; }

 private:
  const json::Value* find(std::string_view key) const;
  Outcome<std::string> checked_text(std::string_view key, const json::Value& value, bool refuse_nul) const;

  std::string_view command_;
  const json::Value& args_;
};

}  // namespace yolt::window
