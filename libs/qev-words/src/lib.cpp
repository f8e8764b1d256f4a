#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>

#include "qev/words/locale.hpp"
#include "qev/words/words.hpp"
#include "table_store.hpp"

namespace qev::words {

namespace {

std::string_view accepted_language(std::string_view code) {
  return std::find(languages.begin(), languages.end(), code) != languages.end() ? code : "en";
}

// An object of string members, or an empty table: a broken table must not
// take the other one, or the program, down with it.
TextTable parse_table(std::string_view text) {
  TextTable table;
  auto json = nlohmann::json::parse(text, nullptr, false);
  if (!json.is_object()) return {};
  for (auto it = json.begin(); it != json.end(); ++it) {
    if (!it->is_string()) return {};
    table.emplace(it.key(), it->get<std::string>());
  }
  return table;
}

// The language's table of that kind; a language whose tables are not in the
// program yet speaks English rather than showing the source wording.
std::string_view table_text(std::string_view language, std::string_view kind) {
  const EmbeddedTable* english = nullptr;
  for (const EmbeddedTable& table : embedded_tables()) {
    if (table.kind != kind) continue;
    if (table.language == language) return table.text;
    if (table.language == "en") english = &table;
  }
  return english != nullptr ? english->text : std::string_view{};
}

const std::string* find(const TextTable& table, std::string_view key) {
  auto it = table.find(key);
  return it == table.end() ? nullptr : &it->second;
}

std::string finish(std::string_view text, std::span<const TextArg> args) {
  if (args.empty()) return std::string(text);
  return format_localized(text, args);
}

std::string replace_site(std::string_view pattern) {
  std::string text(pattern);
  const auto at = text.find(maker_site_token);
  if (at != std::string::npos) text.replace(at, maker_site_token.size(), maker_site());
  return text;
}

}  // namespace

Words load_strings(std::string_view app, std::string_view language) {
  Words words;
  words.language = std::string(accepted_language(language));
  if (app == "yolt") {
    words.base = parse_table(table_text(words.language, "base"));
    words.overlay = parse_table(table_text(words.language, "overlay"));
  }
  return words;
}

std::string localize(const Words& words, std::string_view key, std::span<const TextArg> args) {
  const std::string* found = find(words.overlay, key);
  if (found == nullptr) found = find(words.base, key);
  return finish(found != nullptr ? std::string_view(*found) : key, args);
}

std::string localize(const Words& words, std::string_view key, std::initializer_list<TextArg> args) {
  return localize(words, key, std::span<const TextArg>(args.begin(), args.size()));
}

std::string localize_base(const Words& words, std::string_view key, std::span<const TextArg> args) {
  const std::string* found = find(words.base, key);
  return finish(found != nullptr ? std::string_view(*found) : key, args);
}

std::string localize_base(const Words& words, std::string_view key, std::initializer_list<TextArg> args) {
  return localize_base(words, key, std::span<const TextArg>(args.begin(), args.size()));
}

// These two keys carry the address, so they are built from the same setting
// that the build wrote into the tables.
std::string newer_version_text() { return replace_site("Yolt %@ is out: get it at @YOLT_MAKER_SITE@"); }
std::string site_unreachable_text() { return replace_site("Could not reach @YOLT_MAKER_SITE@, try again later"); }

}  // namespace qev::words
