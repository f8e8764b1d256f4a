#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "yolt/foundation/json/byte_reader.hpp"
#include "memory/index_internal.hpp"
#include "memory/pass_support.hpp"
#include "yolt/foundation/json_write.hpp"
#include "yolt/core/record/meeting_store.hpp"
#include "yolt/core/memory/forget.hpp"
#include "yolt/core/memory/index_write.hpp"
#include "yolt/core/memory/links.hpp"
#include "yolt/core/memory/names.hpp"
#include "yolt/core/memory/person_passes.hpp"
#include "yolt/core/record/reprocess_backup.hpp"
#include "yolt/platform/files.hpp"

namespace yolt {
namespace {

using json::ByteReader;

// ---- The record of a forget under way ---------------------------------------

struct Forgetting {
  std::string id;
  std::string name;                // normalised
  std::vector<std::string> links;  // the person's link texts
};

std::optional<Forgetting> read_forgetting(const Path& home) {
  auto value = passes::read_pass_record(home, forgetting_file_name);
  if (!value) return std::nullopt;
  const std::string* id = passes::text_member(*value, "id");
  const std::string* name = passes::text_member(*value, "name");
  const auto links = value->find("links");
  if (id == nullptr || id->empty() || name == nullptr || links == value->end() || !links->is_array()) {
    return std::nullopt;
  }
  Forgetting f{*id, *name, {}};
  for (const json::Value& link : *links) {
    if (link.is_string()) f.links.push_back(link.get<std::string>());
  }
  return f;
}

std::expected<void, platform::SysError> write_forgetting(const Path& home, const Forgetting& f) {
  return passes::write_pass_record(home, forgetting_file_name, {{"id", f.id}, {"name", f.name}, {"links", f.links}});
}

// ---- The raw look at a call file --------------------------------------------

// What decides whether the forget can change a call's meeting.json, read
// straight from the bytes without building the value (the transcript is
// only stepped over). It errs towards "may change": the value is then
// built and compared as usual.
class TraceScan {
 public:
  TraceScan(const Forgetting& f, bool name_kept) : f_(f), name_kept_(name_kept) {}

  enum class Verdict { unchanged, may_change, unreadable };

  Verdict scan(std::string_view bytes) {
    ByteReader in(bytes);
    auto r = top(in);
    if (!r) return Verdict::unreadable;
    if (found_) return Verdict::may_change;
    return in.finish_document() ? Verdict::unchanged : Verdict::unreadable;
  }

 private:
  using Step = json::Result<void>;

  bool is_name(std::string_view text) const { return normalize_name(text) == f_.name; }
  bool by_name() const { return !name_kept_; }

  // The next value when it is a text (else stepped over); none for a value
  // of another kind, an error when it does not read.
  json::Result<std::optional<std::string_view>> text(ByteReader& in) {
    auto kind = in.peek();
    if (!kind) return std::unexpected(std::move(kind.error()));
    if (*kind != json::Kind::string) {
      if (auto r = in.check_whole(); !r) return std::unexpected(std::move(r.error()));
      return std::optional<std::string_view>();
    }
    auto view = in.read_string_view();
    if (!view) return std::unexpected(std::move(view.error()));
    return std::optional<std::string_view>(*view);
  }

  template <class Each>
  Step array_of(ByteReader& in, Each each) {
    auto kind = in.peek();
    if (!kind) return std::unexpected(std::move(kind.error()));
    if (*kind != json::Kind::array) return in.check_whole();
    if (auto r = in.begin_array(); !r) return r;
    while (true) {
      auto more = in.next_element();
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) return {};
      if (auto r = each(in); !r) return r;
    }
  }

  template <class Each>
  Step object_of(ByteReader& in, Each each) {
    auto kind = in.peek();
    if (!kind) return std::unexpected(std::move(kind.error()));
    if (*kind != json::Kind::object) return in.check_whole();
    if (auto r = in.begin_object(); !r) return r;
    while (true) {
      auto key = in.next_key_view();
      if (!key) return std::unexpected(std::move(key.error()));
      if (!*key) return {};
      if (auto r = each(**key, in); !r) return r;
    }
  }

  // A text member that counts when `hit` says so.
  template <class Hit>
  Step text_that(ByteReader& in, Hit hit) {
    auto t = text(in);
    if (!t) return std::unexpected(std::move(t.error()));
    if (*t && hit(**t)) found_ = true;
    return {};
  }

  Step voice(ByteReader& in) {
    return object_of(in, [&](std::string_view key, ByteReader& in) -> Step {
      if (key == "person") return text_that(in, [&](std::string_view t) { return t == f_.id; });
      if (key == "link") {
        return text_that(
            in, [&](std::string_view t) { return std::find(f_.links.begin(), f_.links.end(), t) != f_.links.end(); });
      }
      if (key == "suggestion") return text_that(in, [&](std::string_view t) { return is_name(t); });
      if (key == "name" && by_name()) return text_that(in, [&](std::string_view t) { return is_name(t); });
      if (key == "why" && by_name() && !f_.name.empty()) {
        return text_that(in, [&](std::string_view t) { return normalize_name(t).find(f_.name) != std::string::npos; });
      }
      return in.check_whole();
    });
  }

  Step named(ByteReader& in) {
    return object_of(in, [&](std::string_view key, ByteReader& in) -> Step {
      if (key == "name") return text_that(in, [&](std::string_view t) { return is_name(t); });
      return in.check_whole();
    });
  }

  Step top(ByteReader& in) {
    return object_of(in, [&](std::string_view key, ByteReader& in) -> Step {
      if (key == "voices") return array_of(in, [&](ByteReader& in) { return voice(in); });
      if (!by_name()) return in.check_whole();
      if (key == "invitees") {
        return array_of(in,
                        [&](ByteReader& in) { return text_that(in, [&](std::string_view t) { return is_name(t); }); });
      }
      if (key == "emails") {
        return object_of(in, [&](std::string_view name, ByteReader& in) -> Step {
          if (is_name(name)) found_ = true;
          return in.check_whole();
        });
      }
      if (key == "event") return text_that(in, [&](std::string_view t) { return is_name(t); });
      if (key == "notes") {
        return object_of(in, [&](std::string_view k, ByteReader& in) -> Step {
          if (k == "names") return array_of(in, [&](ByteReader& in) { return named(in); });
          return in.check_whole();
        });
      }
      return in.check_whole();
    });
  }

  const Forgetting& f_;
  bool name_kept_;
  bool found_ = false;
};

// ---- One call ----------------------------------------------------------------

struct CallPass {
  const Path& home;
  const Forgetting& f;
  bool name_kept;
  const EqualsNameFilter& equals;
  const ForgottenNameFilter& forgotten;
  const std::vector<Stored>& people;
  MemoryIndex* index;
  double now;
  std::vector<std::string>& left;
  // Calls rewritten whose rows are still to be written, with their stamps.
  std::vector<std::pair<Meeting, double>>& unindexed;
};

// The calls' rows are written this many to a transaction.
constexpr std::size_t kIndexBatch = 32;

IndexResult<> index_rewritten(const CallPass& p) {
  if (p.unindexed.empty()) return {};
  std::vector<StampedMeeting> batch;
  for (const auto& [meeting, stamp] : p.unindexed) batch.push_back({&meeting, stamp, nullptr});
  auto written = index_meetings_unpurged(*p.index, batch, p.people, p.now, p.forgotten, true);
  p.unindexed.clear();
  if (!written) return std::unexpected(std::move(written.error()));
  return {};
}

constexpr std::array<std::string_view, 4> kWholeVoice = {"name", "person", "why", "link"};
constexpr std::array<std::string_view, 2> kSuggestion = {"suggestion", "why"};
constexpr std::array<std::string_view, 1> kLink = {"link"};

bool in_list(const std::vector<std::string>& list, const std::string* text) {
  return text != nullptr && std::find(list.begin(), list.end(), *text) != list.end();
}

void drop_named_elements(json::Value& holder, std::string_view key, std::string_view name) {
  const auto list = holder.find(key);
  if (list == holder.end() || !list->is_array()) return;
  std::erase_if(list->get_ref<json::Value::array_t&>(), [&](const json::Value& element) {
    return element.is_object() && passes::normalizes_to(element, "name", name);
  });
}

void forget_in_meeting(json::Value& value, const CallPass& p, std::vector<std::string>& links) {
  const std::string& name = p.f.name;
  if (auto voices = value.find("voices"); value.is_object() && voices != value.end() && voices->is_array()) {
    for (json::Value& voice : *voices) {
      if (!voice.is_object()) continue;
      const auto person = voice.find("person");
      const bool has_person_text = person != voice.end() && person->is_string();
      if (has_person_text && person->get_ref<const std::string&>() == p.f.id) {
        take_voice_fields(voice, kWholeVoice, links);
      } else if (!has_person_text && !p.name_kept && passes::normalizes_to(voice, "name", name)) {
        take_voice_fields(voice, kWholeVoice, links);
      }
      if (passes::normalizes_to(voice, "suggestion", name) &&
          (!p.name_kept || passes::text_member(voice, "name") == nullptr)) {
        take_voice_fields(voice, kSuggestion, links);
        if (passes::text_member(voice, "name") == nullptr) take_voice_fields(voice, kLink, links);
      }
      if (!p.name_kept && !name.empty()) {
        const std::string* why = passes::text_member(voice, "why");
        if (why != nullptr && normalize_name(*why).find(name) != std::string::npos) voice.erase("why");
      }
    }
    for (json::Value& voice : *voices) {
      if (in_list(links, passes::text_member(voice, "link"))) voice.erase("link");
    }
  }
  if (p.name_kept || !value.is_object()) return;
  if (auto invitees = value.find("invitees"); invitees != value.end() && invitees->is_array()) {
    std::erase_if(invitees->get_ref<json::Value::array_t&>(),
                  [&](const json::Value& invitee) { return passes::normalizes_to(&invitee, name); });
  }
  if (auto emails = value.find("emails"); emails != value.end() && emails->is_object()) {
    for (auto entry = emails->begin(); entry != emails->end();) {
      entry = normalize_name(entry.key()) == name ? emails->erase(entry) : std::next(entry);
    }
  }
  if (auto notes = value.find("notes"); notes != value.end() && notes->is_object()) {
    drop_named_elements(*notes, "names", name);
  }
  if (passes::normalizes_to(value, "event", name)) value.erase("event");
}

void forget_in_context(json::Value& value, const CallPass& p, const std::vector<std::string>& links) {
  if (!p.name_kept) {
    for (std::string_view key : {"participants", "speaking", "captions"}) drop_named_elements(value, key, p.f.name);
    for (std::string_view key : {"title", "openChat"}) {
      if (passes::normalizes_to(value, key, p.f.name)) value.erase(std::string(key));
    }
  }
  const auto context_links = value.find("links");
  if (context_links == value.end() || !context_links->is_object()) return;
  for (auto entry = context_links->begin(); entry != context_links->end();) {
    const bool drop = p.equals.leaves_out(entry.key()) ||
                      (entry->is_string() && in_list(links, entry->get_ptr<const std::string*>()));
    entry = drop ? context_links->erase(entry) : std::next(entry);
  }
  if (context_links->empty()) value.erase("links");
}

IndexResult<> forget_in_call(const std::string& call, const CallPass& p) {
  const Path folder = meeting_folder(p.home, call);
  const Path record = folder / passes::kMeetingFile;
  auto bytes = platform::read_whole_file(record);
  if (!bytes) return {};
  const auto verdict = TraceScan(p.f, p.name_kept).scan(*bytes);
  if (verdict == TraceScan::Verdict::unreadable) return {};
  // Only a record that reads as a call is a call of the pass; most calls
  // change in neither file and are never checked so.
  const auto is_call = [&] { return parse_meeting_without_turns(*bytes).has_value(); };

  std::vector<std::string> links = p.f.links;
  std::optional<json::Value> meeting;
  bool meeting_changed = false;
  if (verdict == TraceScan::Verdict::may_change) {
    if (!is_call()) return {};
    auto value = json::parse_value(*bytes);
    if (!value) return {};
    const json::Value as_read = *value;
    forget_in_meeting(*value, p, links);
    meeting_changed = *value != as_read;
    meeting = std::move(*value);
  }

  const Path context = folder / passes::kContextFile;
  if (auto value = passes::read_json_value(context); value && value->is_object()) {
    const json::Value as_read = *value;
    forget_in_context(*value, p, links);
    if (*value != as_read) {
      if (verdict != TraceScan::Verdict::may_change && !is_call()) return {};
      if (auto written = write_file_atomic(context, json::to_pretty(*value)); !written) {
        p.left.push_back(fmt::format("{} of call {} ({})", passes::kContextFile, call, written.error().display()));
      }
    }
  }

  if (!meeting_changed) return {};
  if (auto written = write_file_atomic(record, meeting_value_to_pretty(*meeting)); !written) {
    return std::unexpected(passes::io_error(std::move(written.error())));
  }
  if (p.index == nullptr) return {};
  // The rows need the turns' texts and times only (as a reindex reads
  // them); the word timings, most of a record, are checked and dropped.
  auto loaded = load_meeting_without_word_timings(p.home, call);
  if (!loaded || (loaded->status != MeetingStatus::ready && loaded->status != MeetingStatus::failed)) return {};
  // The rows are written a batch at a time, and the deleted passages
  // purged once, when every call is done.
  p.unindexed.emplace_back(std::move(*loaded), file_mtime_seconds(record));
  if (p.unindexed.size() < kIndexBatch) return {};
  return index_rewritten(p);
}

// The call folders newest first, the order of list_meetings. A call is
// taken by its folder's name: a record that names another folder is no
// call of that folder.
std::vector<std::string> calls_newest_first(const Path& home) {
  std::vector<std::string> calls = passes::call_folder_names(home);
  std::sort(calls.begin(), calls.end(), std::greater<>());
  return calls;
}

// ---- The pass -----------------------------------------------------------------

// Puts every call that is being reprocessed back and marks its backup
// cancelled.
IndexResult<> stop_reprocessing(const Path& home) {
  // is_reprocessing looks for the backup before it reads the record.
  for (const std::string& call : calls_newest_first(home)) {
    if (!is_reprocessing(home, call)) continue;
    if (auto cancelled = cancel_reprocessing(home, call); !cancelled) {
      const MeetingStoreError& e = cancelled.error();
      return std::unexpected(passes::io_error(platform::SysError{e.code, e.message}));
    }
  }
  return {};
}

bool memory_index_remains(const Path& home) {
  const Path path = memory_index_path(home);
  for (std::string_view suffix : {"", "-wal", "-shm"}) {
    Path file = path;
    file += std::string(suffix);
    if (platform::path_exists(file)) return true;
  }
  return false;
}

// Everything after people.json: the calls, the forgotten name, the index.
// The record goes once nothing is left.
IndexResult<> finish_forget(const Path& home, const Forgetting& f, MemoryIndex* index, double now) {
  auto people = load_people_to_change(home);
  if (!people) return std::unexpected(passes::io_error(people.error()));
  const bool name_kept =
      std::any_of(people->begin(), people->end(), [&](const Stored& p) { return normalize_name(p.name) == f.name; });
  const ForgottenNameFilter forgotten(load_forgotten(home));
  const EqualsNameFilter equals(name_kept, f.name);
  std::vector<std::string> left;
  std::vector<std::pair<Meeting, double>> unindexed;
  const CallPass pass{home, f, name_kept, equals, forgotten, *people, index, now, left, unindexed};
  IndexResult<> calls_done;
  for (const std::string& call : calls_newest_first(home)) {
    calls_done = forget_in_call(call, pass);
    if (!calls_done) break;
  }
  // The calls rewritten so far get their rows also when a later one failed.
  if (index != nullptr) {
    auto indexed = index_rewritten(pass);
    if (calls_done) calls_done = indexed;
  }
  // One merge of the full-text index for every call changed, also after a
  // failure and whether or not this run changed one: a run cut short
  // before this point left its calls' text deleted but not yet purged, and
  // the run that finishes the pass purges it.
  if (index != nullptr) {
    auto purged = purge_deleted_passages(*index);
    if (!calls_done) return calls_done;
    if (!purged) return purged;
  }
  if (!calls_done) return calls_done;
  // The digest is of the normalised form, which normalising again keeps.
  if (!name_kept) {
    if (auto r = forget_name(home, f.name); !r)
      left.push_back(fmt::format("the forgotten name ({})", r.error().display()));
  }
  if (index != nullptr) {
    if (auto r = checkpoint_index(*index); !r) return r;
  } else {
    delete_memory_index(home);
    if (memory_index_remains(home)) left.push_back("the memory index");
  }
  if (!left.empty()) return std::unexpected(passes::io_error(fmt::format("left: {}", fmt::join(left, "; "))));
  passes::remove_pass_record(home, forgetting_file_name);
  return {};
}

}  // namespace

IndexResult<> forget_person_everywhere(const Path& home, std::string_view person_id, MemoryIndex* index, double now) {
  auto people = load_people_to_change(home);
  if (!people) return std::unexpected(passes::io_error(people.error()));
  const auto listed = [&](std::string_view id) {
    return !id.empty() && std::any_of(people->begin(), people->end(), [&](const Stored& p) { return p.id == id; });
  };
  const auto pending = read_forgetting(home);
  if (pending && pending->id != person_id) {
    // A forget whose people.json write failed never took hold: the person
    // is still listed, and nothing of theirs is to be finished.
    if (listed(pending->id)) {
      passes::remove_pass_record(home, forgetting_file_name);
    } else if (auto finished = finish_forget(home, *pending, index, now); !finished) {
      return finished;
    }
  }
  const auto person = std::find_if(people->begin(), people->end(),
                                   [&](const Stored& p) { return !person_id.empty() && p.id == person_id; });
  if (person == people->end()) {
    if (pending && pending->id == person_id) return finish_forget(home, *pending, index, now);
    if (auto saved = save_people(home, *people); !saved)
      return std::unexpected(passes::io_error(std::move(saved.error())));
    return {};
  }

  if (auto stopped = stop_reprocessing(home); !stopped) return stopped;
  Forgetting f{person->id, normalize_name(person->name), {}};
  for (const Link& link : person->links) f.links.push_back(link.url);
  if (auto recorded = write_forgetting(home, f); !recorded) {
    return std::unexpected(passes::io_error(std::move(recorded.error())));
  }
  people->erase(person);
  if (auto saved = save_people(home, *people); !saved) {
    passes::remove_pass_record(home, forgetting_file_name);
    return std::unexpected(passes::io_error(std::move(saved.error())));
  }
  return finish_forget(home, f, index, now);
}

}  // namespace yolt
