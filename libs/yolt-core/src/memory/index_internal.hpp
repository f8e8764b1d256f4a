#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>

#include "yolt/core/memory/index.hpp"
#include "yolt/core/memory/index_search.hpp"
#include "yolt/core/memory/index_write.hpp"

namespace yolt::index_detail {

// A result of the SQLite layer as an index result.
template <class T>
IndexResult<T> sql(sqlite::Result<T> result) {
  if (!result) return std::unexpected(IndexError::from(std::move(result.error())));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

}  // namespace yolt::index_detail

namespace yolt {

// For runs over many calls, which merge the full-text index once at their
// end instead of after every call: index_meeting and index_transaction
// without the merge, each telling whether it deleted passages. Whoever
// gets true must call purge_deleted_passages(index) before returning.
IndexResult<bool> index_meeting_unpurged(MemoryIndex& index, const Meeting& meeting, const std::vector<Stored>& people,
                                         double stamp, double now, const NameFilter& filter, bool force);
IndexResult<bool> index_transaction_unpurged(MemoryIndex& index, std::string_view id);
// index_meeting_unpurged for several calls in one write transaction, each
// call with its own stamp: every call's rows still change together, and the
// full-text index takes one new segment for them all instead of one per
// call, which it would merge again and again. A failure rolls back the
// whole batch.
struct StampedMeeting {
  const Meeting* meeting = nullptr;
  double stamp = 0;
  // The call's meeting_passages and meeting_participants (with the run's
  // people, filter and the index's known-voice label), when they were made
  // beforehand (off the writing thread); else they are made while it is
  // written.
  const std::vector<Passage>* passages = nullptr;
  const std::vector<ParticipantRow>* participants = nullptr;
};
IndexResult<bool> index_meetings_unpurged(MemoryIndex& index, std::span<const StampedMeeting> batch,
                                          const std::vector<Stored>& people, double now, const NameFilter& filter,
                                          bool force);
// purge_deleted_passages in a write transaction of its own.
IndexResult<> purge_deleted_passages(MemoryIndex& index);

// For runs that write many calls: while it lives, the full-text index
// holds a whole batch's terms in memory (a batch becomes one segment, not
// one per megabyte of terms), merges its segments 16 at a time instead of
// FTS5's 4 (each posting is rewritten about half as often; a level holds up
// to 15 segments, and queries cost the same), and merges a level at once
// only at 64 segments, so the merging stays spread over the writes
// (FTS5's automerge) and no commit holds the write lock for a whole level.
// The settings are rows of the table's `passages_config`, seen by every
// connection; `finish`, or the destructor when the run failed, puts back
// what the index had, and removes the rows it had not, so the file holds
// the config a build with defaults leaves. A process killed in between
// leaves the run's settings, which change no reader's results; the next
// run of many calls takes a setting equal to its own for such a leftover
// and removes it at its end.
class WideMerging {
 public:
  // The settings of the run, in the order they are read and put back.
  static constexpr std::size_t kSettings = 3;
  static IndexResult<WideMerging> start(MemoryIndex& index);
  WideMerging(WideMerging&& other) noexcept
      : index_(std::exchange(other.index_, nullptr)), kept_(std::exchange(other.kept_, {})) {}
  WideMerging& operator=(WideMerging&&) = delete;
  WideMerging(const WideMerging&) = delete;
  WideMerging& operator=(const WideMerging&) = delete;
  ~WideMerging() { (void)finish(); }
  IndexResult<> finish();

 private:
  using Kept = std::array<std::optional<std::int64_t>, kSettings>;
  WideMerging(MemoryIndex& index, const Kept& kept) : index_(&index), kept_(kept) {}
  MemoryIndex* index_ = nullptr;
  // The index's own value of each setting from before, put back at the end;
  // none: the index had none, and is left without one.
  Kept kept_;
};

// One more connection to an existing index, opened as the index's own but
// with the given busy timeout (no pragmas run, no version read), for work
// beside it.
IndexResult<sqlite::Database> open_index_connection(const Path& home, std::chrono::milliseconds busy_timeout);

// A row of the full-text query: the call id, `at`, `kind` and the passage
// text with its matched terms marked.
struct SearchRow {
  std::string meeting;
  std::optional<double> at;
  std::string kind;
  std::string marked;
  friend bool operator==(const SearchRow&, const SearchRow&) = default;
};
// The best `limit` passages of calls not left out for an FTS5 query,
// ranked on the full-text index first and then read.
IndexResult<std::vector<SearchRow>> search_rows(MemoryIndex& index, const std::string& query, std::int64_t limit);
// The same rows from the one query that joins, marks, sorts and cuts.
IndexResult<std::vector<SearchRow>> search_rows_in_one_query(MemoryIndex& index, const std::string& query,
                                                             std::int64_t limit);

// search_passages with the reader of the hit calls' records; it must load
// exactly the records load_meeting loads, with at least their turns'
// texts, asides and times.
using CallReader = std::optional<Meeting> (*)(const Path& home, std::string_view id);
IndexResult<std::vector<CallHits>> search_passages_reading(MemoryIndex& index, std::string_view text,
                                                           std::int64_t limit, CallReader read_call);

}  // namespace yolt
