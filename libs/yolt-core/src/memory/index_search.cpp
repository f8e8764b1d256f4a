#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "index_internal.hpp"
#include "library/side_by_side.hpp"
#include "yolt/core/record/meeting_store.hpp"
#include "yolt/core/memory/after_update.hpp"
#include "yolt/core/memory/index_search.hpp"
#include "yolt/core/memory/index_write.hpp"
#include "yolt/core/turns/speaker_tags.hpp"
#include "yolt/foundation/unicode.hpp"
#include "yolt/platform/machine.hpp"
#include "yolt/platform/thread.hpp"

namespace yolt {
namespace {

constexpr std::string_view kSearch =
    "SELECT passages.meeting, passages.at, passages.kind, highlight(passages, 0, char(1), char(2))\n"
    "                 FROM passages JOIN meetings ON meetings.id = passages.meeting\n"
    "                 WHERE passages MATCH ? AND meetings.left_out = 0 ORDER BY bm25(passages) LIMIT ?";

constexpr std::string_view kRanked =
    "SELECT rowid FROM passages WHERE passages MATCH ? ORDER BY bm25(passages) LIMIT ?";
// The ranked passages' columns, looked up by rowid without a full-text
// query (a MATCH walks every match again, and per rowid it expands the
// prefix again each time), with their calls' titles and starts.
constexpr std::string_view kRankedColumns =
    "SELECT passages.rowid, passages.meeting, passages.at, passages.kind, passages.text, meetings.title, "
    "meetings.started\n"
    "                 FROM passages JOIN meetings ON meetings.id = passages.meeting\n"
    "                 WHERE passages.rowid IN (SELECT value FROM json_each(?)) AND meetings.left_out = 0";
constexpr std::string_view kPassagesTable = "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'passages'";
// The passages table as the index makes it: the one whose tokens
// mark_plain_text knows.
constexpr std::string_view kPlainPassagesTable =
    "CREATE VIRTUAL TABLE passages USING fts5(text, meeting UNINDEXED, at UNINDEXED, kind UNINDEXED, "
    "tokenize = 'unicode61 remove_diacritics 2')";
constexpr std::string_view kMarkingInsert = "INSERT INTO passages(rowid, text) VALUES(?, ?)";
constexpr std::string_view kMarking =
    "SELECT rowid, highlight(passages, 0, char(1), char(2)) FROM passages WHERE passages MATCH ?";

constexpr std::string_view kPersonCalls =
    "SELECT meetings.id, meetings.title, meetings.started, meetings.summary, SUM(participants.seconds)\n"
    "         FROM participants JOIN meetings ON meetings.id = participants.meeting\n"
    "         WHERE participants.person = ? AND meetings.left_out = 0 GROUP BY meetings.id ORDER BY meetings.started "
    "DESC";

// The ids of kPersonCalls's calls as SQLite walks to them, without its
// grouping and sorting: each call once per participant row, the first
// before the person's last row is looked at.
constexpr std::string_view kPersonCallIds =
    "SELECT participants.meeting FROM participants JOIN meetings ON meetings.id = participants.meeting\n"
    "         WHERE participants.person = ? AND meetings.left_out = 0";

// kPersonCalls for every person at once, as its two tables read apart and
// joined here: each participant row looking its call up costs several
// times both scans. The calls' last column says whether the per-person
// query would read the call's values (title and summary as text, start as
// a number, each maybe NULL) without refusing one, and that the id is text
// (NULL ids join nothing).
constexpr std::string_view kCallsToJoin =
    "SELECT id, started, typeof(id) = 'text' AND typeof(title) IN ('text', 'null')\n"
    "         AND typeof(summary) IN ('text', 'null') AND typeof(started) IN ('integer', 'real', 'null')\n"
    "         FROM meetings WHERE left_out = 0 AND id IS NOT NULL";
constexpr std::string_view kParticipantsToJoin =
    "SELECT person, meeting, typeof(meeting) FROM participants WHERE typeof(person) = 'text'";

constexpr std::string_view kPersonActions =
    "SELECT items.meeting, meetings.title, meetings.started, items.text, items.owner_person, items.id, "
    "items.owner_label\n"
    "         FROM items JOIN meetings ON meetings.id = items.meeting\n"
    "         WHERE items.kind = 'action' AND items.done = 0 AND meetings.left_out = 0\n"
    "           AND (items.owner_person = ?1 OR (items.owner_person = 'me' AND items.meeting IN (SELECT meeting FROM "
    "participants WHERE person = ?1)))\n"
    "         ORDER BY meetings.started DESC";
// The same rows reached through the person's calls: kPersonActions scans
// every item, since `owner_person` has no index. An action's owner_person
// other than "me" is the person of one of its call's voices, and every
// voice of a call has a participants row with that person, written in the
// same transaction, so the person's own actions all lie in their calls.
// The person "me" is the exception (the user's row exists only when they
// spoke), and asks kPersonActions. Rows that tie on the start come, as
// there, in the items' rowid order (the scan's order, which the sort
// keeps).
constexpr std::string_view kPersonActionsInTheirCalls =
    "SELECT items.meeting, meetings.title, meetings.started, items.text, items.owner_person, items.id, "
    "items.owner_label\n"
    "         FROM items JOIN meetings ON meetings.id = items.meeting\n"
    "         WHERE items.kind = 'action' AND items.done = 0 AND meetings.left_out = 0\n"
    "           AND items.meeting IN (SELECT meeting FROM participants WHERE person = ?1)\n"
    "           AND (items.owner_person = ?1 OR items.owner_person = 'me')\n"
    "         ORDER BY meetings.started DESC, items.rowid";

constexpr std::string_view kEllipsis = "\u2026";
// About the record of a one-hour call; a longer record grows the buffer.
constexpr std::size_t kReaderBuffer = std::size_t{512} * 1024;
// As long as the index's own connections wait for a writer.
constexpr std::chrono::milliseconds kSearchBusyTimeout{5000};

// Reads a row's columns in order; the first failure sticks.
class Row {
 public:
  explicit Row(sqlite::Statement& s) : s_(s) {}
  void skip() { ++next_; }
  std::string text() { return take(s_.column_optional_text(next_++)).value_or(std::string()); }
  std::optional<std::string> optional_text() { return take(s_.column_optional_text(next_++)); }
  double real() { return take(s_.column_optional_real(next_++)).value_or(0.0); }
  std::optional<double> optional_real() { return take(s_.column_optional_real(next_++)); }
  IndexResult<> result() const {
    if (error_) return std::unexpected(*error_);
    return {};
  }

 private:
  template <class T>
  std::optional<T> take(sqlite::Result<std::optional<T>> value) {
    if (value) return std::move(*value);
    if (!error_) error_ = IndexError::from(std::move(value.error()));
    return std::nullopt;
  }
  sqlite::Statement& s_;
  int next_ = 0;
  std::optional<IndexError> error_;
};

IndexError index_error(sqlite::Error error) { return IndexError::from(std::move(error)); }

struct Word {
  std::size_t from = 0;
  std::size_t to = 0;
  std::size_t chars = 0;        // markers included
  std::size_t plain_chars = 0;  // markers left out
  int opens = 0;
  int closes = 0;
};

std::vector<Word> snippet_words(std::string_view text) {
  std::vector<Word> words;
  bool inside = false;
  for (std::size_t i = 0; i < text.size();) {
    const auto d = unicode::decode(text, i);
    if (unicode::is_white_space(d.cp)) {
      inside = false;
    } else {
      if (!inside) words.push_back(Word{i, i});
      inside = true;
      auto& w = words.back();
      w.to = i + d.length;
      ++w.chars;
      if (d.cp == 1) {
        ++w.opens;
      } else if (d.cp == 2) {
        ++w.closes;
      } else {
        ++w.plain_chars;
      }
    }
    i += d.length;
  }
  return words;
}

bool on_boundary(std::string_view text, std::size_t offset) {
  return offset == text.size() || (offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xc0) != 0x80);
}

std::string strip_markers(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '\x01' && c != '\x02') out += c;
  }
  return out;
}

// Where in a transcript passage its first match lies: the start and offset
// of the turn that holds it, when the passage is exactly its window's turns.
void refine(const std::vector<std::span<const Turn>>& windows, const SearchRow& raw, std::optional<double>& at,
            std::size_t& from) {
  const std::size_t p = raw.marked.find('\x01');
  const auto window =
      std::find_if(windows.begin(), windows.end(), [&](std::span<const Turn> w) { return w.front().start == *raw.at; });
  if (window == windows.end()) return;
  const std::string stripped = strip_markers(raw.marked);
  std::size_t offset = 0;
  std::optional<std::size_t> candidate;
  for (std::size_t i = 0; i < window->size(); ++i) {
    if (i > 0) ++offset;
    const std::string text = turn_text_with_asides((*window)[i]);
    if (!on_boundary(stripped, offset) || stripped.compare(offset, text.size(), text) != 0 ||
        offset + text.size() > stripped.size()) {
      return;
    }
    if (offset <= p) candidate = i;
    offset += text.size();
  }
  if (offset != stripped.size() || !candidate) return;
  at = (*window)[*candidate].start;
  std::size_t turn_offset = 0;
  for (std::size_t i = 0; i < *candidate; ++i) turn_offset += turn_text_with_asides((*window)[i]).size() + 1;
  from = turn_offset;
}

// Steps through the statement's rows, handing each to `take`; the first
// failure stops.
template <class Take>
IndexResult<> each_row(sqlite::Statement& s, Take take) {
  while (true) {
    auto more = s.step();
    if (!more) return std::unexpected(index_error(more.error()));
    if (!*more) return {};
    if (auto taken = take(s); !taken) return taken;
  }
}

// The call id, `at`, `kind` and marked text, from column `first` on.
IndexResult<SearchRow> read_search_row(sqlite::Statement& s, int first) {
  Row row(s);
  for (int i = 0; i < first; ++i) row.skip();
  SearchRow read{row.text(), row.optional_real(), row.text(), row.text()};
  if (auto done = row.result(); !done) return std::unexpected(done.error());
  return read;
}

IndexResult<std::vector<SearchRow>> rows_in_one_query(sqlite::Database& db, const std::string& query,
                                                      std::int64_t limit) {
  auto s = db.cached(kSearch);
  if (!s) return std::unexpected(index_error(std::move(s.error())));
  if (auto bound = (*s)->bind_all(query, limit); !bound) return std::unexpected(index_error(bound.error()));
  std::vector<SearchRow> rows;
  auto read = each_row(**s, [&](sqlite::Statement& row) -> IndexResult<> {
    auto got = read_search_row(row, 0);
    if (!got) return std::unexpected(got.error());
    rows.push_back(std::move(*got));
    return {};
  });
  if (!read) return std::unexpected(read.error());
  return rows;
}

// Which turns of a call refine looks at: those of the windows, cut as
// transcript_window_spans cuts them, that begin at one of the hits'
// starts. Asked of every turn in order, as the call is read.
struct HitWindows {
  std::vector<double> starts;
  double front = 0;  // the start of the window being cut
  bool keeping = false;
  std::size_t kept = 0;
  std::vector<std::size_t> begins;  // where each kept window begins among the kept turns

  bool operator()(std::size_t place, double start) {
    if (place == 0 || !(start - front < kPassageWindowSeconds)) {
      front = start;
      keeping = std::find(starts.begin(), starts.end(), start) != starts.end();
      if (keeping) begins.push_back(kept);
    }
    if (keeping) ++kept;
    return keeping;
  }
};

// A hit call's record and its windows: all of them (a whole record read),
// or only the hit windows (a record holding only their turns).
struct ReadCall {
  std::optional<Meeting> call;
  std::optional<std::vector<std::size_t>> window_begins;
};

std::vector<std::span<const Turn>> windows_of(const ReadCall& read) {
  if (!read.call) return {};
  if (!read.window_begins) return transcript_window_spans(*read.call, kPassageWindowSeconds);
  std::vector<std::span<const Turn>> windows;
  const auto& turns = *read.call->turns;
  const auto& begins = *read.window_begins;
  for (std::size_t w = 0; w < begins.size(); ++w) {
    const std::size_t end = w + 1 < begins.size() ? begins[w + 1] : turns.size();
    windows.emplace_back(turns.data() + begins[w], end - begins[w]);
  }
  return windows;
}

// A hit call read as load_meeting_without_word_timings reads it (the same
// records load), with only the turns of its hit windows built: most of a
// long call's turns are never looked at. `bytes` is the reading thread's
// buffer.
ReadCall read_hit_windows(const Path& home, std::string_view id, const std::vector<SearchRow>& rows,
                          std::string& bytes) {
  HitWindows windows;
  for (const auto& row : rows) {
    if (row.at) windows.starts.push_back(*row.at);
  }
  if (!read_meeting_record_into(home, id, bytes)) return {};
  auto call = parse_meeting_with_turns_where(bytes, std::ref(windows));
  if (!call) return {};
  if (!call->turns) return {std::move(*call), std::nullopt};
  return {std::move(*call), std::move(windows.begins)};
}

// A hit call whose hits need no placing, read as load_meeting_without_turns
// reads it.
std::optional<Meeting> read_without_turns(const Path& home, std::string_view id, std::string& bytes) {
  if (!read_meeting_record_into(home, id, bytes)) return std::nullopt;
  auto call = parse_meeting_without_turns(bytes);
  if (!call) return std::nullopt;
  return std::move(*call);
}

// Whether any of a call's hits needs its record's turns to be placed: a
// transcript passage whose text does not begin with its match.
bool hits_need_placing(const std::vector<SearchRow>& rows) {
  return std::any_of(rows.begin(), rows.end(),
                     [](const SearchRow& r) { return r.at && (r.marked.empty() || r.marked.front() != '\x01'); });
}

// A hit call's hits, each placed in its turn where the call's record was
// read, in the order of their starts; the record kept for the caller that
// shows the call, or only what `title_of` makes of it. The title and start
// are the caller's to fill in.
CallHits placed_hits(const std::string& id, const std::vector<SearchRow>& rows, ReadCall read,
                     std::optional<Meeting> light, const RecordTitle& title_of) {
  std::optional<Meeting>& call = read.call;
  const auto windows = windows_of(read);
  CallHits hits{id, {}, 0, {}, nullptr, std::nullopt};
  for (const auto& raw : rows) {
    std::optional<double> at = raw.at;
    std::size_t from = 0;
    if (call && raw.at && raw.marked.find('\x01') != std::string::npos) refine(windows, raw, at, from);
    hits.hits.push_back(PassageHit{at, raw.kind, make_snippet(raw.marked, from)});
  }
  std::stable_sort(hits.hits.begin(), hits.hits.end(),
                   [](const PassageHit& a, const PassageHit& b) { return a.at.value_or(-1) < b.at.value_or(-1); });
  std::optional<Meeting>& record = call ? call : light;
  if (!record) return hits;
  if (title_of) {
    hits.record_title = title_of(*record);
  } else {
    hits.record = std::make_shared<const Meeting>(std::move(*record));
  }
  return hits;
}

// A hit call read and its hits placed: with the turns of its hit windows
// where a hit needs placing, else without its turns, for the caller that
// shows its title (it would read each on its own). `bytes` is the reading
// thread's buffer.
template <class Read>
CallHits read_and_place(const Path& home, const std::string& id, const std::vector<SearchRow>& rows, Read& read_call,
                        std::string& bytes, const RecordTitle& title_of) {
  ReadCall read;
  std::optional<Meeting> light;
  if (hits_need_placing(rows)) {
    read = read_call(home, id, rows, bytes);
  } else {
    light = read_without_turns(home, id, bytes);
  }
  return placed_hits(id, rows, std::move(read), std::move(light), title_of);
}

// Reading the hit calls' records is most of a search's own time, and
// each read stands alone: a few threads share them out, each with its own
// buffer, and place each call's hits as it is read. Only the groups found
// and not placed yet are read. The index is not touched here.
template <class Groups, class Found, class Read>
void read_calls_side_by_side(const Path& home, const Groups& groups, Found& found, Read& read_call,
                             const RecordTitle& title_of) {
  std::vector<std::size_t> wanted;
  for (std::size_t g = 0; g < found.size(); ++g) {
    if (found[g] && !found[g]->placed) wanted.push_back(g);
  }
  if (wanted.empty()) return;
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    std::string bytes;
    for (std::size_t i = next++; i < wanted.size(); i = next++) {
      const auto& [id, rows] = groups[wanted[i]];
      found[wanted[i]]->hits = read_and_place(home, id, rows, read_call, bytes, title_of);
    }
  };
  run_side_by_side(wanted.size(), work);
}

// An empty buffer whose `room` bytes are in memory already.
std::string filled_buffer(std::size_t room) {
  std::string bytes;
  bytes.resize(room);
  bytes.clear();
  return bytes;
}

// The hit calls read while the ranked rows still arrive: each call whose
// rows are all in (the rows have moved on to another call) and marked is
// handed over with them, in rank order, and read and placed at once by
// threads started before the ranking. A call is read for the rows it was
// handed with; the search takes its hits only where those are the call's
// rows in the end, and reads the others itself, so a call whose rows come
// apart, or a search that falls back to its one query, answers as without
// this. finish() waits for the last records, with the caller's thread
// reading beside; a reader dropped unfinished waits for the calls being
// read, and the others are not read.
//
// The threads are detached and share the queue with the reader: one is
// started by the caller, and starts the others (each start is some
// 40 us the ranking would wait for), and none is waited for once its
// last call is read (a thread's stack and buffer given back take a few
// tenths of a millisecond beside the answer). Each fills its buffer's
// pages while the ranking runs: faulted in during the reads (a thread's
// first record, and each one longer than those before), they kept the
// reading threads waiting on one another in the kernel. The first fills one
// more for the caller's thread, whose share of the reads once the rows are
// in otherwise began by faulting in its own.
template <class Read>
class EarlyReader {
 public:
  struct Call {
    std::string id;
    std::vector<SearchRow> rows;
    CallHits hits;
  };

  EarlyReader(const Path& home, Read& read_call, const RecordTitle& title_of)
      : shared_(std::make_shared<Shared>(home, read_call, title_of)) {
    // The caller's thread is the last reader, once the rows are in: one
    // helper for each other processor this process may use, at most seven.
    // With one for every processor, the caller's thread, whose rows hand
    // the helpers their calls, waited for a processor while they read.
    std::size_t usable = platform::usable_processor_count();
    if (usable == 0) usable = std::thread::hardware_concurrency();
    const std::size_t helpers = std::clamp<std::size_t>(usable, 1, 8) - 1;
    if (helpers == 0) return;
    (void)platform::start_detached_thread([shared = shared_, helpers] {
      for (std::size_t t = 1; t < helpers; ++t) {
        if (!platform::start_detached_thread([shared] { shared->work(filled_buffer(kReaderBuffer)); })) break;
      }
      // The caller's buffer too, for its share once the rows are in.
      std::string spare = filled_buffer(kReaderBuffer);
      {
        const std::lock_guard lock(shared->mutex);
        shared->spare = std::move(spare);
      }
      shared->work(filled_buffer(kReaderBuffer));
    });
  }
  EarlyReader(const EarlyReader&) = delete;
  EarlyReader& operator=(const EarlyReader&) = delete;
  ~EarlyReader() { shared_->close(true); }

  // A call's rows, all of them as far as the caller can tell; a call
  // handed over again keeps its first rows (and is read again by the
  // search, whose rows then differ).
  void hand_over(std::vector<SearchRow> rows) {
    Shared& s = *shared_;
    {
      const std::lock_guard lock(s.mutex);
      if (!s.handed.try_emplace(rows.front().meeting, s.calls.size()).second) return;
      s.calls.push_back(Call{rows.front().meeting, std::move(rows), {}});
    }
    s.wake.notify_one();
  }

  // Everything handed over, read and placed.
  void finish() { shared_->close(false); }

  // After finish(): the call read for exactly `rows`, if any.
  Call* read_for(const std::string& id, const std::vector<SearchRow>& rows) {
    Shared& s = *shared_;
    const auto found = s.handed.find(id);
    if (found == s.handed.end() || s.calls[found->second].rows != rows) return nullptr;
    return &s.calls[found->second];
  }

 private:
  struct Shared {
    Shared(const Path& h, Read& r, const RecordTitle& t) : home(h), read_call(r), title_of(t) {}

    // No more calls: with `dropping`, none of those not yet taken is
    // read, else the caller reads its share of them; either way the calls
    // being read are waited for.
    void close(bool dropping) {
      {
        const std::lock_guard lock(mutex);
        closed = true;
        if (dropping) next = calls.size();
      }
      wake.notify_all();
      if (!dropping) {
        std::string bytes;
        {
          const std::lock_guard lock(mutex);
          bytes = std::move(spare);
        }
        work(std::move(bytes));
      }
      std::unique_lock lock(mutex);
      done.wait(lock, [&] { return reading == 0; });
    }

    // Reads calls until there are no more, into `bytes`.
    void work(std::string bytes) {
      std::unique_lock lock(mutex);
      while (true) {
        wake.wait(lock, [&] { return next < calls.size() || closed; });
        if (next == calls.size()) return;
        Call& call = calls[next++];
        ++reading;
        lock.unlock();
        call.hits = read_and_place(home, call.id, call.rows, read_call, bytes, title_of);
        lock.lock();
        if (--reading == 0 && closed) done.notify_all();
      }
    }

    // The caller's, used only while a call is read: the caller waits for
    // those before it goes.
    const Path& home;
    Read& read_call;
    const RecordTitle& title_of;
    std::mutex mutex;
    std::condition_variable wake, done;
    std::deque<Call> calls;  // its elements stay put as it grows
    std::string spare;       // the caller's buffer, once a helper filled it
    std::unordered_map<std::string, std::size_t> handed;
    std::size_t next = 0;
    std::size_t reading = 0;
    bool closed = false;
  };
  std::shared_ptr<Shared> shared_;
};

bool ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The terms of a query search_tokens wrote, folded as the tokenizer folds
// them, the last one a prefix; none unless every word is ASCII letters and
// digits (one token each, folding only the case).
std::optional<std::vector<std::string>> plain_terms(std::string_view query) {
  std::vector<std::string> terms;
  std::size_t i = 0;
  while (i < query.size()) {
    if (!terms.empty()) {
      if (query[i] != ' ') return std::nullopt;
      ++i;
    }
    if (i >= query.size() || query[i] != '"') return std::nullopt;
    const std::size_t end = query.find('"', i + 1);
    if (end == std::string_view::npos || end == i + 1) return std::nullopt;
    std::string term;
    for (const char c : query.substr(i + 1, end - i - 1)) {
      if (!ascii_alnum(c)) return std::nullopt;
      term += ascii_lower(c);
    }
    terms.push_back(std::move(term));
    i = end + 1;
    if (i + 1 == query.size() && query[i] == '*') return terms;
  }
  return std::nullopt;
}

// Whether `token`, its case folded, begins with `folded`.
bool starts_with_folded(std::string_view token, std::string_view folded) {
  if (token.size() < folded.size()) return false;
  for (std::size_t i = 0; i < folded.size(); ++i) {
    if (ascii_lower(token[i]) != folded[i]) return false;
  }
  return true;
}

// The passage text with each token that matches a term between U+0001 and
// U+0002, as highlight() marks an ASCII text in the index's table: there a
// token is a run of ASCII letters and digits, matched with its case folded;
// a token matching several terms is marked once. None for a text this does
// not cover (any other byte, a token too long to be sure of its match) or
// that lacks a term, which the index would not have matched: such a text
// is left to highlight() itself.
std::optional<std::string> mark_plain_text(std::string_view text, const std::vector<std::string>& terms) {
  constexpr std::size_t kLongToken = 256;
  std::vector<bool> found(terms.size(), false);
  std::string out;
  out.reserve(text.size() + 16);
  std::size_t copied = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) >= 0x80) return std::nullopt;
    if (!ascii_alnum(text[i])) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < text.size() && ascii_alnum(text[i])) ++i;
    const std::string_view token = text.substr(start, i - start);
    if (token.size() > kLongToken) return std::nullopt;
    bool matched = false;
    for (std::size_t t = 0; t < terms.size(); ++t) {
      const bool last = t + 1 == terms.size();
      if ((last || token.size() == terms[t].size()) && starts_with_folded(token, terms[t])) {
        found[t] = true;
        matched = true;
      }
    }
    if (!matched) continue;
    out.append(text, copied, start - copied);
    out += '\x01';
    out.append(text, start, i - start);
    out += '\x02';
    copied = i;
  }
  if (std::find(found.begin(), found.end(), false) != found.end()) return std::nullopt;
  out.append(text, copied);
  return out;
}

// A call's title and start as meeting_title_started reads them.
using TitleStarted = std::pair<std::string, double>;

// Takes a call's ranked rows, in rank order and marked, once they are all
// in as far as the rows' order tells.
using CallRows = std::function<void(std::vector<SearchRow>)>;

// The text the index's passages table was made with.
IndexResult<std::string> passages_table(sqlite::Database& db) {
  std::string table;
  auto s = db.cached(kPassagesTable);
  if (!s) return std::unexpected(index_error(std::move(s.error())));
  auto read = each_row(**s, [&](sqlite::Statement& row) -> IndexResult<> {
    auto sql = row.column_optional_text(0);
    if (!sql) return std::unexpected(index_error(sql.error()));
    table = sql->value_or(std::string());
    return {};
  });
  if (!read) return std::unexpected(read.error());
  return table;
}

// The ranked rows in rank order, each missing that the join dropped or
// the marking did not match, and the titles and starts of their calls that
// read without a fault. Their text is marked by mark_plain_text where it
// can, as each row arrives; the rest in a database of its own holding just
// those passages in a table made as the index's passages table was: a
// passage's marks depend only on its own text, the question and the
// tokenizer, so they are the index's own, without a second walk over every
// match. That database goes with the search.
//
// The rows arrive in rowid order (SQLite walks the IN list sorted), and a
// call's passages are written together, so its rows come one after the
// other: each call whose rows were all taken and marked as they arrived is
// handed to `early` as soon as a row of another call comes (and the last
// at the end). Nothing here depends on that order; `early` only learns
// sooner what the caller would.
IndexResult<std::vector<std::optional<SearchRow>>> ranked_rows(sqlite::Database& db, const std::string& query,
                                                               const std::vector<std::int64_t>& rowids,
                                                               const std::string& list,
                                                               std::unordered_map<std::string, TitleStarted>& titles,
                                                               const CallRows& early) {
  std::vector<std::optional<SearchRow>> rows(rowids.size());
  std::unordered_map<std::int64_t, std::size_t> rank_of;
  for (std::size_t i = 0; i < rowids.size(); ++i) rank_of.emplace(rowids[i], i);
  // Asked first so that the rows can be marked as they come; a failure
  // counts only where the marking needs the table.
  const IndexResult<std::string> table = passages_table(db);
  const auto terms = table && *table == kPlainPassagesTable ? plain_terms(query) : std::nullopt;
  std::vector<bool> marked(rows.size(), false);
  std::vector<std::pair<std::int64_t, std::string>> texts;  // left to highlight()
  std::size_t taken = 0;
  // The call whose rows are arriving, their ranks, and whether each was
  // taken and marked.
  std::optional<std::string> call;
  std::vector<std::size_t> call_ranks;
  bool call_whole = true;
  auto hand_call = [&] {
    if (!early || call_ranks.empty() || !call_whole) return;
    std::sort(call_ranks.begin(), call_ranks.end());
    std::vector<SearchRow> of_call;
    of_call.reserve(call_ranks.size());
    for (const std::size_t rank : call_ranks) of_call.push_back(*rows[rank]);
    early(std::move(of_call));
  };
  {
    auto s = db.cached(kRankedColumns);
    if (!s) return std::unexpected(index_error(std::move(s.error())));
    if (auto bound = (*s)->bind_all(list); !bound) return std::unexpected(index_error(bound.error()));
    auto read = each_row(**s, [&](sqlite::Statement& row) -> IndexResult<> {
      auto rowid = row.column_int(0);
      if (!rowid) return std::unexpected(index_error(rowid.error()));
      Row columns(row);
      columns.skip();
      SearchRow read{columns.text(), columns.optional_real(), columns.text(), {}};
      if (auto done = columns.result(); !done) return std::unexpected(done.error());
      if (call != read.meeting) {
        hand_call();
        call = read.meeting;
        call_ranks.clear();
        call_whole = true;
      }
      // A text that does not read as text is left to the one query.
      auto text = row.column_optional_text(4).value_or(std::nullopt);
      const auto rank = rank_of.find(*rowid);
      if (rank != rank_of.end() && !rows[rank->second] && text) {
        // A title or start that does not read is looked up on its own,
        // where it fails as it always has.
        auto title = row.column_optional_text(5);
        auto started = row.column_optional_real(6);
        if (title && started) titles.try_emplace(read.meeting, title->value_or(std::string()), started->value_or(0.0));
        auto& taken_row = rows[rank->second];
        taken_row = std::move(read);
        ++taken;
        if (auto plain = terms ? mark_plain_text(*text, *terms) : std::nullopt) {
          taken_row->marked = std::move(*plain);
          marked[rank->second] = true;
          call_ranks.push_back(rank->second);
          return {};
        }
        texts.emplace_back(*rowid, std::move(*text));
      }
      call_whole = false;
      return {};
    });
    if (!read) return std::unexpected(read.error());
    hand_call();
  }
  if (taken != rowids.size()) return rows;
  if (!table) return std::unexpected(table.error());
  if (texts.empty()) return rows;
  // Anything the marking database cannot do leaves the rows unmarked, so
  // the search falls back to the one query.
  auto unmarked = [&] {
    for (auto& row : rows) row.reset();
    titles.clear();
    return rows;
  };
  sqlite::OpenOptions options;
  options.mode = sqlite::OpenOptions::Mode::read_write_create;
  auto marking = sqlite::Database::open(std::string(":memory:"), options);
  if (!marking || table->empty() || !marking->execute_batch(*table)) return unmarked();
  if (!marking->execute_batch("BEGIN")) return unmarked();
  for (const auto& [rowid, text] : texts) {
    auto s = marking->cached(kMarkingInsert);
    if (!s || !(*s)->bind_all(rowid, text) || !(*s)->run()) return unmarked();
  }
  if (!marking->execute_batch("COMMIT")) return unmarked();
  auto s = marking->cached(kMarking);
  if (!s || !(*s)->bind_all(query)) return unmarked();
  auto read = each_row(**s, [&](sqlite::Statement& row) -> IndexResult<> {
    auto rowid = row.column_int(0);
    auto text = row.column_optional_text(1);
    if (!rowid || !text || !*text) return std::unexpected(IndexError{});
    const auto rank = rank_of.find(*rowid);
    if (rank == rank_of.end()) return std::unexpected(IndexError{});
    rows[rank->second]->marked = std::move(**text);
    marked[rank->second] = true;
    return {};
  });
  if (!read || std::find(marked.begin(), marked.end(), false) != marked.end()) return unmarked();
  return rows;
}

}  // namespace

IndexResult<std::vector<SearchRow>> search_rows_in_one_query(MemoryIndex& index, const std::string& query,
                                                             std::int64_t limit) {
  auto locked = index.lock();
  return rows_in_one_query(locked.db(), query, limit);
}

// kSearch's rows. Run as it stands, the query reads every matching
// passage's columns and marks its text before it sorts and cuts: most of
// its time for a common word. So the passages are ranked first on the
// full-text index alone (ties come in the same order: both rank the
// matches in rowid order), and only those read and marked. Left-out calls
// have no passages, so the join drops none of them and they are kSearch's
// rows in its order; should it drop one after all (a damaged index),
// kSearch runs as it stands.
namespace {

struct RankedSearch {
  std::vector<SearchRow> rows;
  // The rows' calls' titles and starts, where the rows' own query read
  // them; the others are looked up one by one.
  std::unordered_map<std::string, TitleStarted> titles;
};

IndexResult<RankedSearch> ranked_search(MemoryIndex& index, const std::string& query, std::int64_t limit,
                                        const CallRows& early) {
  auto locked = index.lock();
  auto& db = locked.db();
  std::vector<std::int64_t> rowids;
  {
    auto s = db.cached(kRanked);
    if (!s) return std::unexpected(index_error(std::move(s.error())));
    if (auto bound = (*s)->bind_all(query, limit); !bound) return std::unexpected(index_error(bound.error()));
    auto read = each_row(**s, [&](sqlite::Statement& row) -> IndexResult<> {
      auto rowid = row.column_int(0);
      if (!rowid) return std::unexpected(index_error(rowid.error()));
      rowids.push_back(*rowid);
      return {};
    });
    if (!read) return std::unexpected(read.error());
  }
  RankedSearch ranked;
  if (rowids.empty()) return ranked;
  std::string list;
  for (const std::int64_t rowid : rowids) list += fmt::format("{}{}", list.empty() ? "[" : ",", rowid);
  list += ']';
  auto rows = ranked_rows(db, query, rowids, list, ranked.titles, early);
  if (!rows) return std::unexpected(rows.error());
  const bool all = std::all_of(rows->begin(), rows->end(), [](const auto& row) { return row.has_value(); });
  if (!all) {
    auto one = rows_in_one_query(db, query, limit);
    if (!one) return std::unexpected(one.error());
    return RankedSearch{std::move(*one), {}};
  }
  ranked.rows.reserve(rows->size());
  for (auto& row : *rows) ranked.rows.push_back(std::move(*row));
  return ranked;
}

}  // namespace

IndexResult<std::vector<SearchRow>> search_rows(MemoryIndex& index, const std::string& query, std::int64_t limit) {
  auto ranked = ranked_search(index, query, limit, {});
  if (!ranked) return std::unexpected(ranked.error());
  return std::move(ranked->rows);
}
std::optional<std::string> search_tokens(std::string_view text) {
  std::vector<std::string> words;
  bool inside = false;
  for (std::size_t i = 0; i < text.size();) {
    const auto d = unicode::decode(text, i);
    const auto gc = unicode::general_category(d.cp);
    const bool word_char = d.well_formed && (unicode::is_letter(gc) || unicode::is_mark(gc) || unicode::is_number(gc));
    if (word_char) {
      if (!inside) words.emplace_back();
      words.back().append(text.substr(i, d.length));
    }
    inside = word_char;
    i += d.length;
  }
  if (words.empty()) return std::nullopt;
  std::string query;
  for (const auto& word : words) {
    if (!query.empty()) query += ' ';
    query += '"';
    query += word;
    query += '"';
  }
  query += '*';
  return query;
}

std::string make_snippet(std::string_view marked, std::size_t from) {
  const auto words = snippet_words(marked);
  const std::size_t j = words.size();
  if (j == 0) return {};
  std::size_t f = 0;
  for (std::size_t i = 0; i < j; ++i) {
    if (words[i].from >= from) {
      f = i;
      break;
    }
  }
  std::size_t g = f;
  for (std::size_t i = 0; i < j; ++i) {
    if (words[i].opens > 0) {
      g = std::max(i, f);
      break;
    }
  }
  const std::size_t n = g < j ? words[g].plain_chars : 0;
  std::size_t s = 0;
  for (std::size_t i = f; i < g; ++i) s += words[i].chars + 1;
  std::size_t b = f;
  if (n + s >= 33) {
    b = g;
    std::size_t total = 0;
    for (int steps = 0; steps < 3 && b > f; ++steps) {
      const std::size_t add = words[b - 1].chars + 1;
      if (total + add > 18) break;
      total += add;
      --b;
    }
  }
  const std::size_t window_end = std::max(b + 14, g + 1);
  std::size_t e = std::min(j, window_end);
  bool trailing = false;
  if (window_end < j) {
    auto open = [&] {
      int balance = 0;
      for (std::size_t i = b; i < e; ++i) balance += words[i].opens - words[i].closes;
      return balance > 0;
    };
    while (open() && e < j) ++e;
    trailing = e < j;
  }
  std::string out;
  if (b > f) out += kEllipsis;
  for (std::size_t i = b; i < e; ++i) {
    if (i > b) out += ' ';
    out += marked.substr(words[i].from, words[i].to - words[i].from);
  }
  if (trailing) out += kEllipsis;
  return out;
}

IndexResult<std::optional<std::pair<std::string, double>>> meeting_title_started(MemoryIndex& index,
                                                                                 std::string_view id) {
  auto locked = index.lock();
  auto s = locked->cached("SELECT title, started FROM meetings WHERE id = ?");
  if (!s) return std::unexpected(index_error(std::move(s.error())));
  if (auto bound = (*s)->bind(1, id); !bound) return std::unexpected(index_error(bound.error()));
  std::optional<std::pair<std::string, double>> found;
  while (true) {
    auto more = (*s)->step();
    if (!more) return std::unexpected(index_error(more.error()));
    if (!*more) break;
    Row row(**s);
    auto title = row.text();
    auto started = row.real();
    if (auto read = row.result(); !read) return std::unexpected(read.error());
    found = std::pair(std::move(title), started);
  }
  return found;
}

namespace {

template <class Read>
IndexResult<std::vector<CallHits>> search_with(MemoryIndex& index, std::string_view text, std::int64_t limit,
                                               Read read_call, const RecordTitle& title_of = {}) {
  const auto query = search_tokens(text);
  if (!query) return std::vector<CallHits>{};
  // The hit calls' reading starts while the ranked rows arrive.
  EarlyReader<Read> early(index.home(), read_call, title_of);
  auto ranked =
      ranked_search(index, *query, limit, [&](std::vector<SearchRow> rows) { early.hand_over(std::move(rows)); });
  if (!ranked) return std::unexpected(ranked.error());
  std::vector<std::pair<std::string, std::vector<SearchRow>>> groups;
  for (auto& row : ranked->rows) {
    auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == row.meeting; });
    if (group == groups.end()) group = groups.insert(groups.end(), {row.meeting, {}});
    group->second.push_back(std::move(row));
  }
  struct Group {
    std::string title;
    double started = 0;
    CallHits hits;
    bool placed = false;
  };
  std::vector<std::optional<Group>> found(groups.size());
  for (std::size_t g = 0; g < groups.size(); ++g) {
    IndexResult<std::optional<TitleStarted>> title_started;
    if (auto read = ranked->titles.find(groups[g].first); read != ranked->titles.end()) {
      title_started = std::move(read->second);
    } else {
      title_started = meeting_title_started(index, groups[g].first);
    }
    if (!title_started) return std::unexpected(title_started.error());
    if (!*title_started) continue;
    found[g] = Group{std::move((*title_started)->first), (*title_started)->second, {}, false};
  }
  // A call read early for other rows than its own is read again.
  early.finish();
  for (std::size_t g = 0; g < groups.size(); ++g) {
    if (!found[g]) continue;
    if (auto* read = early.read_for(groups[g].first, groups[g].second)) {
      found[g]->hits = std::move(read->hits);
      found[g]->placed = true;
    }
  }
  read_calls_side_by_side(index.home(), groups, found, read_call, title_of);
  std::vector<CallHits> calls;
  for (auto& group : found) {
    if (!group) continue;
    group->hits.title = std::move(group->title);
    group->hits.started = group->started;
    calls.push_back(std::move(group->hits));
  }
  return calls;
}

}  // namespace

IndexResult<std::vector<CallHits>> search_passages(MemoryIndex& index, std::string_view text, std::int64_t limit) {
  // Only the texts and times of the hit windows' turns are used: the word
  // timings and the other turns, most of a record's bytes to build, are
  // checked and dropped.
  return search_with(index, text, limit, read_hit_windows);
}

IndexResult<std::vector<CallHits>> search_passages(MemoryIndex& index, std::string_view text, std::int64_t limit,
                                                   const RecordTitle& title_of) {
  return search_with(index, text, limit, read_hit_windows, title_of);
}

IndexResult<std::vector<CallHits>> search_passages_reading(MemoryIndex& index, std::string_view text,
                                                           std::int64_t limit, CallReader read_call) {
  return search_with(index, text, limit, [read_call](const Path& home, std::string_view id, const auto&, std::string&) {
    return ReadCall{read_call(home, id), std::nullopt};
  });
}

namespace {

// Changes whenever another connection has committed to the index since the
// connection last asked; none when it cannot be read.
std::optional<std::int64_t> data_version(MemoryIndex& index) {
  auto locked = index.lock();
  auto version = locked->query_int("PRAGMA data_version");
  if (!version || !*version) return std::nullopt;
  return **version;
}

}  // namespace

BesideUpdate run_beside_update(MemoryIndex& index, const std::function<bool()>& update,
                               const std::function<bool(MemoryIndex&)>& early) {
  BesideUpdate run;
  std::optional<std::jthread> beside;
  try {
    beside.emplace(platform::on_signal_stack([&] { run.updated = update(); }));
  } catch (const std::system_error&) {
    run.updated = update();
  }
  // The reading's connection is opened as the index's own (no set-up: the
  // index connection has done it); without one, or with a failing reading,
  // the reading waits for the update.
  bool done = false;
  std::optional<std::int64_t> version;
  auto db = open_index_connection(index.home(), kSearchBusyTimeout);
  auto& reader = run.reader;
  if (db) {
    reader.emplace(index.home(), index.labels(), std::move(*db));
    version = data_version(*reader);
    if (version) done = early(*reader);
  }
  beside.reset();
  run.early_stands = run.updated && done && reader && data_version(*reader) == version;
  return run;
}

std::optional<IndexResult<std::vector<CallHits>>> search_passages_after(MemoryIndex& index, std::string_view text,
                                                                        std::int64_t limit,
                                                                        const std::function<bool()>& update) {
  return after_update(index, update, [&](MemoryIndex& on) { return search_passages(on, text, limit); });
}

namespace {

IndexResult<> read_person_calls(sqlite::Database& db, PersonIndexRows& result) {
  auto calls = db.cached(kPersonCalls);
  if (!calls) return std::unexpected(index_error(std::move(calls.error())));
  if (auto bound = (*calls)->bind(1, result.id); !bound) return std::unexpected(index_error(bound.error()));
  return each_row(**calls, [&](sqlite::Statement& s) -> IndexResult<> {
    Row row(s);
    PersonCall call{row.text(), row.text(), row.real(), row.optional_text(), row.real()};
    if (auto read = row.result(); !read) return std::unexpected(read.error());
    result.seconds += call.seconds;
    result.calls.push_back(std::move(call));
    return {};
  });
}

std::string_view person_actions_query(std::string_view person) {
  return person == "me" ? kPersonActions : kPersonActionsInTheirCalls;
}

IndexResult<PersonAction> read_action(sqlite::Statement& s) {
  Row row(s);
  PersonAction action;
  action.meeting = row.text();
  action.title = row.text();
  action.started = row.real();
  action.text = row.text();
  action.owner_person = row.optional_text();
  action.id = row.text();
  action.owner_label = row.optional_text();
  if (auto read = row.result(); !read) return std::unexpected(read.error());
  return action;
}

void add_action(PersonIndexRows& result, PersonAction action) {
  (action.owner_person == "me" ? result.mine : result.theirs).push_back(std::move(action));
}

IndexResult<> read_person_actions(sqlite::Database& db, PersonIndexRows& result) {
  auto actions = db.cached(person_actions_query(result.id));
  if (!actions) return std::unexpected(index_error(std::move(actions.error())));
  if (auto bound = (*actions)->bind(1, result.id); !bound) return std::unexpected(index_error(bound.error()));
  return each_row(**actions, [&](sqlite::Statement& s) -> IndexResult<> {
    auto action = read_action(s);
    if (!action) return std::unexpected(action.error());
    add_action(result, std::move(*action));
    return {};
  });
}

// The actions query's rows in its order, each as its rowid, whether the
// user owns it (as add_action sorts it) and whether read_action takes its
// values; the texts stay in the table. The query's own FROM, WHERE and
// ORDER BY follow. Comparisons, not typeof() (several times dearer per
// row), tell the kinds apart: a TEXT column holds text, NULL or a blob, and
// a blob is above every text; the REAL start holds a number, NULL, text or
// a blob, and a number is below every text. The owner passed the WHERE as
// text.
constexpr std::string_view kActionKeys =
    "SELECT items.rowid, coalesce(items.owner_person = 'me', 0),\n"
    "         (items.meeting IS NULL OR items.meeting < x'') AND (meetings.title IS NULL OR meetings.title < x'')\n"
    "           AND (meetings.started IS NULL OR meetings.started < '') AND (items.text IS NULL OR items.text < x'')\n"
    "           AND (items.id IS NULL OR items.id < x'') AND (items.owner_label IS NULL OR items.owner_label < x'')\n"
    "         ";
// One of those rows whole: the query's own columns, after this.
constexpr std::string_view kActionByRowid =
    "FROM items JOIN meetings ON meetings.id = items.meeting WHERE items.rowid = ?";

struct ActionKeys {
  std::vector<std::int64_t> theirs, mine;  // the first `listed` of each
  PersonActionCounts counts;
  bool readable = true;
};

IndexResult<ActionKeys> read_action_keys(sqlite::Database& db, std::string_view query, std::string_view person,
                                         std::size_t listed) {
  const std::string keys = std::string(kActionKeys) + std::string(query.substr(query.find("FROM ")));
  auto s = db.cached(keys);
  if (!s) return std::unexpected(index_error(std::move(s.error())));
  if (auto bound = (*s)->bind(1, person); !bound) return std::unexpected(index_error(bound.error()));
  ActionKeys out;
  auto read = each_row(**s, [&](sqlite::Statement& row) -> IndexResult<> {
    auto rowid = row.column_int(0);
    auto mine = row.column_int(1);
    auto readable = row.column_int(2);
    if (!rowid) return std::unexpected(index_error(std::move(rowid.error())));
    if (!mine) return std::unexpected(index_error(std::move(mine.error())));
    if (!readable) return std::unexpected(index_error(std::move(readable.error())));
    out.readable = out.readable && *readable != 0;
    std::vector<std::int64_t>& ids = *mine != 0 ? out.mine : out.theirs;
    if (ids.size() < listed) ids.push_back(*rowid);
    ++(*mine != 0 ? out.counts.mine : out.counts.theirs);
    return {};
  });
  if (!read) return std::unexpected(read.error());
  return out;
}

// The listed rows by their rowids, each whole as the actions query gives it.
IndexResult<> read_listed_actions(sqlite::Database& db, std::string_view query, const ActionKeys& keys,
                                  PersonIndexRows& result) {
  const std::string whole = std::string(query.substr(0, query.find("FROM "))) + std::string(kActionByRowid);
  auto s = db.cached(whole);
  if (!s) return std::unexpected(index_error(std::move(s.error())));
  for (const auto* ids : {&keys.theirs, &keys.mine}) {
    for (const std::int64_t rowid : *ids) {
      (*s)->reset();
      if (auto bound = (*s)->bind(1, rowid); !bound) return std::unexpected(index_error(bound.error()));
      auto more = (*s)->step();
      if (!more) return std::unexpected(index_error(more.error()));
      // The read transaction keeps the row the keys named.
      if (!*more) return std::unexpected(index_error(sqlite::Error{0, "no row for a listed action"}));
      auto action = read_action(**s);
      if (!action) return std::unexpected(action.error());
      add_action(result, std::move(*action));
    }
  }
  return {};
}

void rewrite_calls(PersonIndexRows& result, std::string_view your_name, std::size_t rewritten) {
  for (std::size_t i = 0; i < std::min(rewritten, result.calls.size()); ++i) {
    PersonCall& call = result.calls[i];
    call.title = rewrite_speaker_tags_with_your_name(call.title, your_name);
    if (call.summary) call.summary = rewrite_speaker_tags_with_your_name(*call.summary, your_name);
  }
}

void rewrite_actions(PersonIndexRows& result, std::string_view your_name, std::size_t rewritten) {
  for (auto* list : {&result.theirs, &result.mine}) {
    for (std::size_t i = 0; i < std::min(rewritten, list->size()); ++i) {
      PersonAction& action = (*list)[i];
      action.title = rewrite_speaker_tags_with_your_name(action.title, your_name);
      action.text = rewrite_speaker_tags_with_your_name(action.text, your_name);
    }
  }
}

IndexResult<PersonActionCounts> read_listed_person_actions(sqlite::Database& db, PersonIndexRows& rows,
                                                           std::size_t listed) {
  const std::string_view query = person_actions_query(rows.id);
  // Ties on the start of the user's own query keep SQLite's order, which
  // two queries need not share: it is read whole.
  const bool by_keys = query == kPersonActionsInTheirCalls;
  // The keys and the rows they name are read from one snapshot.
  auto snapshot = sqlite::Transaction::begin(db);
  if (!snapshot) return std::unexpected(index_error(std::move(snapshot.error())));
  auto keys = by_keys ? read_action_keys(db, query, rows.id, listed) : IndexResult<ActionKeys>();
  if (!keys) return std::unexpected(keys.error());
  PersonActionCounts counts;
  if (by_keys && keys->readable) {
    if (auto read = read_listed_actions(db, query, *keys, rows); !read) return std::unexpected(read.error());
    counts = keys->counts;
  } else {
    // A value the rows' reader refuses is refused as the whole read
    // refuses it.
    if (auto read = read_person_actions(db, rows); !read) return std::unexpected(read.error());
    counts = {rows.theirs.size(), rows.mine.size()};
    if (rows.theirs.size() > listed) rows.theirs.resize(listed);
    if (rows.mine.size() > listed) rows.mine.resize(listed);
  }
  if (auto done = snapshot->commit(); !done) return std::unexpected(index_error(std::move(done.error())));
  return counts;
}

}  // namespace

IndexResult<PersonIndexRows> person_index_rows(MemoryIndex& index, std::string_view person_id, std::string_view name,
                                               std::string_view your_name, std::size_t rewritten) {
  PersonIndexRows result{std::string(person_id), std::string(name), {}, 0, {}, {}};
  {
    auto locked = index.lock();
    if (auto read = read_person_calls(locked.db(), result); !read) return std::unexpected(read.error());
    if (auto read = read_person_actions(locked.db(), result); !read) return std::unexpected(read.error());
  }
  rewrite_calls(result, your_name, rewritten);
  rewrite_actions(result, your_name, rewritten);
  return result;
}

IndexResult<PersonIndexRows> person_call_rows(MemoryIndex& index, std::string_view person_id, std::string_view name,
                                              std::string_view your_name, std::size_t rewritten) {
  PersonIndexRows result{std::string(person_id), std::string(name), {}, 0, {}, {}};
  {
    auto locked = index.lock();
    if (auto read = read_person_calls(locked.db(), result); !read) return std::unexpected(read.error());
  }
  rewrite_calls(result, your_name, rewritten);
  return result;
}

IndexResult<> add_person_actions(MemoryIndex& index, PersonIndexRows& rows, std::string_view your_name,
                                 std::size_t rewritten) {
  {
    auto locked = index.lock();
    if (auto read = read_person_actions(locked.db(), rows); !read) return std::unexpected(read.error());
  }
  rewrite_actions(rows, your_name, rewritten);
  return {};
}

IndexResult<PersonActionCounts> add_listed_person_actions(MemoryIndex& index, PersonIndexRows& rows,
                                                          std::string_view your_name, std::size_t listed) {
  IndexResult<PersonActionCounts> counts;
  {
    auto locked = index.lock();
    counts = read_listed_person_actions(locked.db(), rows, listed);
  }
  if (counts) rewrite_actions(rows, your_name, listed);
  return counts;
}

IndexResult<std::optional<std::map<std::string, PersonCallsSummary, std::less<>>>> every_persons_calls(
    MemoryIndex& index) {
  using Summaries = std::map<std::string, PersonCallsSummary, std::less<>>;
  // The calls by id, each with its start (none for NULL); then per person
  // the ids of their calls, each once, as GROUP BY meetings.id gives them.
  std::unordered_map<std::string, std::optional<double>> started_of;
  std::map<std::string, std::vector<const std::pair<const std::string, std::optional<double>>*>, std::less<>> calls;
  {
    auto locked = index.lock();
    auto meetings = locked->cached(kCallsToJoin);
    if (!meetings) return std::unexpected(index_error(std::move(meetings.error())));
    while (true) {
      auto more = (*meetings)->step();
      if (!more) return std::unexpected(index_error(more.error()));
      if (!*more) break;
      auto readable = (*meetings)->column_int(2);
      if (!readable) return std::unexpected(index_error(readable.error()));
      // A call of odd values: the per-person queries say what it gives.
      if (*readable == 0) return std::optional<Summaries>();
      auto id = (*meetings)->column_text(0);
      auto started = (*meetings)->column_optional_real(1);
      if (!id) return std::unexpected(index_error(id.error()));
      if (!started) return std::unexpected(index_error(started.error()));
      started_of.emplace(std::move(*id), *started);
    }
    auto participants = locked->cached(kParticipantsToJoin);
    if (!participants) return std::unexpected(index_error(std::move(participants.error())));
    while (true) {
      auto more = (*participants)->step();
      if (!more) return std::unexpected(index_error(more.error()));
      if (!*more) break;
      auto type = (*participants)->column_text(2);
      if (!type) return std::unexpected(index_error(type.error()));
      if (*type == "null") continue;
      if (*type != "text") return std::optional<Summaries>();
      auto meeting = (*participants)->column_text(1);
      if (!meeting) return std::unexpected(index_error(meeting.error()));
      const auto call = started_of.find(*meeting);
      if (call == started_of.end()) continue;
      auto person = (*participants)->column_text(0);
      if (!person) return std::unexpected(index_error(person.error()));
      calls[std::move(*person)].push_back(&*call);
    }
  }
  Summaries out;
  for (auto& [person, of_person] : calls) {
    std::sort(of_person.begin(), of_person.end());
    of_person.erase(std::unique(of_person.begin(), of_person.end()), of_person.end());
    PersonCallsSummary& summary = out[person];
    summary.calls = of_person.size();
    // The newest as "ORDER BY started DESC" gives it: NULL below every
    // number. A second call at that start leaves the order to SQLite.
    const std::pair<const std::string, std::optional<double>>* newest = nullptr;
    bool tied = false;
    for (const auto* call : of_person) {
      if (newest == nullptr || call->second > newest->second) {
        newest = call;
        tied = false;
      } else if (call->second == newest->second) {
        tied = true;
      }
    }
    summary.ask_alone = tied;
    summary.newest_id = newest->first;
    summary.newest_started = newest->second.value_or(0.0);
  }
  return std::optional<Summaries>(std::move(out));
}

IndexResult<> each_person_call_id(MemoryIndex& index, std::string_view person_id, std::size_t batch,
                                  const std::function<void(std::vector<std::string>)>& take) {
  auto locked = index.lock();
  auto s = locked->cached(kPersonCallIds);
  if (!s) return std::unexpected(index_error(std::move(s.error())));
  if (auto bound = (*s)->bind(1, person_id); !bound) return std::unexpected(index_error(bound.error()));
  std::vector<std::string> ids;
  auto read = each_row(**s, [&](sqlite::Statement& row) -> IndexResult<> {
    auto id = row.column_optional_text(0);
    if (!id) return std::unexpected(index_error(std::move(id.error())));
    if (!*id) return {};
    ids.push_back(std::move(**id));
    if (ids.size() >= batch) take(std::exchange(ids, {}));
    return {};
  });
  if (!ids.empty()) take(std::move(ids));
  return read;
}

std::expected<std::vector<std::string>, IndexError> MemoryIndex::left_out_meeting_ids() {
  auto locked = lock();
  auto s = locked->cached("SELECT id FROM meetings WHERE left_out <> 0 ORDER BY started DESC");
  if (!s) return std::unexpected(index_error(std::move(s.error())));
  std::vector<std::string> ids;
  while (true) {
    auto more = (*s)->step();
    if (!more) return std::unexpected(index_error(more.error()));
    if (!*more) break;
    auto id = (*s)->column_optional_text(0);
    if (!id) return std::unexpected(index_error(id.error()));
    if (*id) ids.push_back(std::move(**id));
  }
  return ids;
}

}  // namespace yolt
