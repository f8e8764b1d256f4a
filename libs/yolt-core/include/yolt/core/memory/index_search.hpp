#pragma once

#include <cstdint>

// The memory index's questions: the search of the notes window, a person's
// calls and open actions, and the calls left out of memory. The user's text
// reaches the full-text table only as quoted words in a bound parameter.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "yolt/core/record/meeting.hpp"
#include "yolt/core/memory/index.hpp"

namespace yolt {

// The search command's limit of passages read.
inline constexpr std::int64_t kSearchPassageLimit = 80;

struct PassageHit {
  std::optional<double> at;  // absent for notes passages
  std::string kind;
  std::string snippet;  // matches between U+0001 and U+0002, "…" where cut
  friend bool operator==(const PassageHit&, const PassageHit&) = default;
};

struct CallHits {
  std::string id;
  std::string title;
  double started = 0;
  std::vector<PassageHit> hits;
  // The call's record when the search read it (to place its transcript
  // hits: only the turns of the hit windows, without word timings; else
  // without its turns), so that a caller showing the call need not read it
  // again; none when it could not be read. Not part of the result's value.
  std::shared_ptr<const Meeting> record;
  // Instead of `record`, for a search given a `title_of`: what it made of
  // the record, on the thread that read it. Not part of the value either.
  std::optional<std::string> record_title;
  friend bool operator==(const CallHits& a, const CallHits& b) {
    return a.id == b.id && a.title == b.title && a.started == b.started && a.hits == b.hits;
  }
};

struct PersonCall {
  std::string id;
  std::string title;
  double started = 0;
  std::optional<std::string> summary;
  double seconds = 0;
  friend bool operator==(const PersonCall&, const PersonCall&) = default;
};

struct PersonAction {
  std::string meeting;
  std::string title;
  double started = 0;
  std::string text;
  std::optional<std::string> owner_person;
  std::string id;
  std::optional<std::string> owner_label;
  friend bool operator==(const PersonAction&, const PersonAction&) = default;
};

struct PersonIndexRows {
  std::string id;
  std::string name;
  std::vector<PersonCall> calls;  // newest first
  double seconds = 0;
  std::vector<PersonAction> theirs;  // open actions they own
  std::vector<PersonAction> mine;    // open actions of the user in their calls
  friend bool operator==(const PersonIndexRows&, const PersonIndexRows&) = default;
};

// Each run of letters, marks and numbers quoted, the last as a prefix;
// none when the text holds no such run.
std::optional<std::string> search_tokens(std::string_view text);

// A few words of a marked passage around its first match, from the word at
// or after byte `from`.
std::string make_snippet(std::string_view marked, std::size_t from);

IndexResult<std::vector<CallHits>> search_passages(MemoryIndex& index, std::string_view text, std::int64_t limit);
// A call's title as the caller shows it, made from its record.
using RecordTitle = std::function<std::string(const Meeting&)>;
// search_passages for a caller that needs of each hit call's record only
// the title: `title_of` runs on the threads that read the records (several
// at once), which free them there; the hits carry `record_title` instead.
IndexResult<std::vector<CallHits>> search_passages(MemoryIndex& index, std::string_view text, std::int64_t limit,
                                                   const RecordTitle& title_of);
// search_passages on the index as `update` leaves it (what a command runs
// first to bring the index up to date), with `update` run on a thread
// beside the search, which reads through a connection of its own: its
// answer stands when no connection changed the index in the meantime, else
// the search runs again on `index` afterwards. None when `update` returns
// false (it failed, and the command answers with its failure).
std::optional<IndexResult<std::vector<CallHits>>> search_passages_after(MemoryIndex& index, std::string_view text,
                                                                        std::int64_t limit,
                                                                        const std::function<bool()>& update);
IndexResult<std::optional<std::pair<std::string, double>>> meeting_title_started(MemoryIndex& index,
                                                                                 std::string_view id);
// `your_name` takes the place of the user's speaker tags in the calls' and
// actions' texts: in the first `rewritten` of each list only, for a caller
// that shows no more (the others keep their texts as stored).
IndexResult<PersonIndexRows> person_index_rows(MemoryIndex& index, std::string_view person_id, std::string_view name,
                                               std::string_view your_name, std::size_t rewritten = SIZE_MAX);
// person_index_rows in its two steps, for a caller with other work to do
// between them: the calls (and `seconds`), the actions empty; then the open
// actions added to those rows. The rows come out the same.
IndexResult<PersonIndexRows> person_call_rows(MemoryIndex& index, std::string_view person_id, std::string_view name,
                                              std::string_view your_name, std::size_t rewritten = SIZE_MAX);
// The ids of the calls person_call_rows gives, in no order, a call maybe
// more than once, handed to `take` `batch` at a time as the index walks to
// them: for a caller that starts on the calls before the rows have come.
IndexResult<> each_person_call_id(MemoryIndex& index, std::string_view person_id, std::size_t batch,
                                  const std::function<void(std::vector<std::string>)>& take);
IndexResult<> add_person_actions(MemoryIndex& index, PersonIndexRows& rows, std::string_view your_name,
                                 std::size_t rewritten = SIZE_MAX);
// add_person_actions for a caller that shows the first `listed` of each
// list and counts the rest: the lists of `rows` (as person_call_rows gives
// them, without actions) get those first rows (each rewritten), as
// add_person_actions gives them, and the answer has the lists' whole
// lengths. The same rows refuse: an index holding a value the
// rows' reader would not take is read as add_person_actions reads it.
struct PersonActionCounts {
  std::size_t theirs = 0;
  std::size_t mine = 0;
  friend bool operator==(const PersonActionCounts&, const PersonActionCounts&) = default;
};
IndexResult<PersonActionCounts> add_listed_person_actions(MemoryIndex& index, PersonIndexRows& rows,
                                                          std::string_view your_name, std::size_t listed);

// What the people list needs of one person's calls: how many there are and
// the newest, as person_index_rows gives them. `ask_alone` marks a person
// whose two newest calls start at the same time, whose order is the
// per-person query's own: ask person_index_rows for them.
struct PersonCallsSummary {
  std::uint64_t calls = 0;
  std::string newest_id;
  double newest_started = 0;
  bool ask_alone = false;
};

// Every person's calls (not left out) in one pass over the calls and the
// participants, by person id; a person with no call is absent. None when
// the index holds a value (a call's title that is not text, say) that the
// per-person query would refuse or join otherwise: ask each person alone.
IndexResult<std::optional<std::map<std::string, PersonCallsSummary, std::less<>>>> every_persons_calls(
    MemoryIndex& index);

}  // namespace yolt
