#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace yolt::platform {

// What the system says about the user's languages, in UTF-8.
struct UserLanguages {
  // The preferred interface languages as language names (fr-CA, zh-Hant-TW),
  // most preferred first.
  std::vector<std::string> preferred;
  // The user's default locale name (de-DE).
  std::optional<std::string> locale_name;
};

// Linux keeps no such lists (the environment's LANGUAGE and LC_* variables
// are the only source there), so this gives an empty list and no locale name.
UserLanguages user_languages();

// The user's short time pattern in the system's pattern letters (h:mm tt,
// HH:mm): hh/h the 12-hour clock, HH/H the 24-hour clock, tt the day half,
// literal text between single quotes. None when it can't be read.
// On Linux it is the time format of the user's LC_TIME locale.
std::optional<std::string> user_short_time_format();

// Rewrites a strftime time format into the pattern letters above; `ampm_format`
// is what %r stands for in that locale.
std::string time_pattern_from_strftime(std::string_view format, std::string_view ampm_format);

}  // namespace yolt::platform
