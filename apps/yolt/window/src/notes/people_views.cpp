#include "yolt/window/notes/people_views.hpp"

#include <string>
#include <type_traits>
#include <utility>

#include "qev/words/words.hpp"
#include "yolt/core/agents/grants.hpp"
#include "yolt/core/record/call_document.hpp"
#include "yolt/core/record/call_labels.hpp"
#include "yolt/foundation/date.hpp"
#include "yolt/core/record/meeting.hpp"
#include "yolt/core/record/meeting_store.hpp"
#include "yolt/core/memory/after_update.hpp"
#include "yolt/core/memory/index_reindex.hpp"
#include "yolt/core/memory/people_list.hpp"
#include "yolt/core/prefs/prefs.hpp"
#include "yolt/core/turns/line.hpp"
#include "yolt/foundation/text.hpp"
#include "yolt/platform/files.hpp"
#include "yolt/window/commands/dispatch.hpp"

namespace yolt::window {
namespace {

bool memory_on(const Path& home) { return load_prefs(home).memory != false; }

Outcome<std::optional<MemoryIndex>> open_index(const Yolt& app) {
  auto index = ensure_memory_index(app.home, default_call_labels());
  if (!index) return std::unexpected(index_error_text(index.error()));
  return std::optional<MemoryIndex>(std::move(*index));
}

// A call's title needs its voices and notes, never its transcript, so the
// record is read without building the turns.
std::string display_title(const Meeting& call, const qev::words::Words& words) {
  return call_title(placeholder_notes(call), call.event, call.app, words);
}

CardFormatters formatters_of(const Yolt& app) { return {date_time_text_closure(app), short_date_text_closure(app)}; }

template <class T, class Write>
void write_array(const std::vector<T>& items, std::string& out, Write&& write) {
  out += '[';
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    write(items[i], out);
  }
  out += ']';
}

void write_hit(const SearchHit& hit, std::string& out) {
  Members m(out);
  m.optional_number("at", hit.at);
  m.optional_text("clock", hit.clock);
  m.text("snippet", hit.snippet);
  m.close();
}

void write_found(const SearchFound& found, std::string& out) {
  Members m(out);
  m.text("id", found.id);
  m.text("title", found.title);
  m.text("day", found.day);
  m.value("hits", [&](std::string& o) { write_array(found.hits, o, write_hit); });
  m.close();
}

void write_row(const PeopleListRow& row, std::string& out) {
  Members m(out);
  m.text("id", row.id);
  m.text("name", row.name);
  m.optional_text("calls", row.calls);
  m.text("line", row.line);
  m.optional_text("last_call", row.last_call);
  m.close();
}

// A build already running (the rebuild thread's) is waited for; the one
// holding the lock then finds the calls indexed.
std::unique_lock<std::mutex> wait_for_build(const Yolt& app) {
  if (!app.index_build) return {};
  return std::unique_lock(*app.index_build);
}

Outcome<void> bring_up_to_date(MemoryIndex& index, const Yolt& app) {
  if (auto brought = reindex_meetings(index, app.clock->now()); !brought) {
    return std::unexpected(index_error_text(brought.error()));
  }
  return {};
}

}  // namespace

Outcome<std::optional<MemoryIndex>> live_memory_index(const Yolt& app) {
  if (!memory_on(app.home)) return std::optional<MemoryIndex>();
  const auto building = wait_for_build(app);
  auto index = open_index(app);
  if (!index) return index;
  if (auto brought = bring_up_to_date(**index, app); !brought) return std::unexpected(std::move(brought.error()));
  return index;
}

namespace {

// `work` (the index or, while memory is off, null -> IndexResult<T>) on the
// index as live_memory_index leaves it, run beside the bringing up to date:
// its answer is the one after it. The update writes only the index, so
// the library files `work` reads are the same before and after it. With
// `after`, the index's two connections are closed there (after the reply)
// rather than before the return.
template <class Work>
auto on_live_index(const Yolt& app, Work&& work, AfterReply* after = nullptr)
    -> Outcome<typename std::invoke_result_t<Work&, MemoryIndex*>::value_type> {
  if (!memory_on(app.home)) {
    auto done = work(nullptr);
    if (!done) return std::unexpected(index_error_text(done.error()));
    return std::move(*done);
  }
  auto building = wait_for_build(app);
  auto index = open_index(app);
  if (!index) return std::unexpected(std::move(index.error()));
  Outcome<void> brought;
  std::optional<MemoryIndex> reader;
  auto done = after_update(
      **index,
      [&] {
        brought = bring_up_to_date(**index, app);
        return brought.has_value();
      },
      [&](MemoryIndex& on) { return work(&on); }, after ? &reader : nullptr);
  if (after) {
    // Freed the last kept first: the reader is closed first, as it was
    // here, and the rebuild lock is let go only once both are closed, so
    // that a rebuild never removes the files of a connection still open
    // (whose closing would then remove the new log by its name).
    after->keep(std::move(building));
    after->keep(std::move(*index));
    after->keep(std::move(reader));
  }
  if (!brought) return std::unexpected(std::move(brought.error()));
  if (!*done) return std::unexpected(index_error_text(done->error()));
  return std::move(**done);
}

Outcome<std::vector<CallHits>> search_live_index(const Yolt& app, std::string_view text, AfterReply& after) {
  return on_live_index(
      app,
      [&](MemoryIndex* on) -> IndexResult<std::vector<CallHits>> {
        if (!on) return std::vector<CallHits>{};
        // The titles are made where the records are read, and the records
        // freed there, beside one another.
        return search_passages(*on, text, kSearchPassageLimit,
                               [&app](const Meeting& call) { return display_title(call, app.words); });
      },
      &after);
}

}  // namespace

Outcome<std::optional<MemoryIndex>> memory_index_if_any(const Yolt& app) {
  if (!memory_on(app.home) && !platform::path_exists(memory_index_path(app.home))) {
    return std::optional<MemoryIndex>();
  }
  return open_index(app);
}

SearchResult search_result(const Yolt& app, std::vector<CallHits>& hits) {
  SearchResult result;
  const DateText day = date_time_text_closure(app);
  for (auto& call : hits) {
    SearchFound found;
    // The search has read most hit calls already, to place their hits,
    // and made their titles there.
    if (call.record_title) {
      found.title = std::move(*call.record_title);
    } else {
      std::optional<Meeting> loaded;
      const Meeting* record = call.record.get();
      if (!record) {
        loaded = load_meeting_without_turns(app.home, call.id);
        if (loaded) record = &*loaded;
      }
      found.title = record ? display_title(*record, app.words) : std::move(call.title);
    }
    found.day = day(call.started);
    found.id = std::move(call.id);
    for (auto& hit : call.hits) {
      std::optional<std::string> clock;
      if (hit.at) clock = clock_text(*hit.at);
      found.hits.push_back(SearchHit{hit.at, std::move(clock), std::move(hit.snippet)});
    }
    result.found.push_back(std::move(found));
  }
  result.none = qev::words::localize(app.words, "Nothing in your calls says that.");
  result.notes = qev::words::localize(app.words, "Notes");
  result.hour12 = !app.clock24;
  return result;
}

Outcome<SearchResult> search_calls(const Yolt& app, std::string_view text, AfterReply& after) {
  const std::string_view trimmed = trim_white_space_keeping_zwsp(text);
  std::vector<CallHits> none;
  if (trimmed.empty()) return search_result(app, none);
  auto hits = search_live_index(app, trimmed, after);
  if (!hits) return std::unexpected(std::move(hits.error()));
  SearchResult result = search_result(app, *hits);
  // What is left of the hits (their records were freed where they were
  // read) goes after the answer.
  after.keep(std::move(*hits));
  return result;
}

void write_search_result(const SearchResult& result, std::string& out) {
  Members m(out);
  m.value("found", [&](std::string& o) { write_array(result.found, o, write_found); });
  m.text("none", result.none);
  m.text("notes", result.notes);
  m.boolean("hour12", result.hour12);
  m.close();
}

Outcome<PeopleList> build_people_view(const Yolt& app, AfterReply* after) {
  const std::string me = qev::words::localize_base(app.words, "Me");
  auto rows = on_live_index(
      app, [&](MemoryIndex* on) { return build_people_list(app.home, on, me); }, after);
  if (!rows) return std::unexpected(std::move(rows.error()));
  const CardFormatters formatters = formatters_of(app);
  PeopleList list;
  for (auto& row : *rows) {
    PeopleListRow shown;
    shown.id = std::move(row.id);
    shown.name = std::move(row.name);
    if (row.calls > 0) shown.calls = std::to_string(row.calls);
    const auto args = person_text_args(row.line);
    shown.line = localize_with_args(app.words, row.line.key, args, formatters);
    shown.last_call = std::move(row.last_call);
    list.rows.push_back(std::move(shown));
  }
  list.empty = qev::words::localize(app.words, "Name a voice in your notes, and Yolt knows it next time.");
  list.pick = qev::words::localize(app.words, "Pick someone");
  list.hour12 = !app.clock24;
  return list;
}

void write_people_list(const PeopleList& list, std::string& out) {
  Members m(out);
  m.text("empty", list.empty);
  m.text("pick", list.pick);
  m.value("rows", [&](std::string& o) { write_array(list.rows, o, write_row); });
  m.boolean("hour12", list.hour12);
  m.close();
}

Outcome<std::optional<PersonCard>> build_person_view(const Yolt& app, std::string_view id,
                                                     std::optional<std::string_view> from, AfterReply* after) {
  const std::string me = qev::words::localize_base(app.words, "Me");
  auto data = on_live_index(
      app, [&](MemoryIndex* on) { return build_person_card(app.home, id, on, me, from); }, after);
  if (!data) return std::unexpected(std::move(data.error()));
  if (!*data) return std::optional<PersonCard>();
  const bool agents_on = agents::load_grants(app.home).on;
  std::optional<std::string> send_title;
  std::optional<double> send_at;
  // Only a card opened from a call offers to send: the card builder also
  // picks the newest call together when there is none, which the page
  // does not offer.
  // The card has read the send call's record already.
  if (from && (*data)->send_call == *from && (*data)->send_record) {
    const Meeting& call = *(*data)->send_record;
    send_title = display_title(call, app.words);
    send_at = static_cast<double>(datetime_to_unix_seconds(call.started_at));
  }
  PersonCard card = localize_person_card(app.words, **data, agents_on, send_title, formatters_of(app));
  card.send_at = send_at;
  card.hour12 = !app.clock24;
  // The card's data holds the whole record of the call it may send.
  if (after) after->keep(std::move(*data));
  return std::optional<PersonCard>(std::move(card));
}

void write_person_card(const std::optional<PersonCard>& card, std::string& out) {
  out += card ? person_card_json(*card) : std::string("null");
}

void reply_person_card(webview::Resolver& resolver, const Outcome<std::optional<PersonCard>>& result) {
  reply_with(resolver, result, write_person_card);
}

}  // namespace yolt::window
