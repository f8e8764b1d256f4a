#pragma once

#include <functional>
#include <initializer_list>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "qev/words/format.hpp"

namespace qev::words {

// English source text -> the text shown. Keys compare byte for byte.
using TextTable = std::map<std::string, std::string, std::less<>>;

// The texts of one interface language, built once and then only read.
struct Words {
  std::string language;  // one of the ten codes
  TextTable base;        // every text
  TextTable overlay;     // the texts worded differently on this platform
};

// Takes the language only as an exact code ("de", "zh-Hans"); anything else
// gives English. Tables are loaded for the application "yolt" only; any other
// name gives empty tables, so every lookup returns its key.
Words load_strings(std::string_view app, std::string_view language);

// Overlay, then base, then the key itself; filled when arguments are given,
// returned as found when not.
std::string localize(const Words& words, std::string_view key, std::span<const TextArg> args = {});
std::string localize(const Words& words, std::string_view key, std::initializer_list<TextArg> args);

// The same lookup without the overlay, for callers that want the base wording.
std::string localize_base(const Words& words, std::string_view key, std::span<const TextArg> args = {});
std::string localize_base(const Words& words, std::string_view key, std::initializer_list<TextArg> args);

// The maker's web address, a setting of the build (YOLT_MAKER_SITE).
std::string_view maker_site();
// The two texts that name it: a newer version ("%@") is on the site; the site
// did not answer.
std::string newer_version_text();
std::string site_unreachable_text();

}  // namespace qev::words
