#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "yolt/platform/locale.hpp"
#include "yolt/platform/system.hpp"

namespace qev::words {

// The ten interface languages.
inline constexpr std::array<std::string_view, 10> languages = {"de", "en", "es", "fr",      "it",
                                                               "ja", "ko", "pt", "zh-Hans", "zh-Hant"};

// Maps a locale tag (zh-Hant-TW, de_DE.UTF-8, de_DE@euro) to one of the ten
// codes, or none. Regions and scripts are ignored except to tell the two
// Chinese scripts apart.
std::optional<std::string_view> normalize_locale(std::string_view tag);

// The first supported language of what the system reports; the environment
// (LANGUAGE, then LC_ALL, LC_MESSAGES, LANG) decides only when the system
// reports nothing at all. "en" when nothing fits.
std::string_view choose_language(const yolt::platform::UserLanguages& system, const yolt::platform::Environment& env);

// choose_language with this system's user languages.
std::string_view detect_language(const yolt::platform::Environment& env);

}  // namespace qev::words
