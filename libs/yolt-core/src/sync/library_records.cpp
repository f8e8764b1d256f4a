/*
 * Carries the library-wide settings and the forgotten names between local files and sync rows.
 * Going in, memory_settings_from_rows and forgotten_from_rows fold rows and the people directory
 * into plain structs, and write_memory_settings lays such settings over the prefs file. Going out,
 * memory_settings_edits and forgotten_edits compare two states and return edits for what differs,
 * with a null value for an entry that is gone. The edit builders write to no store themselves.
 */
#include "yolt/core/sync/library_records.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "yolt/core/prefs/prefs.hpp"

namespace yolt::sync {
namespace {

// `key` tells apart the entries of a field that holds many, such as one word of "dictionary"; a
// field with a single value leaves it empty.
RowEdit library_edit(std::string_view field, json::Value value, std::string_view key = {}) {
  return RowEdit{std::nullopt, row_key("library", "library", field, key), std::move(value),
                 field_value_type("library", field)};
}

bool contains(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// Two absent numbers are equal, an absent and a present one are not. The values are dereferenced
// only once both are known to be present.
bool same_number(const std::optional<double>& a, const std::optional<double>& b) {
  return a.has_value() == b.has_value() && (!a || *a == *b);
}

struct FileEntry {
  std::string salt;
  std::string hash;
};

}  // namespace

// The braces fill MemorySettings by position, so their order must follow the order of its members.
MemorySettings settings_for_sync(const platform::Path& home) {
  Prefs prefs = load_prefs(home);
  return {prefs.memory_paused_until, prefs.your_name, prefs.words, prefs.memory};
}

// The user's name is not a library row: it comes from the directory's person that `me` points to,
// and stays unset if there is none.
StoreResult<MemorySettings> memory_settings_from_rows(SyncStore& store, const PeopleDirectory& directory) {
  auto rows = rows_of_object(store, "library", "library");
  if (!rows) return std::unexpected(rows.error());
  MemorySettings settings;
  std::vector<std::pair<double, std::string>> words;
  for (const auto& row : *rows) {
    // A null value is how memory_settings_edits records a removed word.
    if (row.key.field != "dictionary" || row.value.is_null()) continue;
    double order = 0;
    // A word without a readable order counts as 0, which puts it before the words whose order came
    // from a clock time.
    if (row.value.is_object()) {
      if (auto member = row.value.find("order"); member != row.value.end()) order = number_of(*member).value_or(0);
    }
    words.emplace_back(order, row.key.key);
  }
  // Words of equal order are sorted by their text, so the list does not depend on the order in
  // which the store returns rows.
  std::stable_sort(words.begin(), words.end(), [](const auto& a, const auto& b) {
    auto order = total_order(a.first, b.first);
    return order != 0 ? order < 0 : a.second < b.second;
  });
  for (auto& [order, word] : words) settings.words.push_back(std::move(word));
  if (directory.me) {
    if (const DirectoryPerson* me = person_by_id(directory, *directory.me)) settings.your_name = me->name;
  }
  // A value of another type leaves the setting unset instead of failing the whole read.
  if (auto memory = field_value_by_name(*rows, "memory"); memory && memory->is_boolean()) {
    settings.memory = memory->get<bool>();
  }
  if (auto paused = field_value_by_name(*rows, "memoryPausedUntil")) settings.memory_paused_until = number_of(*paused);
  return settings;
}

// Compares `now_set` with `old` and gives one edit for each changed setting or word; equal
// settings give no edits. `fresh_id` is used only when the name changed and the directory has no
// `me` yet.
std::vector<RowEdit> memory_settings_edits(const MemorySettings& now_set, const MemorySettings& old,
                                           const PeopleDirectory& directory, std::string_view fresh_id, double now) {
  std::vector<RowEdit> edits;
  if (now_set.your_name != old.your_name) {
    std::string me;
    if (directory.me) {
      me = *directory.me;
    } else {
      // Without an own person, one is made first: "me" points to the new id and "since" starts at
      // 0, and then the name row below is written to that same id.
      me = std::string(fresh_id);
      edits.push_back(library_edit("me", me));
      edits.push_back(RowEdit{std::nullopt, row_key("person", me, "since"), 0, ValueType::register_});
    }
    edits.push_back(RowEdit{std::nullopt, row_key("person", me, "name"), now_set.your_name, ValueType::register_});
  }
  if (now_set.memory && now_set.memory != old.memory) {
    edits.push_back(library_edit("memory", *now_set.memory));
  } else if (!now_set.memory && old.memory) {
    edits.push_back(library_edit("memory", nullptr));
  }
  if (now_set.memory_paused_until && !same_number(now_set.memory_paused_until, old.memory_paused_until)) {
    edits.push_back(library_edit("memoryPausedUntil", finite_or_null(*now_set.memory_paused_until)));
  } else if (!now_set.memory_paused_until && old.memory_paused_until) {
    edits.push_back(library_edit("memoryPausedUntil", nullptr));
  }
  // Only words missing from `old` get a row, so a mere reordering gives no edit. The order is the
  // time times 1000 plus the index: with `now` 5000, the word at index 2 gets 5000002. A batch
  // keeps its list order and sorts after batches made earlier.
  for (std::size_t i = 0; i < now_set.words.size(); ++i) {
    if (contains(old.words, now_set.words[i])) continue;
    json::Value value = json::Value::object();
    value["order"] = finite_or_null(static_cast<double>(i) + now * 1000);
    edits.push_back(library_edit("dictionary", std::move(value), now_set.words[i]));
  }
  for (const auto& word : old.words) {
    if (!contains(now_set.words, word)) edits.push_back(library_edit("dictionary", nullptr, word));
  }
  return edits;
}

std::string MemorySettingsError::display() const {
  return kind == Kind::unreadable ? "settings.json does not read: " + detail : detail;
}

// Returns true if the file was written and false if it already held these settings. The four
// synced fields are laid over the prefs as read, so the other prefs keep their values.
std::expected<bool, MemorySettingsError> write_memory_settings(const platform::Path& home, const MemorySettings& synced,
                                                               const Clock& clock) {
  Prefs loaded = default_prefs();
  auto bytes = platform::read_whole_file(home / prefs_file_name);
  if (bytes) {
    auto read = read_prefs(*bytes);
    if (!read) return std::unexpected(MemorySettingsError{MemorySettingsError::Kind::unreadable, read.error().message});
    loaded = std::move(*read);
  } else if (bytes.error().code != ENOENT) {
    // Only a missing file may fall back to the defaults. After any other read error, going on
    // would replace the user's prefs with defaults.
    return std::unexpected(MemorySettingsError{MemorySettingsError::Kind::unreadable, bytes.error().display()});
  }
  Prefs copy = loaded;
  copy.your_name = synced.your_name;
  copy.memory = synced.memory;
  copy.memory_paused_until = synced.memory_paused_until;
  copy.words = synced.words;
  if (copy == loaded) return false;
  if (auto saved = save_prefs(home, copy, clock); !saved) {
    return std::unexpected(MemorySettingsError{MemorySettingsError::Kind::save, saved.error().display()});
  }
  return true;
}

// An absent file means that the whole memory was reset: one "memory_reset" edit replaces the
// single removals, and there is none if the directory holds no forgotten names. With a file, the
// two sets are compared by salt and hash.
std::vector<RowEdit> forgotten_edits(const std::optional<Forgotten>& file, const PeopleDirectory& directory,
                                     double now) {
  std::vector<RowEdit> edits;
  if (!file) {
    if (!directory.forgotten_names.empty()) edits.push_back(library_edit("memory_reset", finite_or_null(now)));
    return edits;
  }
  std::vector<FileEntry> entries;
  // A name is either a bare hash under the file's own salt or "salt:hash" with a salt of its own,
  // split at the first colon. With file salt "s1", "ab" becomes s1 and ab, while "s2:cd" becomes
  // s2 and cd.
  for (const auto& name : file->names) {
    auto colon = name.find(':');
    if (colon == std::string::npos) {
      entries.push_back({file->salt, name});
    } else {
      entries.push_back({name.substr(0, colon), name.substr(colon + 1)});
    }
  }
  auto in_rows = [&](const FileEntry& entry) {
    return std::any_of(directory.forgotten_names.begin(), directory.forgotten_names.end(),
                       [&](const ForgottenName& n) { return n.salt == entry.salt && n.hash == entry.hash; });
  };
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (in_rows(entries[i])) continue;
    json::Value value = json::Value::object();
    value["hash"] = entries[i].hash;
    value["order"] = finite_or_null(static_cast<double>(i) + now * 1000);
    value["salt"] = entries[i].salt;
    edits.push_back(library_edit("forgotten", std::move(value), entries[i].salt + ":" + entries[i].hash));
  }
  for (const auto& name : directory.forgotten_names) {
    bool in_file = std::any_of(entries.begin(), entries.end(),
                               [&](const FileEntry& e) { return e.salt == name.salt && e.hash == name.hash; });
    // The removal uses the key that the directory holds for the name, so it hits that same row.
    if (!in_file) edits.push_back(library_edit("forgotten", nullptr, name.key));
  }
  return edits;
}

// The reverse of the split in forgotten_edits: a hash under `salt` is written bare, and others
// keep their salt as a prefix.
Forgotten forgotten_from_rows(const PeopleDirectory& directory, std::string_view salt) {
  Forgotten forgotten{std::string(salt), {}};
  for (const auto& name : directory.forgotten_names) {
    forgotten.names.push_back(name.salt == salt ? name.hash : name.salt + ":" + name.hash);
  }
  return forgotten;
}

// Gives the first row of that field, even if its value is null, so callers must check the type of
// what they get.
std::optional<json::Value> field_value_by_name(std::span<const SyncRow> rows, std::string_view field) {
  for (const auto& row : rows) {
    if (row.key.field == field) return row.value;
  }
  return std::nullopt;
}

}  // namespace yolt::sync
