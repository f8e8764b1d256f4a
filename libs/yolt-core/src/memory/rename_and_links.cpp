/*
 * Carries a change to one person, a new name or a removed link, through the people file and then
 * through the files of each call. Both passes first search a file's raw bytes, parse it only on a
 * hit, and write it back only if the parsed value really changed. A rename also leaves a record on
 * disk before it starts, so that a run that stopped midway can be finished by asking for the same
 * rename again. Given a memory index, it re-indexes the changed calls as it goes and purges the
 * replaced passages once.
 */
#include <algorithm>

#include "memory/index_internal.hpp"
#include "memory/pass_support.hpp"
#include "yolt/foundation/json_write.hpp"
#include "yolt/core/record/meeting_store.hpp"
#include "yolt/core/memory/forget.hpp"
#include "yolt/core/memory/index_write.hpp"
#include "yolt/core/memory/links.hpp"
#include "yolt/core/memory/names.hpp"
#include "yolt/core/memory/person_passes.hpp"
#include "yolt/foundation/text.hpp"
#include "yolt/platform/files.hpp"

namespace yolt {

// Advances the walk before testing the key, so the next call resumes after the one returned. The
// walk holds iterators into the object, so the object must not be changed between calls;
// rename_in_call collects all keys first for that reason. A key already spelled exactly as the new
// name is passed over.
std::optional<std::string> find_name_variant(KeyWalk& walk, std::string_view old_normalized,
                                             std::string_view new_name) {
  while (walk.at != walk.end) {
    const std::string& key = walk.at.key();
    ++walk.at;
    if (key != new_name && normalize_name(key) == old_normalized) return key;
  }
  return std::nullopt;
}

namespace {

// The id and the new name are views of the caller's strings, so a Rename must not outlive them.
// sole_holder starts false, which limits the changes to voices tied by id until the people list
// has been checked.
struct Rename {
  std::string_view id;
  std::string_view new_name;
  std::string old_normalized;
  bool sole_holder = false;
};

// Leaves out text already spelled as the new name, even if it normalizes like the old one. A
// repeated run then finds nothing to change in it.
bool is_variant(const json::Value& value, const Rename& r) {
  return value.is_string() && value.get_ref<const std::string&>() != r.new_name &&
         passes::normalizes_to(&value, r.old_normalized);
}

// The rename's changes to one call file's value; whether anything changed.
bool rename_in_call(json::Value& value, const Rename& r) {
  if (!value.is_object()) return false;
  bool changed = false;
  if (auto voices = value.find("voices"); voices != value.end() && voices->is_array()) {
    for (json::Value& voice : *voices) {
      const std::string* person = passes::text_member(voice, "person");
      // Voices are matched by id, so this part is right even when several people share the name.
      if (person == nullptr || *person != r.id) continue;
      const std::string* name = passes::text_member(voice, "name");
      // A voice with the id but no name text falls through and is given the new name.
      if (name != nullptr && *name == r.new_name) continue;
      voice["name"] = std::string(r.new_name);
      changed = true;
    }
  }
  // Invitees and e-mail keys are tied to the person by name alone.
  if (!r.sole_holder) return changed;
  if (auto invitees = value.find("invitees"); invitees != value.end() && invitees->is_array()) {
    for (json::Value& invitee : *invitees) {
      if (!is_variant(invitee, r)) continue;
      invitee = std::string(r.new_name);
      changed = true;
    }
  }
  if (auto emails = value.find("emails"); emails != value.end() && emails->is_object()) {
    std::vector<std::string> variants;
    KeyWalk walk{emails->cbegin(), emails->cend()};
    while (auto key = find_name_variant(walk, r.old_normalized, r.new_name)) variants.push_back(std::move(*key));
    // Only the first variant moves, and an address already under the new
    // name stays.
    for (const std::string& key : variants) {
      // With variants A and B and new name C, A's address moves to C, and the check then ends the
      // loop at B, whose entry stays.
      if (emails->contains(r.new_name)) break;
      const auto entry = emails->find(key);
      if (entry == emails->end()) continue;
      // The address is taken out before the erase destroys it, and the new key is inserted only
      // afterwards, because an insertion may invalidate the iterator.
      json::Value address = std::move(*entry);
      emails->erase(entry);
      (*emails)[std::string(r.new_name)] = std::move(address);
      changed = true;
    }
  }
  return changed;
}

}  // namespace

namespace {

// Gives the old name of an unfinished rename, but only if the record is for this very person and
// this very new name. Once the people file has the new name, this record is what still tells which
// name to look for in the calls. An absent, incomplete or different record gives nothing.
std::optional<std::string> pending_old_name(const Path& home, std::string_view id, std::string_view new_name) {
  auto record = passes::read_pass_record(home, renaming_file_name);
  if (!record) return std::nullopt;
  const std::string* rid = passes::text_member(*record, "id");
  const std::string* old_name = passes::text_member(*record, "old");
  const std::string* name = passes::text_member(*record, "new");
  if (rid == nullptr || *rid != id || name == nullptr || *name != new_name || old_name == nullptr) return std::nullopt;
  return *old_name;
}

}  // namespace

// Returns true when a rename was carried out or an unfinished one completed, and false for an
// empty id, a blank name, an unknown person or a name already in place. The order matters: record,
// people file, calls, purge, removal of the record. An error after the people file is saved leaves
// the record behind, so the same call can pick the work up.
IndexResult<bool> rename_person_everywhere(const Path& home, std::string_view person_id, std::string_view name,
                                           MemoryIndex* index, double now) {
  const std::string_view new_name = trim_whitespace(name);
  if (person_id.empty() || new_name.empty()) return false;
  auto people = load_people_to_change(home);
  if (!people) return std::unexpected(passes::io_error(people.error()));
  const auto person = std::find_if(people->begin(), people->end(), [&](const Stored& p) { return p.id == person_id; });
  if (person == people->end()) return false;

  std::string old_name = person->name;
  if (person->name == new_name) {
    // Nothing to do, unless an earlier run stopped before every call had it.
    auto pending = pending_old_name(home, person_id, new_name);
    if (!pending) return false;
    // From here on a resumed run searches for the recorded old name, since the people file has
    // nothing but the new one.
    old_name = std::move(*pending);
  }
  Rename r{person_id, new_name, normalize_name(old_name)};
  // Invitees and e-mail keys are the person's only when nobody else has a
  // name of the same form.
  r.sole_holder = std::none_of(people->begin(), people->end(), [&](const Stored& p) {
    // If two people are called Sam, renaming one finds the other here, and sole_holder becomes
    // false. The invitees and e-mail keys then stay untouched, as they can't be told apart.
    return p.id != person_id && normalize_name(p.name) == r.old_normalized;
  });

  // Skipped when resuming, where record and people file are already in place. The record goes
  // first, because a stop after the save would otherwise lose the old name.
  if (person->name != new_name) {
    const json::Value record = {{"id", person_id}, {"old", old_name}, {"new", new_name}};
    if (auto recorded = passes::write_pass_record(home, renaming_file_name, record); !recorded) {
      return std::unexpected(passes::io_error(std::move(recorded.error())));
    }
    person->name = std::string(new_name);
    if (auto saved = save_people(home, *people); !saved) {
      // The saved people were not changed, so there is nothing to resume and the record must not
      // remain.
      passes::remove_pass_record(home, renaming_file_name);
      return std::unexpected(passes::io_error(std::move(saved.error())));
    }
  }
  (void)unforget_name(home, new_name);
  // Loaded after unforget_name, so the filter used for indexing sees the list as that call left
  // it.
  const ForgottenNameFilter filter(load_forgotten(home));

  // The raw bytes hold the id, or the old name, as the pretty writer wrote them.
  const std::string written_id = passes::written_form(person_id);
  const std::string old_lower = to_ascii_lower(old_name);
  const std::string old_written_lower = to_ascii_lower(passes::written_form(old_name));
  // The passages the calls' new rows replace are purged once, at the end
  // or when a step fails.
  bool deleted = false;
  const auto purged_after = [&]<class T>(T result) -> T {
    // Without an index, or with no passage replaced so far, there is nothing to purge. If the
    // result is already an error, that error is kept and a purge failure is not reported over it.
    if (index == nullptr || !deleted) return result;
    if (auto purged = purge_deleted_passages(*index); !purged && result) return std::unexpected(purged.error());
    return result;
  };
  for (const std::string& call : passes::call_folder_names(home)) {
    const Path record = meeting_folder(home, call) / passes::kMeetingFile;
    auto bytes = platform::read_whole_file(record);
    if (!bytes) continue;
    // A cheap test that may let too much through; rename_in_call has the final word. The old name
    // counts only for a sole holder, since otherwise just the voices change, and those carry the
    // id.
    const bool may_name = passes::contains_exactly(*bytes, person_id, written_id) ||
                          (r.sole_holder && contains_ignore_ascii_case(old_lower, old_written_lower, *bytes));
    if (!may_name) continue;
    auto value = json::parse_value(*bytes);
    if (!value || !rename_in_call(*value, r)) continue;
    if (auto written = write_file_atomic(record, meeting_value_to_pretty(*value)); !written) {
      return purged_after(IndexResult<bool>(std::unexpected(passes::io_error(std::move(written.error())))));
    }
    if (index == nullptr) continue;
    auto meeting = load_meeting(home, call);
    // The call's file is already renamed at this point. Only ready and failed calls go on to the
    // index; others are left out of it.
    if (!meeting || (meeting->status != MeetingStatus::ready && meeting->status != MeetingStatus::failed)) continue;
    // The file time is read after the write above, so the index gets the time of the renamed file.
    // `people` already holds the new name as well.
    auto indexed = index_meeting_unpurged(*index, *meeting, *people, file_mtime_seconds(record), now, filter, false);
    if (!indexed) return purged_after(IndexResult<bool>(std::unexpected(std::move(indexed.error()))));
    deleted = deleted || *indexed;
  }
  // The record is removed only after the purge has succeeded, so a failed purge still counts as
  // unfinished.
  if (auto done = purged_after(IndexResult<bool>(true)); !done) return done;
  passes::remove_pass_record(home, renaming_file_name);
  return true;
}

namespace {

// All views here refer to the arguments of remove_link_everywhere. `email` is set only for a
// "mailto:" link, and without it the invitation e-mails are not touched.
struct LinkRemoval {
  std::string_view id;
  std::string_view link;
  std::string normalized_name;
  std::optional<std::string_view> email;  // after "mailto:", for the invitation e-mails
};

// An id, where there is one, settles the matter: a voice of another person is not matched even if
// the names agree. Only a voice without an id text is compared by its name or its suggested name.
bool belongs_to_person(const json::Value& voice, const LinkRemoval& r) {
  if (const auto person = voice.find("person"); person != voice.end() && person->is_string()) {
    return person->get_ref<const std::string&>() == r.id;
  }
  return passes::normalizes_to(voice, "name", r.normalized_name) ||
         passes::normalizes_to(voice, "suggestion", r.normalized_name);
}

bool remove_link_in_call(json::Value& value, const LinkRemoval& r) {
  if (!value.is_object()) return false;
  bool changed = false;
  if (auto voices = value.find("voices"); voices != value.end() && voices->is_array()) {
    for (json::Value& voice : *voices) {
      if (!voice.is_object() || !belongs_to_person(voice, r)) continue;
      const std::string* link = passes::text_member(voice, "link");
      if (link == nullptr || !equal_ascii_case(*link, r.link)) continue;
      voice.erase("link");
      changed = true;
    }
  }
  if (r.email) {
    if (auto emails = value.find("emails"); emails != value.end() && emails->is_object()) {
      bool removed = false;
      // erase returns the entry after the removed one, so the iterator is advanced by hand only
      // when nothing was erased.
      for (auto entry = emails->begin(); entry != emails->end();) {
        if (normalize_name(entry.key()) == r.normalized_name && entry->is_string() &&
            equal_ascii_case(entry->get_ref<const std::string&>(), *r.email)) {
          entry = emails->erase(entry);
          removed = true;
        } else {
          ++entry;
        }
      }
      // Drops the object only if this removal emptied it. One that was empty before stays and does
      // not count as a change.
      if (removed && emails->empty()) value.erase("emails");
      changed = changed || removed;
    }
  }
  return changed;
}

// Compares the link text alone and ignores the key it is stored under, so there is no check of
// whose link it is.
bool remove_link_in_context(json::Value& value, std::string_view link) {
  if (!value.is_object()) return false;
  const auto links = value.find("links");
  if (links == value.end() || !links->is_object()) return false;
  bool removed = false;
  for (auto entry = links->begin(); entry != links->end();) {
    if (entry->is_string() && equal_ascii_case(entry->get_ref<const std::string&>(), link)) {
      entry = links->erase(entry);
      removed = true;
    } else {
      ++entry;
    }
  }
  if (removed && links->empty()) value.erase("links");
  return removed;
}

}  // namespace

// Returns whether anything was changed. A person whose own list no longer has the link still gets
// the calls searched, so a run that failed partway can be repeated: files already written stay as
// they are and no longer match.
PeopleResult<bool> remove_link_everywhere(const Path& home, std::string_view person_id, std::string_view link) {
  if (person_id.empty() || link.empty()) return false;
  auto people = load_people_to_change(home);
  if (!people) return std::unexpected(std::move(people.error()));
  const auto person = std::find_if(people->begin(), people->end(), [&](const Stored& p) { return p.id == person_id; });
  if (person == people->end()) return false;

  bool changed = false;
  // The size tells whether anything was erased, which avoids saving an unchanged people file.
  const auto before = person->links.size();
  std::erase_if(person->links, [&](const Link& l) { return equal_ascii_case(l.url, link); });
  if (person->links.size() != before) {
    if (auto saved = save_people(home, *people); !saved) return std::unexpected(MemoryFileError::from(saved.error()));
    changed = true;
  }

  constexpr std::string_view mailto = "mailto:";
  LinkRemoval r{person_id, link, normalize_name(person->name), std::nullopt};
  std::string_view searched = link;
  // The invitation e-mails are compared with the bare address, while voices hold the full link.
  // Searching for the part after "mailto:" finds both, because the full link contains it.
  if (link.starts_with(mailto)) {
    searched.remove_prefix(mailto.size());
    r.email = searched;
  }
  // Nothing left to look for: every file would pass.
  if (searched.empty()) return changed;
  const std::string search = to_ascii_lower(searched);
  const std::string written_search = passes::written_form(search);

  // Sets `changed` only after a write has succeeded.
  const auto write = [&](const Path& path, const std::string& bytes) -> PeopleResult<> {
    if (auto written = write_file_atomic(path, bytes); !written) {
      return std::unexpected(MemoryFileError::from(written.error()));
    }
    changed = true;
    return {};
  };
  for (const std::string& call : passes::call_folder_names(home)) {
    const Path folder = meeting_folder(home, call);
    const Path record = folder / passes::kMeetingFile;
    if (auto bytes = platform::read_whole_file(record);
        bytes && contains_ignore_ascii_case(search, written_search, *bytes)) {
      auto value = json::parse_value(*bytes);
      if (value && remove_link_in_call(*value, r)) {
        if (auto w = write(record, meeting_value_to_pretty(*value)); !w) return std::unexpected(std::move(w.error()));
      }
    }
    // The context file is searched on its own, whether or not the call's main file had a match. A
    // file that can't be read is skipped.
    const Path context = folder / passes::kContextFile;
    if (auto bytes = platform::read_whole_file(context);
        bytes && contains_ignore_ascii_case(search, written_search, *bytes)) {
      auto value = json::parse_value(*bytes);
      if (value && remove_link_in_context(*value, link)) {
        if (auto w = write(context, json::to_pretty(*value)); !w) return std::unexpected(std::move(w.error()));
      }
    }
  }
  return changed;
}

}  // namespace yolt
