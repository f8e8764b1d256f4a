#pragma once
// The notes window's people tab, its search column and the person card, as
// the page gets them: built afresh from people.json, the memory index and
// the call folders for every answer, every text in the app state's language.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "yolt/core/memory/index.hpp"
#include "yolt/core/memory/index_search.hpp"
#include "yolt/core/memory/person_card_text.hpp"
#include "yolt/webview/invoke.hpp"
#include "yolt/window/startup/app_state.hpp"
#include "yolt/window/commands/after_reply.hpp"
#include "yolt/window/commands/models_shapes.hpp"

namespace yolt::window {

// ---- Opening the memory index ---------------------------------------------

// The index open and brought in line with the call folders, or none when
// memory is off (an unset switch is on). Errors are the index's display texts.
Outcome<std::optional<MemoryIndex>> live_memory_index(const Yolt& app);
// The index as it stands, not re-indexed, for the changes that re-index the
// calls they touch: also with memory off when its file is there (none
// then, and no file is made, when it is not).
Outcome<std::optional<MemoryIndex>> memory_index_if_any(const Yolt& app);
// What the core's builders and passes take: the index, or null for none.
inline MemoryIndex* index_or_null(std::optional<MemoryIndex>& index) { return index ? &*index : nullptr; }

// ---- Search ---------------------------------------------------------------

struct SearchHit {
  std::optional<double> at;          // seconds into the call; none for notes
  std::optional<std::string> clock;  // "m:ss" or "h:mm:ss", exactly when `at` is
  std::string snippet;               // matched words between U+0001 and U+0002
  friend bool operator==(const SearchHit&, const SearchHit&) = default;
};

struct SearchFound {
  std::string id;
  std::string title;
  std::string day;  // the start as a date and time
  std::vector<SearchHit> hits;
  friend bool operator==(const SearchFound&, const SearchFound&) = default;
};

struct SearchResult {
  std::vector<SearchFound> found;  // best match first
  std::string none;
  std::string notes;
  bool hour12 = false;
  friend bool operator==(const SearchResult&, const SearchResult&) = default;
};

// The calls that say the text (trimmed; blank finds nothing and opens no
// index), at most kSearchPassageLimit passages in all. Memory off finds nothing.
// The hit calls' records and the index's connections are left in `after`.
Outcome<SearchResult> search_calls(const Yolt& app, std::string_view text, AfterReply& after);
// The found entries of the index's hits: the title of the call's record
// when it reads, else the index's. The texts shown are moved out of
// `hits`; the records stay, for the caller to free.
SearchResult search_result(const Yolt& app, std::vector<CallHits>& hits);
void write_search_result(const SearchResult& result, std::string& out);

// ---- People ---------------------------------------------------------------

struct PeopleListRow {
  std::string id;
  std::string name;
  std::optional<std::string> calls;  // calls together in decimal; none for 0
  std::string line;
  std::optional<std::string> last_call;
  friend bool operator==(const PeopleListRow&, const PeopleListRow&) = default;
};

struct PeopleList {
  std::string empty;
  std::string pick;
  std::vector<PeopleListRow> rows;
  bool hour12 = false;
  friend bool operator==(const PeopleList&, const PeopleList&) = default;
};

// Every known person, also with memory off (then without calls together).
// With `after`, the index's connections are closed there, after the reply.
Outcome<PeopleList> build_people_view(const Yolt& app, AfterReply* after = nullptr);
void write_people_list(const PeopleList& list, std::string& out);

// ---- The person card ------------------------------------------------------

// The card of the person, none when no person has the id. `from` is the
// call the card is opened from; its notes can be sent when it reads. With
// `after`, what the card was built from (the index's connections, the
// record of the call to send) is freed there, after the reply.
Outcome<std::optional<PersonCard>> build_person_view(const Yolt& app, std::string_view id,
                                                     std::optional<std::string_view> from, AfterReply* after = nullptr);
// The card, or null for none.
void write_person_card(const std::optional<PersonCard>& card, std::string& out);
void reply_person_card(webview::Resolver& resolver, const Outcome<std::optional<PersonCard>>& result);

}  // namespace yolt::window
