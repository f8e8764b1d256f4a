// Checks every translated language in the program against English, so a
// language folder added under tables/ is held to the same rules at once.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qev/words/format.hpp"
#include "qev/words/words.hpp"
#include "table_store.hpp"

namespace qev::words {
namespace {

// The arguments a template takes, by position (1..n), each '@' or 'd', and
// its "%%" count; nullopt when it holds a "%" that is neither, mixes counted
// and positional forms, or leaves a position out or takes one twice.
struct Arguments {
  std::vector<char> kinds;
  int percents = 0;
  bool operator==(const Arguments&) const = default;
};

std::optional<Arguments> arguments_of(std::string_view text) {
  Arguments out;
  std::map<std::size_t, char> positional;
  std::vector<char> counted;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    if (i + 1 < text.size() && text[i + 1] == '%') {
      ++out.percents;
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    std::size_t position = 0;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9' && position < 1000)
      position = position * 10 + static_cast<std::size_t>(text[j++] - '0');
    const bool is_positional = j > i + 1;
    if (is_positional && (j >= text.size() || text[j] != '$')) return std::nullopt;
    if (is_positional) ++j;
    if (j >= text.size() || (text[j] != '@' && text[j] != 'd')) return std::nullopt;
    if (!is_positional) {
      counted.push_back(text[j]);
    } else if (position == 0 || !positional.emplace(position, text[j]).second) {
      return std::nullopt;
    }
    i = j;
  }
  if (!counted.empty() && !positional.empty()) return std::nullopt;
  if (positional.empty()) {
    out.kinds = counted;
    return out;
  }
  for (const auto& [position, kind] : positional) {
    if (position != out.kinds.size() + 1) return std::nullopt;
    out.kinds.push_back(kind);
  }
  return out;
}

TEST(TranslationChecks, ReadPlaceholdersAsTheFillingDoes) {
  struct Case {
    std::string text;
    std::optional<Arguments> expected;
  };
  const std::vector<Case> cases = {
      {"No placeholder", Arguments{}},
      {"%@ of %d", Arguments{{'@', 'd'}, 0}},
      {"%2$d, %1$@", Arguments{{'@', 'd'}, 0}},
      {"100%% of %@", Arguments{{'@'}, 1}},
      {"%1$@ %1$@", std::nullopt},  // one argument twice
      {"%2$@ only", std::nullopt},  // the first left out
      {"%0$@", std::nullopt},
      {"%@ and %2$@", std::nullopt},  // counted and positional mixed
      {"50 %", std::nullopt},
      {"50 % off", std::nullopt},
      {"%s", std::nullopt},
      {"%1@", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(arguments_of(c.text), c.expected) << c.text;
}

using Table = std::map<std::string, std::string>;

struct Language {
  std::string code;
  std::optional<nlohmann::json> base;
  std::optional<nlohmann::json> overlay;
};

// Every language in the program but English, with its two tables as JSON.
std::vector<Language> translations() {
  std::vector<Language> out;
  for (const EmbeddedTable& table : embedded_tables()) {
    if (table.language == "en") continue;
    auto it = std::find_if(out.begin(), out.end(), [&](const Language& l) { return l.code == table.language; });
    if (it == out.end()) it = out.insert(out.end(), Language{std::string(table.language), {}, {}});
    auto json = nlohmann::json::parse(table.text, nullptr, false);
    (table.kind == "base" ? it->base : it->overlay) = std::move(json);
  }
  return out;
}

// The JSON's string members; a member that is not a string is reported.
Table strings_of(const nlohmann::json& json) {
  Table table;
  if (!json.is_object()) {
    ADD_FAILURE() << "not a JSON object";
    return table;
  }
  for (auto it = json.begin(); it != json.end(); ++it) {
    if (it->is_string()) {
      table.emplace(it.key(), it->get<std::string>());
    } else {
      ADD_FAILURE() << "not a string: " << it.key();
    }
  }
  return table;
}

// Names each key that one table has and the other lacks.
void expect_same_keys(const Table& translated, const TextTable& english, std::string_view kind) {
  for (const auto& [key, value] : english) EXPECT_TRUE(translated.contains(key)) << kind << " lacks: " << key;
  for (const auto& [key, value] : translated)
    EXPECT_TRUE(english.contains(key)) << kind << " has a key English lacks: " << key;
}

TEST(Translations, EachLanguageHasBothTablesWithTheEnglishKeys) {
  const Words english = load_strings("yolt", "en");
  ASSERT_FALSE(english.base.empty());
  ASSERT_FALSE(english.overlay.empty());
  for (const Language& language : translations()) {
    SCOPED_TRACE(language.code);
    ASSERT_TRUE(language.base.has_value()) << "no base table";
    ASSERT_TRUE(language.overlay.has_value()) << "no overlay table";
    const Table base = strings_of(*language.base);
    const Table overlay = strings_of(*language.overlay);
    expect_same_keys(base, english.base, "base");
    expect_same_keys(overlay, english.overlay, "overlay");
    for (const auto& [key, value] : overlay) EXPECT_TRUE(base.contains(key)) << "overlay only: " << key;
    for (const auto* table : {&base, &overlay})
      for (const auto& [key, value] : *table) EXPECT_FALSE(value.empty()) << "empty: " << key;
  }
}

// A value takes the arguments that the English text of the same table takes:
// the key itself in the base table, the English overlay wording in the
// overlay (which may drop an argument the Mac wording needed).
void expect_same_arguments(const Table& translated, const TextTable& english, std::string_view kind) {
  for (const auto& [key, value] : translated) {
    const auto source = english.find(key);
    if (source == english.end()) continue;  // reported by the key check
    SCOPED_TRACE(std::string(kind) + ": " + key);
    const auto wanted = arguments_of(source->second);
    const auto found = arguments_of(value);
    if (!wanted || !found) {
      ADD_FAILURE() << (wanted ? "stray or malformed placeholder in: " : "English text unreadable: ") << value;
      continue;
    }
    EXPECT_EQ(found->kinds, wanted->kinds) << value;
    EXPECT_EQ(found->percents, wanted->percents) << value;
    // The maker's address stays where the English text has it.
    EXPECT_EQ(key.find(maker_site()) != std::string::npos, value.find(maker_site()) != std::string::npos) << value;

    // Filled for real, every argument shows up exactly once and no
    // placeholder is left behind.
    std::vector<TextArg> args;
    std::vector<std::string> shown;
    for (std::size_t n = 0; n < wanted->kinds.size(); ++n) {
      if (wanted->kinds[n] == 'd') {
        args.emplace_back(static_cast<std::int64_t>(900001 + n));
        shown.push_back(std::to_string(900001 + n));
      } else {
        shown.push_back("<arg " + std::to_string(n + 1) + ">");
        args.emplace_back(shown.back());
      }
    }
    if (args.empty()) continue;
    const std::string filled = format_localized(value, args);
    for (const std::string& arg : shown) {
      const auto at = filled.find(arg);
      EXPECT_NE(at, std::string::npos) << arg << " missing from: " << filled;
      if (at != std::string::npos) {
        EXPECT_EQ(filled.find(arg, at + 1), std::string::npos) << filled;
      }
    }
    EXPECT_EQ(filled.find("%@"), std::string::npos) << filled;
    EXPECT_EQ(filled.find("%d"), std::string::npos) << filled;
  }
}

TEST(Translations, PlaceholdersMatchTheEnglishText) {
  const Words english = load_strings("yolt", "en");
  for (const Language& language : translations()) {
    SCOPED_TRACE(language.code);
    if (!language.base || !language.overlay) continue;  // reported above
    expect_same_arguments(strings_of(*language.base), english.base, "base");
    expect_same_arguments(strings_of(*language.overlay), english.overlay, "overlay");
  }
}

TEST(Translations, LoadStringsGivesEachLanguagesOwnTexts) {
  const Words english = load_strings("yolt", "en");
  for (const Language& language : translations()) {
    SCOPED_TRACE(language.code);
    if (!language.base || !language.overlay) continue;
    const Words words = load_strings("yolt", language.code);
    EXPECT_EQ(words.language, language.code);
    const Table base = strings_of(*language.base);
    const Table overlay = strings_of(*language.overlay);
    EXPECT_TRUE(std::equal(words.base.begin(), words.base.end(), base.begin(), base.end()))
        << "base table not loaded as built in";
    EXPECT_TRUE(std::equal(words.overlay.begin(), words.overlay.end(), overlay.begin(), overlay.end()))
        << "overlay table not loaded as built in";

    // A translation, not a copy of the English texts.
    std::size_t translated = 0;
    for (const auto& [key, value] : words.base) translated += value != key;
    EXPECT_GT(translated * 2, words.base.size()) << "mostly English";

    // The overlay wins over the base where it words a text differently;
    // localize_base still gives the base wording.
    std::size_t reworded = 0;
    for (const auto& [key, value] : words.overlay) {
      const auto in_base = words.base.find(key);
      if (in_base == words.base.end()) continue;
      EXPECT_EQ(localize(words, key), value) << key;
      EXPECT_EQ(localize_base(words, key), in_base->second) << key;
      if (value != in_base->second) ++reworded;
    }
    // At least the PC wording differs from the Mac's in every language.
    EXPECT_GT(reworded, 0u);
    EXPECT_NE(localize(words, "This Mac"), localize_base(words, "This Mac"));
    EXPECT_NE(localize(words, "Open at Login"), localize_base(words, "Open at Login"));
  }
}

}  // namespace
}  // namespace qev::words
