/*
 * Reduces a directory to one SHA-256 hex string covering aliases, person ids and names, and
 * everything that decides what counts as forgotten. Links, prints and times of persons are not
 * included, so changing only those leaves the fingerprint as it was.
 */
#include "yolt/core/sync/people_fingerprint.hpp"

#include <algorithm>

#include "yolt/core/memory/names.hpp"

namespace yolt::sync {
namespace {

std::string sha256_hex(std::string_view text) {
  return blob_hash(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::string forgetting_digest(const PeopleDirectory& directory) {
  // Forgotten texts need no check here, because build_people_from_rows adds them only together
  // with removed ids.
  if (directory.removed.empty() && directory.forgotten_names.empty()) return {};
  json::Value removed = json::Value::array();
  for (const auto& id : directory.removed) removed.push_back(id);
  json::Value names = json::Value::array();
  for (const auto& name : directory.forgotten_names) {
    names.push_back(json::Value::array({name.salt, name.hash, finite_or_null(name.order), name.key}));
  }
  json::Value texts = json::Value::array();
  for (const auto& text : directory.forgotten_texts) texts.push_back(json::Value::array({text.salt, text.digest}));
  // Living names matter because is_forgotten_name lets them overrule a forgotten one. Sorting and
  // removing duplicates makes this part depend on the set of names, not on which person bears
  // them.
  std::vector<std::string> normalized;
  for (const auto& [id, person] : directory.persons) normalized.push_back(normalize_name(person.name));
  std::sort(normalized.begin(), normalized.end());
  normalized.erase(std::unique(normalized.begin(), normalized.end()), normalized.end());
  json::Value kept = json::Value::array();
  for (auto& name : normalized) kept.push_back(std::move(name));
  return sha256_hex(value_text(json::Value::array({removed, names, texts, kept})));
}

}  // namespace

std::string people_fingerprint(const PeopleDirectory& directory) {
  json::Value aliases = json::Value::object();
  for (const auto& [id, root] : directory.aliases) aliases[id] = root;
  json::Value persons = json::Value::array();
  for (const auto& [id, person] : directory.persons) persons.push_back(json::Value::array({person.id, person.name}));
  return sha256_hex(value_text(json::Value::array({aliases, persons, forgetting_digest(directory)})));
}

}  // namespace yolt::sync
