/*
 * Rebuilds the directory of people from the store's person rows and the library object's rows.
 * Pairs of ids declared the same are joined into groups, and each group is then removed, skipped
 * for lack of a name, or folded into one person stored under the group's root id. The alias map
 * made on the way lets the lookup functions accept any id of a group. Those lookups read only the
 * finished directory, so later store changes show up only after another build. Forgotten names and
 * links are kept as salted digests and matched by digesting the candidate again.
 */
#include "yolt/core/sync/people_directory.hpp"

#include <algorithm>
#include <cmath>

#include "store_internal.hpp"
#include "yolt/core/memory/names.hpp"
#include "yolt/foundation/text.hpp"

namespace yolt::sync {
namespace {

using detail::rows_of;
using detail::sql;
using detail::statement;

constexpr std::string_view kPersonRows =
    "SELECT kind, object, field, key, ty, value, ms, counter, device, seq, prev FROM rows "
    "WHERE kind = ?1 ORDER BY object, field, key";
// Read in place of a "since" that is not a number; as the largest finite double it loses to every
// ordinary time when the minimum is taken.
constexpr double kNoSince = 1.7976931348623157e308;

StoreResult<std::vector<SyncRow>> person_rows(SyncStore& store) {
  auto cached = statement(store, kPersonRows, "person");
  if (!cached) return std::unexpected(cached.error());
  return rows_of(std::move(*cached));
}

// A non-object, a missing member and a non-string member all read as an empty string.
std::string text_member(const json::Value& value, const char* name) {
  if (!value.is_object()) return {};
  auto found = value.find(name);
  return found != value.end() && found->is_string() ? found->get<std::string>() : std::string();
}

ForgottenName forgotten_name_of(const SyncRow& row) {
  ForgottenName name{text_member(row.value, "salt"), text_member(row.value, "hash"), 0, row.key.key};
  if (row.value.is_object()) {
    if (auto order = row.value.find("order"); order != row.value.end()) name.order = number_of(*order).value_or(0);
  }
  return name;
}

// Folds one row into the person. The caller passes the same name_stamp for the rows of all merged
// ids, so the latest name wins across the whole group and not just within one id.
void visit(DirectoryPerson& person, const SyncRow& row, std::optional<RowStamp>& name_stamp) {
  const auto& field = row.key.field;
  if (field == "name") {
    if (!name_stamp || stamp_is_later(row.stamp(), *name_stamp)) {
      name_stamp = row.stamp();
      person.name = row.value.is_string() ? row.value.get<std::string>() : std::string();
    }
  } else if (field == "since") {
    double since = number_of(row.value).value_or(kNoSince);
    // Merged ids keep the earliest "since" and, below, the latest "lastHeard", whatever order the
    // rows come in.
    if (since < person.since) person.since = since;
  } else if (field == "lastHeard") {
    double heard = number_of(row.value).value_or(0);
    if (heard > person.last_heard) person.last_heard = heard;
  } else if (field == "agentsOut") {
    // One true row on any merged id sets the flag, so clearing it means clearing it on every id.
    if (row.value.is_boolean() && row.value.get<bool>()) person.agents_out = true;
  } else if (field == "links" || field == "prints") {
    // A null value marks a removed entry and must not show up as a link or print.
    if (row.value.is_null()) return;
    auto& rows = field == "links" ? person.link_rows : person.print_rows;
    // If two merged ids hold the same key, the one visited later replaces the earlier. The owning
    // object id is stored beside the value so that a later edit can address the row where it
    // really lives.
    rows.insert_or_assign(row.key.key, ObjectValue{row.key.object, row.value});
  }
}

}  // namespace

// Finds the root of a merge group and registers an unknown id as its own root. Each visited id is
// repointed straight at the root: with a -> b -> c, asking for a leaves a -> c. The recursion ends
// because build_people_from_rows only links a larger root to a smaller one, so no cycle can form.
std::string find_merge_root(std::map<std::string, std::string>& merges, const std::string& id) {
  auto [entry, inserted] = merges.try_emplace(id, id);
  if (inserted || entry->second == id) return id;
  std::string parent = entry->second;
  std::string root = find_merge_root(merges, parent);
  merges[id] = root;
  return root;
}

StoreResult<PeopleDirectory> build_people_from_rows(SyncStore& store) {
  auto library = rows_of_object(store, "library", "library");
  if (!library) return std::unexpected(library.error());
  PeopleDirectory directory;

  for (const auto& row : *library) {
    // The first "me" row decides; if its value is not a string, `me` stays unset.
    if (row.key.field != "me") continue;
    if (row.value.is_string()) directory.me = row.value.get<std::string>();
    break;
  }
  for (const auto& row : *library) {
    if (row.key.field == "memory_reset" && !row.value.is_null()) {
      directory.reset_stamp = row.stamp();
      break;
    }
  }
  for (const auto& row : *library) {
    if (row.key.field != "forgotten" || row.value.is_null()) continue;
    // A forgotten name stamped before the memory reset no longer counts; one with an equal stamp
    // is kept.
    if (directory.reset_stamp && stamp_is_later(*directory.reset_stamp, row.stamp())) continue;
    directory.forgotten_names.push_back(forgotten_name_of(row));
  }
  std::stable_sort(directory.forgotten_names.begin(), directory.forgotten_names.end(),
                   [](const ForgottenName& a, const ForgottenName& b) {
                     auto order = total_order(a.order, b.order);
                     // The key settles entries with equal order.
                     return order != 0 ? order < 0 : a.key < b.key;
                   });

  auto blobs = blobs_of_field(store);
  if (!blobs) return std::unexpected(blobs.error());
  auto rows = person_rows(store);
  if (!rows) return std::unexpected(rows.error());
  std::map<std::string, std::vector<const SyncRow*>> by_person;
  // The pointers refer into `rows`, which must stay unchanged while by_person is in use.
  for (const auto& row : *rows) by_person[row.key.object].push_back(&row);

  std::map<std::string, std::string> merges;
  // Everyone with rows starts as their own root, so people without a merge still form a group of
  // one.
  for (const auto& [id, person_rows] : by_person) merges.emplace(id, id);
  for (const auto& row : *library) {
    if (row.key.field != "same_as" || row.value.is_null()) continue;
    // The row key holds the pair itself: "a+b" joins a and b, and a key without "+" is ignored.
    auto plus = row.key.key.find('+');
    if (plus == std::string::npos) continue;
    std::string left = find_merge_root(merges, row.key.key.substr(0, plus));
    std::string right = find_merge_root(merges, row.key.key.substr(plus + 1));
    if (left == right) continue;
    // The smaller root always wins, so the result does not depend on the order of the pairs. With
    // "a+c" and "b+c", c goes under a, then b meets root a and goes under it too.
    if (left < right) {
      merges[right] = left;
    } else {
      merges[left] = right;
    }
  }

  std::map<std::string, std::vector<std::string>> groups;
  std::vector<std::string> ids;
  // The ids are copied out first because find_merge_root writes to `merges` during the next loop.
  for (const auto& [id, parent] : merges) ids.push_back(id);
  for (const auto& id : ids) {
    std::string root = find_merge_root(merges, id);
    directory.aliases[id] = root;
    groups[root].push_back(id);
  }

  // An id known only from a merge pair has no rows. The empty vector is static so that the lambda
  // can return a reference to it.
  static const std::vector<const SyncRow*> kNoRows;
  auto rows_of = [&](const std::string& id) -> const std::vector<const SyncRow*>& {
    auto found = by_person.find(id);
    return found == by_person.end() ? kNoRows : found->second;
  };
  for (const auto& [root, members] : groups) {
    std::vector<const json::Value*> deletions;
    bool named = false;
    for (const auto& member : members) {
      for (const SyncRow* row : rows_of(member)) {
        // A "deleted" row on any member, whatever its value, removes the whole group.
        if (row->key.field == "deleted") deletions.push_back(&row->value);
        named = named || row->key.field == "name";
      }
    }
    if (!deletions.empty()) {
      for (const json::Value* value : deletions) {
        std::string salt = text_member(*value, "salt");
        if (!value->is_object()) continue;
        auto links = value->find("links");
        if (links == value->end() || !links->is_array()) continue;
        for (const auto& link : *links) {
          directory.forgotten_texts.push_back({salt, link.is_string() ? link.get<std::string>() : std::string()});
        }
      }
      // Every member id goes in, so a removed person is recognised by an old id as well as by the
      // root.
      directory.removed.insert(members.begin(), members.end());
      continue;
    }
    // Without a name row the group yields no person, though its aliases remain.
    if (!named) continue;
    DirectoryPerson person;
    person.id = root;
    person.merged_ids = members;
    std::optional<RowStamp> name_stamp;
    for (const auto& member : members) {
      for (const SyncRow* row : rows_of(member)) visit(person, *row, name_stamp);
    }
    // A print gets numbers only if its blob is stored and agrees with the row. Other prints stay
    // in print_rows alone, so callers can still see that the row exists.
    for (const auto& [hash, object_value] : person.print_rows) {
      auto blob = blobs->find(hash);
      if (blob == blobs->end()) continue;
      if (auto numbers = parse_print_meta(object_value.second, blob->second)) person.prints[hash] = std::move(*numbers);
    }
    directory.persons.emplace(root, std::move(person));
  }
  // Persons are keyed by root id, so `me` must be resolved before it can be compared with those
  // keys.
  if (directory.me) directory.me = resolve_person_id(directory, *directory.me);
  return directory;
}

// An id that belongs to no group resolves to itself, so callers need no separate check.
std::string resolve_person_id(const PeopleDirectory& directory, std::string_view id) {
  auto found = directory.aliases.find(std::string(id));
  return found == directory.aliases.end() ? std::string(id) : found->second;
}

const DirectoryPerson* person_by_id(const PeopleDirectory& directory, std::string_view id) {
  auto found = directory.persons.find(resolve_person_id(directory, id));
  return found == directory.persons.end() ? nullptr : &found->second;
}

bool is_person_removed(const PeopleDirectory& directory, std::string_view id) {
  return directory.removed.contains(std::string(id)) || directory.removed.contains(resolve_person_id(directory, id));
}

// Each entry has its own salt, so the name is digested once per entry. A match is overruled while
// a person in the directory still bears the same normalized name, so forgetting one person does
// not hide another with that name.
bool is_forgotten_name(const PeopleDirectory& directory, std::string_view name) {
  std::string normalized = normalize_name(name);
  if (normalized.empty()) return false;
  bool matched = std::any_of(directory.forgotten_names.begin(), directory.forgotten_names.end(),
                             [&](const ForgottenName& entry) { return forget_digest(entry.salt, name) == entry.hash; });
  if (!matched) return false;
  return std::none_of(directory.persons.begin(), directory.persons.end(),
                      [&](const auto& entry) { return normalize_name(entry.second.name) == normalized; });
}

// The digests were made from link keys, which people_edits writes in ASCII lowercase, so the text
// has to be lowered before digesting.
bool matches_forgotten_lowercase(const PeopleDirectory& directory, std::string_view text) {
  if (directory.forgotten_texts.empty()) return false;
  std::string lowered = to_ascii_lower(text);
  return std::any_of(directory.forgotten_texts.begin(), directory.forgotten_texts.end(),
                     [&](const ForgottenText& entry) { return forget_digest(entry.salt, lowered) == entry.digest; });
}

// An absent name is never left out.
bool DirectoryNameFilter::leaves_out(std::optional<std::string_view> name) const {
  return name && is_forgotten_name(directory_, *name);
}

}  // namespace yolt::sync
