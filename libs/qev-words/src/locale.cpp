/*
 * Reduces locale tags and user settings to one of the supported language codes. detect_language
 * hands the system's answers and the environment to choose_language, which walks its candidates in
 * order and passes them through normalize_locale until one settles the matter, with English as the
 * last resort.
 */
#include "qev/words/locale.hpp"

#include <string>

#include "yolt/foundation/text.hpp"
#include "yolt/platform/utf8.hpp"

namespace qev::words {

namespace {

// A variable that is set, valid UTF-8 and not empty.
std::optional<std::string> usable(const yolt::platform::Environment& env, std::string_view name) {
  auto value = env.get(name);
  if (!value || value->empty() || !yolt::platform::is_valid_utf8(*value)) return std::nullopt;
  return value;
}

std::string_view or_english(std::optional<std::string_view> code) { return code.value_or("en"); }

}  // namespace

std::optional<std::string_view> normalize_locale(std::string_view tag) {
  // Cuts off encoding and modifier: "de_DE.UTF-8" becomes "de_DE", and a tag with neither mark
  // stays whole because npos keeps everything.
  tag = tag.substr(0, tag.find_first_of("@."));
  std::string text(tag);
  for (char& c : text)
    if (c == '_') c = '-';

  const std::size_t dash = text.find('-');
  const std::string primary = yolt::to_ascii_lower(std::string_view(text).substr(0, dash));
  if (primary.size() != 2) return std::nullopt;

  if (primary == "zh") {
    if (dash != std::string::npos) {
      std::string_view rest = std::string_view(text).substr(dash + 1);
      // Reads on past other subtags until a Traditional marker turns up, so "zh-Hans-HK" gives
      // zh-Hant although Hans comes first.
      for (;;) {
        const std::size_t next = rest.find('-');
        const std::string subtag = yolt::to_ascii_lower(rest.substr(0, next));
        if (subtag == "tw" || subtag == "hk" || subtag == "mo" || subtag == "hant") return "zh-Hant";
        if (next == std::string_view::npos) break;
        rest.remove_prefix(next + 1);
      }
    }
    return "zh-Hans";
  }
  // The result is the entry of languages, not a view of the local text, which ends with this call.
  for (std::string_view code : languages)
    if (code.size() == 2 && code == primary) return code;
  return std::nullopt;
}

std::string_view choose_language(const yolt::platform::UserLanguages& system, const yolt::platform::Environment& env) {
  // Once the system names anything, the environment is out: if those names are all unsupported,
  // the answer is English, whatever LANG says.
  if (!system.preferred.empty() || system.locale_name) {
    for (const std::string& name : system.preferred)
      if (auto code = normalize_locale(name)) return *code;
    if (system.locale_name)
      if (auto code = normalize_locale(*system.locale_name)) return *code;
    return "en";
  }

  if (auto language = usable(env, "LANGUAGE")) {
    std::string_view rest = *language;
    for (;;) {
      const std::size_t colon = rest.find(':');
      std::string_view piece = rest.substr(0, colon);
      // Only the first named language counts, supported or not.
      if (!piece.empty()) return or_english(normalize_locale(piece));
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  // The first usable variable decides even when its language is unsupported: LC_MESSAGES=C with
  // LANG=fr_FR gives "en".
  for (std::string_view name : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (auto value = usable(env, name)) return or_english(normalize_locale(*value));
  return "en";
}

std::string_view detect_language(const yolt::platform::Environment& env) {
  return choose_language(yolt::platform::user_languages(), env);
}

}  // namespace qev::words
