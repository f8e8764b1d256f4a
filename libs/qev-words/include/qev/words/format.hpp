#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace qev::words {

// One template argument: a text or a signed 64-bit integer. Which one decides
// how it is written, whatever the placeholder's conversion letter says.
struct TextArg {
  std::variant<std::string, std::int64_t> value;

  TextArg(std::string text) : value(std::move(text)) {}
  TextArg(std::string_view text) : value(std::string(text)) {}
  TextArg(const char* text) : value(std::string(text)) {}
  template <std::integral I>
    requires(!std::same_as<I, bool> && !std::same_as<I, char>)
  TextArg(I number) : value(static_cast<std::int64_t>(number)) {}
};

// Fills a printf-style template: "%@" and the conversions of "dDiuUxXsS" take
// the next argument, "%2$@" takes the second, "%%" writes "%". Whatever is not
// understood, and a placeholder without its argument, is copied as written.
// One pass: an inserted argument is never read as template text.
std::string format_localized(std::string_view tmpl, std::span<const TextArg> args);
inline std::string format_localized(std::string_view tmpl, std::initializer_list<TextArg> args) {
  return format_localized(tmpl, std::span<const TextArg>(args.begin(), args.size()));
}

}  // namespace qev::words
