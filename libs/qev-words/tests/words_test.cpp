/*
 * Pins the lookup rules of the string tables against the real tables compiled into the program,
 * with no fixtures. Tests get a `Words` from `load_strings`, which holds a resolved language, a
 * base table and an overlay, and pass it to `localize` or `localize_base`. The table tests also
 * read the raw embedded texts and compare each with the English key sets. The sizes 744 and 82 are
 * written out in two tests, so adding or removing a key means changing both.
 */
#include "qev/words/words.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "qev/words/locale.hpp"
#include "table_store.hpp"

namespace qev::words {
namespace {

std::set<std::string> keys_of(const TextTable& table) {
  std::set<std::string> keys;
  for (const auto& [key, value] : table) keys.insert(key);
  return keys;
}

// A language appears once per table kind, so repeats are skipped; the order of first appearance is
// kept. The views borrow the tables' own text.
std::vector<std::string_view> embedded_languages() {
  std::vector<std::string_view> out;
  for (const auto& table : embedded_tables())
    if (std::find(out.begin(), out.end(), table.language) == out.end()) out.push_back(table.language);
  return out;
}

TEST(LoadStrings, AcceptsOnlyExactCodes) {
  struct Case {
    std::string code;
    std::string language;
  };
  // Codes match byte for byte, with no case folding, trimming or region stripping: "de-DE" does
  // not fall back to "de" but to "en", just like the unknown "xx".
  const std::vector<Case> cases = {
      {"de-DE", "en"},        {"zh-hans", "en"},      {"", "en"},   {"EN", "en"},  {"de", "de"},
      {"zh-Hans", "zh-Hans"}, {"zh-Hant", "zh-Hant"}, {"ko", "ko"}, {"en ", "en"}, {"xx", "en"},
  };
  for (const auto& c : cases) {
    const Words words = load_strings("yolt", c.code);
    EXPECT_EQ(words.language, c.language) << c.code;
    EXPECT_EQ(words.base.size(), 744u) << c.code;
    EXPECT_EQ(words.overlay.size(), 82u) << c.code;
  }
}

TEST(LoadStrings, OtherApplicationsGetEmptyTables) {
  // The language is still resolved for a foreign application; only the tables stay empty. Every
  // lookup then misses and gives back the key, with its arguments filled in.
  for (std::string_view app : {"", "Yolt", "yolt ", "other"}) {
    const Words words = load_strings(app, "fr");
    EXPECT_EQ(words.language, "fr");
    EXPECT_TRUE(words.base.empty());
    EXPECT_TRUE(words.overlay.empty());
    EXPECT_EQ(localize(words, "Open at Login"), "Open at Login");
    EXPECT_EQ(localize(words, "A call on %@", {"Ana"}), "A call on Ana");
  }
}

TEST(Localize, EnglishGoesThroughOverlayThenBase) {
  const Words words = load_strings("yolt", "en");
  struct Case {
    std::string key;
    std::string shown;
    std::string base;
  };
  // `shown` and `base` differ only where the overlay rewords a key: "This Mac" becomes "This PC"
  // through `localize` and stays as it is through `localize_base`.
  const std::vector<Case> cases = {
      {"Open at Login", "Start with Windows", "Open at Login"},
      {"NOTES READY", "Notes ready", "NOTES READY"},
      {"This Mac", "This PC", "This Mac"},
      {"Richer notes for 24 GB+ Macs.", "Richer notes for 24 GB+ PCs.", "Richer notes for 24 GB+ Macs."},
      {"Open Settings", "Open Settings", "Open Settings"},
      {"Settings…", "Settings…", "Settings…"},
      {"Until I Resume", "Until I resume", "Until I Resume"},
      {"Agents", "Agents", "Agents"},  // base only
      {"Not a key at all", "Not a key at all", "Not a key at all"},
      {"Agents ", "Agents ", "Agents "},  // exact bytes only
      {"agents", "agents", "agents"},
      {"Settings...", "Settings...", "Settings..."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(localize(words, c.key), c.shown) << c.key;
    EXPECT_EQ(localize_base(words, c.key), c.base) << c.key;
  }
}

TEST(Localize, FillsOnlyWhenGivenArguments) {
  const Words words = load_strings("yolt", "en");
  // The lookup uses the unfilled key and filling comes after it. Filled first, "A CALL ON Zoom?"
  // would match no entry and stay in capitals.
  EXPECT_EQ(localize(words, "A CALL ON %@?", {"Zoom"}), "A call on Zoom?");
  EXPECT_EQ(localize_base(words, "A CALL ON %@?", {"Zoom"}), "A CALL ON Zoom?");
  EXPECT_EQ(localize(words, "A CALL ON %@?"), "A call on %@?");
  EXPECT_EQ(localize(words, "Version %@ (%@)", {"2.1", 40}), "Version 2.1 (40)");
  // A missing key with a per cent sign: as written without arguments, filled with them.
  EXPECT_EQ(localize(words, "100%% of %@"), "100%% of %@");
  // "%%" becomes a single "%" and uses up no argument, so "it" goes to the "%@".
  EXPECT_EQ(localize(words, "100%% of %@", {"it"}), "100% of it");
  // The filled-in name is not read again.
  EXPECT_EQ(localize(words, "A call on %@", {"%@ %d"}), "A call on %@ %d");
}

TEST(Localize, TheMakersAddressIsOneSetting) {
  const Words words = load_strings("yolt", "en");
  // Searching for an empty string succeeds at position 0, so the address checks below would prove
  // nothing if the site were empty.
  ASSERT_FALSE(maker_site().empty());
  EXPECT_NE(newer_version_text().find(maker_site()), std::string::npos);
  EXPECT_NE(site_unreachable_text().find(maker_site()), std::string::npos);
  EXPECT_EQ(localize(words, newer_version_text(), {"2.0"}), "Yolt 2.0 is out: get it at " + std::string(maker_site()));
  EXPECT_TRUE(words.base.contains(site_unreachable_text()));
  std::size_t naming = 0;
  for (const auto& [key, value] : words.base) {
    // Keys must hold the real address by the time they are loaded; a leftover token would keep
    // texts built with the address from matching.
    EXPECT_EQ(key.find(maker_site_token), std::string::npos) << key;
    if (key.find(maker_site()) != std::string::npos) ++naming;
  }
  EXPECT_EQ(naming, 2u);
}

TEST(Tables, EnglishBaseMapsItsKeysToThemselves) {
  const Words words = load_strings("yolt", "en");
  ASSERT_EQ(words.base.size(), 744u);
  ASSERT_EQ(words.overlay.size(), 82u);
  for (const auto& [key, value] : words.base) EXPECT_EQ(key, value);
  for (const auto& [key, value] : words.overlay) EXPECT_TRUE(words.base.contains(key)) << key;
}

// Holds for every language in the program, so a new language's tables are
// checked as soon as its folder is added.
TEST(Tables, EveryLanguageHasTheEnglishKeysInTableForm) {
  const Words english = load_strings("yolt", "en");
  const auto base_keys = keys_of(english.base);
  const auto overlay_keys = keys_of(english.overlay);
  for (const EmbeddedTable& table : embedded_tables()) {
    SCOPED_TRACE(std::string(table.language) + "/" + std::string(table.kind));
    EXPECT_NE(std::find(languages.begin(), languages.end(), table.language), languages.end());
    // Stops here because the key comparison below treats any kind other than "base" as the
    // overlay.
    ASSERT_TRUE(table.kind == "base" || table.kind == "overlay");

    // The form: sorted keys, two-space indent, CR LF, characters unescaped.
    const auto json = nlohmann::ordered_json::parse(table.text, nullptr, false);
    // Parsing with exceptions off turns malformed text into a discarded value, which is not an
    // object and so fails here. The ordered type keeps the file's key order, which the sorting
    // check needs.
    ASSERT_TRUE(json.is_object());
    std::string canonical = json.dump(2, ' ', false);
    std::string crlf;
    // Line breaks inside strings are dumped as escapes, so each raw '\n' here is layout and takes
    // a '\r'. The dump ends at the closing brace, so a table with a final line break fails.
    for (char c : canonical) {
      if (c == '\n') crlf += '\r';
      crlf += c;
    }
    EXPECT_EQ(table.text, crlf) << "not in table form";
    std::string previous;
    bool first = true;
    for (auto it = json.begin(); it != json.end(); ++it) {
      EXPECT_TRUE(it->is_string()) << it.key();
      if (!first) {
        // Compares bytes, not alphabetical order: "Z" sorts before "a", and accented letters come
        // after all ASCII.
        EXPECT_LT(previous, it.key()) << "unsorted or repeated";
      }
      previous = it.key();
      first = false;
    }

    std::set<std::string> keys;
    for (auto it = json.begin(); it != json.end(); ++it) keys.insert(it.key());
    EXPECT_EQ(keys, table.kind == "base" ? base_keys : overlay_keys);
  }
  for (std::string_view language : embedded_languages()) {
    const Words words = load_strings("yolt", language);
    // Shows that the loader accepts the code; an embedded language it did not know would come back
    // as "en".
    EXPECT_EQ(words.language, language);
    for (const auto& [key, value] : words.overlay) EXPECT_TRUE(words.base.contains(key)) << key;
  }
}

}  // namespace
}  // namespace qev::words
