/*
 * Checks how locale tags become language codes and which source wins when several name a language.
 * The first test covers normalize_locale alone; the next two drive choose_language with made-up
 * system lists and environments, so the machine's own settings play no part. The last goes through
 * detect_language, which does ask the real system.
 */
#include "qev/words/locale.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qev::words {
namespace {

using yolt::platform::MapEnvironment;
using yolt::platform::UserLanguages;

TEST(NormalizeLocale, MapsTagsToTheTenCodes) {
  struct Case {
    std::string tag;
    std::optional<std::string_view> code;
  };
  // Several rows are about what is left after cutting: "@de" and "-de" have an empty primary part
  // and give nothing, and "fil-PH" fails because the primary part must have two letters. In
  // "zh--tw" the empty subtag is passed over and tw still decides.
  const std::vector<Case> cases = {
      {"de_DE.UTF-8", "de"},
      {"de_DE@euro", "de"},
      {"EN", "en"},
      {"zh_TW", "zh-Hant"},
      {"zh-Hant-TW", "zh-Hant"},
      {"zh-CN", "zh-Hans"},
      {"zh", "zh-Hans"},
      {"zh-Hans-HK", "zh-Hant"},
      {"zh-SG", "zh-Hans"},
      {"fil-PH", std::nullopt},
      {"C", std::nullopt},
      {"", std::nullopt},
      {"pt-BR", "pt"},
      {"pt_PT", "pt"},
      {"ZH_hk", "zh-Hant"},
      {"zh-MO.UTF-8", "zh-Hant"},
      {"zh-hant", "zh-Hant"},
      {"zh--tw", "zh-Hant"},
      {"ja_JP.eucJP@x", "ja"},
      {"ko.UTF-8", "ko"},
      {"nl_NL", std::nullopt},
      {"C.UTF-8", std::nullopt},
      {"POSIX", std::nullopt},
      {"e", std::nullopt},
      {"@de", std::nullopt},
      {"-de", std::nullopt},
      {"de@x.y", "de"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_locale(c.tag), c.code) << c.tag;
}

TEST(ChooseLanguage, SystemListsComeFirstAndShutOutTheEnvironment) {
  // Both variables say Korean and no row expects it, so a result of "ko" would show that the
  // environment was read.
  const MapEnvironment env{{"LANG", "ko_KR.UTF-8"}, {"LANGUAGE", "ko"}};
  struct Case {
    std::vector<std::string> preferred;
    std::optional<std::string> locale;
    std::string_view expected;
  };
  const std::vector<Case> cases = {
      {{"fr-CA", "en-US"}, std::nullopt, "fr"},
      {{"nl-NL", "de-DE"}, std::nullopt, "de"},  // the first supported, not the first
      {{"nl-NL"}, "ja-JP", "ja"},
      {{"nl-NL"}, "sv-SE", "en"},  // the environment is not asked
      {{}, "it-IT", "it"},
      {{"de-DE"}, "ja-JP", "de"},
      {{}, "sv-SE", "en"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(choose_language(UserLanguages{c.preferred, c.locale}, env), c.expected)
        << (c.preferred.empty() ? std::string("-") : c.preferred.front());
}

TEST(ChooseLanguage, TheEnvironmentDecidesWhenTheSystemSaysNothing) {
  struct Case {
    MapEnvironment env;
    std::string_view expected;
    const char* why;
  };
  // Text that is not UTF-8 discards the whole variable, so "de\xFF" moves on to LANG. An
  // unsupported but readable value does not: "nl:de" ends in English without trying de.
  const std::vector<Case> cases = {
      {{{"LANGUAGE", "nl:de"}, {"LANG", "de_DE.UTF-8"}}, "en", "first LANGUAGE piece decides"},
      {{{"LANGUAGE", "::fr_FR:de"}}, "fr", "empty pieces skipped"},
      {{{"LANGUAGE", ":::"}, {"LANG", "pt_BR"}}, "pt", "all pieces empty: next variable"},
      {{{"LANGUAGE", ""}, {"LC_ALL", ""}, {"LC_MESSAGES", "it_IT.UTF-8"}}, "it", "empty passed over"},
      {{{"LC_ALL", "es_ES"}, {"LC_MESSAGES", "de_DE"}, {"LANG", "fr_FR"}}, "es", "LC_ALL first"},
      {{{"LC_MESSAGES", "C"}, {"LANG", "fr_FR"}}, "en", "the first set variable decides"},
      {{{"LANG", "zh_TW.Big5"}}, "zh-Hant", "LANG last"},
      {{{"LANGUAGE", "de\xFF"}, {"LANG", "ja_JP"}}, "ja", "not UTF-8: passed over"},
      {{{"LC_ALL", "\xC3"}, {"LANG", "ko_KR"}}, "ko", "not UTF-8: passed over"},
      {{}, "en", "nothing set"},
  };
  // The empty UserLanguages has neither a list nor a locale name, which is what lets the
  // environment be asked.
  for (const auto& c : cases) EXPECT_EQ(choose_language(UserLanguages{}, c.env), c.expected) << c.why;
}

// This holds only while user_languages reports nothing; otherwise the system's answer would decide
// and the map would be ignored.
TEST(DetectLanguage, OnLinuxTheEnvironmentDecides) {
  EXPECT_EQ(detect_language(MapEnvironment{{"LC_ALL", "fr_CA.UTF-8"}}), "fr");
  EXPECT_EQ(detect_language(MapEnvironment{}), "en");
}

}  // namespace
}  // namespace qev::words
