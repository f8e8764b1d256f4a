/*
 * Expands a template in one pass from left to right, copying ordinary bytes and replacing each
 * placeholder with an argument. A placeholder is read in three steps: an optional position, then
 * modifiers that are passed over, then the conversion letter. Its start is remembered, so it can
 * be copied back verbatim when any step or the argument fails.
 */
#include "qev/words/format.hpp"

#include <fmt/format.h>

#include <iterator>
#include <limits>
#include <optional>

namespace qev::words {

namespace {

// Flags, widths, precisions and length modifiers are accepted but have no effect: "%05lld" with 7
// writes "7".
constexpr std::string_view skipped = "-+ #0123456789.hlqztjL";
constexpr std::string_view conversions = "@dDiuUxXsS";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

void write_arg(std::string& out, const TextArg& arg) {
  if (const auto* text = std::get_if<std::string>(&arg.value)) {
    out += *text;
  } else {
    fmt::format_to(std::back_inserter(out), "{}", std::get<std::int64_t>(arg.value));
  }
}

}  // namespace

// The placeholders are ASCII, so walking bytes gives the same result as
// walking code points: a multi-byte character is copied byte by byte.
std::string format_localized(std::string_view tmpl, std::span<const TextArg> args) {
  std::string out;
  out.reserve(tmpl.size());
  std::size_t counter = 0;
  std::size_t i = 0;
  const std::size_t n = tmpl.size();
  while (i < n) {
    if (tmpl[i] != '%') {
      out += tmpl[i++];
      continue;
    }
    if (i + 1 < n && tmpl[i + 1] == '%') {
      out += '%';
      i += 2;
      continue;
    }
    if (i + 1 == n) {
      out += '%';
      break;
    }

    const std::size_t start = i;
    std::size_t at = i + 1;

    // Positional: digits directly followed by "$". A position beyond 64 bits
    // falls back to the counter, as position 0 does.
    std::optional<std::uint64_t> position;
    // Looks ahead without moving at, because digits not followed by "$" are a width and are left
    // to the modifier loop.
    std::size_t digits_end = at;
    while (digits_end < n && is_digit(tmpl[digits_end])) ++digits_end;
    if (digits_end > at && digits_end < n && tmpl[digits_end] == '$') {
      std::uint64_t value = 0;
      bool overflow = false;
      for (std::size_t k = at; k < digits_end; ++k) {
        const auto digit = static_cast<std::uint64_t>(tmpl[k] - '0');
        // Tested before multiplying, so value itself never wraps.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
          overflow = true;
          break;
        }
        value = value * 10 + digit;
      }
      position = overflow ? 0 : value;
      at = digits_end + 1;
    }

    while (at < n && skipped.find(tmpl[at]) != std::string_view::npos) ++at;
    // The template ended inside a placeholder, as in "%05"; the rest is kept as text.
    if (at == n) {
      out.append(tmpl.substr(start));
      break;
    }
    // In "100% of" the space is skipped and o is no conversion, so "% o" is copied and reading
    // goes on after it.
    if (conversions.find(tmpl[at]) == std::string_view::npos) {
      out.append(tmpl.substr(start, at + 1 - start));
      i = at + 1;
      continue;
    }

    std::size_t index = 0;
    if (position && *position >= 1) {
      // Compared in 64 bits before narrowing; args.size() stands for no such argument.
      index = *position - 1 < args.size() ? static_cast<std::size_t>(*position - 1) : args.size();
    } else {
      // Only unnumbered placeholders advance the counter, so "%2$@ %@" with a and b gives "b a".
      index = counter++;
    }
    if (index < args.size()) {
      write_arg(out, args[index]);
    } else {
      out.append(tmpl.substr(start, at + 1 - start));
    }
    i = at + 1;
  }
  return out;
}

}  // namespace qev::words
