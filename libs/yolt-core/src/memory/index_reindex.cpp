#include <fmt/format.h>

#include "index_internal.hpp"
#include "library/library_files_internal.hpp"
#include "library/side_by_side.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "yolt/core/library/activity_log.hpp"
#include "yolt/core/library/library_files.hpp"
#include "yolt/core/record/meeting_store.hpp"
#include "yolt/core/memory/forget.hpp"
#include "yolt/core/memory/index_reindex.hpp"
#include "yolt/core/memory/index_write.hpp"
#include "yolt/core/memory/people.hpp"
#include "yolt/core/prefs/prefs.hpp"
#include "yolt/platform/files.hpp"
#include "yolt/platform/open_folder.hpp"
#include "yolt/platform/thread.hpp"

namespace yolt {
namespace {

// Calls read side by side and written in one transaction: enough that the
// full-text index's segments stay few and the commits rare, few enough that
// the write lock is not held long (some 5 ms per one-hour call, so about
// 0.3 s) nor the records' memory.
constexpr std::size_t kIndexBatch = 64;
// Below this many calls their stamps are read on the calling thread alone.
constexpr std::size_t kStampsSideBySide = 256;

double call_stamp(const Path& home, std::string_view id) {
  return file_mtime_seconds(home / "Meetings" / std::string(id) / "meeting.json");
}

// Every entry of Meetings but the hidden ones, in byte order, with the
// folder held open for looking their records up; none when it can't be
// listed.
struct CallFolders {
  std::optional<platform::OpenFolder> folder;
  std::vector<std::string> ids;
};

CallFolders call_folders(const Path& home) {
  CallFolders out;
  const Path meetings = home / "Meetings";
  auto listing = platform::FolderListing::open(meetings);
  if (!listing) return out;
  while (auto name = next_entry_name(*listing)) {
    if (!name->starts_with('.')) out.ids.push_back(std::move(*name));
  }
  std::sort(out.ids.begin(), out.ids.end());
  out.ids.erase(std::unique(out.ids.begin(), out.ids.end()), out.ids.end());
  if (auto folder = platform::OpenFolder::open(meetings)) out.folder = std::move(*folder);
  return out;
}

// A call's stamp looked up from the open Meetings folder; 0 when it can't be
// read, as call_stamp.
double call_stamp_in(const CallFolders& calls, const std::string& id, std::string& relative) {
  if (!calls.folder) return 0.0;
  relative.assign(id).append("/meeting.json");
  auto time = calls.folder->modification_time(relative);
  return time ? file_time_seconds(*time) : 0.0;
}

// Every call's stamp, in the order of the ids. Every memory command reads
// them first; in a big library these metadata reads are most of an
// unchanged run, and each stands alone, so a few threads share them out,
// each looked up from the open folder.
std::vector<double> record_stamps(const CallFolders& calls) {
  const std::vector<std::string>& ids = calls.ids;
  std::vector<double> stamps(ids.size());
  std::atomic<std::size_t> next{0};
  auto read = [&] {
    std::string relative;
    for (std::size_t i = next++; i < ids.size(); i = next++) stamps[i] = call_stamp_in(calls, ids[i], relative);
  };
  if (ids.size() >= kStampsSideBySide) {
    run_side_by_side(ids.size(), read);
  } else {
    read();
  }
  return stamps;
}

// Indexing reads no word timings, most of a record's bytes to build; this
// reader loads exactly the records load_meeting loads.
std::optional<Meeting> load_for_index(const Path& home, std::string_view id) {
  return load_meeting_without_word_timings(home, id);
}

bool indexed_status(MeetingStatus status) { return status == MeetingStatus::ready || status == MeetingStatus::failed; }

// While a run writes many calls, the pages of its commits are copied into
// the database file beside it: its own connection checkpoints nothing, and
// a second one, on a thread of its own, runs a passive checkpoint (which
// waits for no reader or writer) after each commit, so that the writing
// thread neither copies nor flushes between its batches. The log is then
// never restarted during the run and grows to about the size of what the
// run wrote; at its end the second connection folds the rest back and
// empties it, unless a reader or writer is in the way (it does not wait:
// the log is then emptied by a later checkpoint). Without a second
// connection or a thread, the run checkpoints as usual.
class CheckpointsBeside {
 public:
  explicit CheckpointsBeside(MemoryIndex& index) : index_(index) {
    auto db = open_index_connection(index.home(), std::chrono::milliseconds{0});
    if (!db) return;
    db_.emplace(std::move(*db));
    try {
      thread_ = std::jthread(platform::on_signal_stack([this] { run(); }));
    } catch (const std::system_error&) {
      return;
    }
    auto locked = index_.lock();
    deferred_ = static_cast<bool>(locked->execute_batch("PRAGMA wal_autocheckpoint = 0;"));
  }
  CheckpointsBeside(const CheckpointsBeside&) = delete;
  CheckpointsBeside& operator=(const CheckpointsBeside&) = delete;
  ~CheckpointsBeside() {
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
    if (deferred_) {
      auto locked = index_.lock();
      (void)locked->execute_batch("PRAGMA wal_autocheckpoint = 1000;");
    }
    if (db_) (void)db_->execute_batch("PRAGMA wal_checkpoint(TRUNCATE);");
  }
  void committed() {
    {
      const std::lock_guard lock(mutex_);
      pending_ = true;
    }
    wake_.notify_one();
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    while (true) {
      wake_.wait(lock, [this] { return pending_ || stop_; });
      if (stop_) return;
      pending_ = false;
      lock.unlock();
      // Busy (another checkpointer) or failed: the next commit tries again,
      // and the end of the run's own checkpointing catches up.
      (void)db_->execute_batch("PRAGMA wal_checkpoint(PASSIVE);");
      lock.lock();
    }
  }

  MemoryIndex& index_;
  std::optional<sqlite::Database> db_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool pending_ = false;
  bool stop_ = false;
  bool deferred_ = false;
  std::jthread thread_;
};

}  // namespace

namespace {

using Stamps = std::vector<std::pair<std::string, double>>;

// The index's stamps by call id in byte order, a NULL id as the empty one;
// of two rows with one id the later read holds.
IndexResult<Stamps> sorted_stamps(MemoryIndex& index) {
  auto locked = index.lock();
  auto s = locked->cached("SELECT id, stamp FROM meetings");
  if (!s) return std::unexpected(IndexError::from(std::move(s.error())));
  Stamps stamps;
  while (true) {
    auto more = (*s)->step();
    if (!more) return std::unexpected(IndexError::from(more.error()));
    if (!*more) break;
    auto id = (*s)->column_optional_text(0);
    if (!id) return std::unexpected(IndexError::from(id.error()));
    auto stamp = (*s)->column_optional_real(1);
    if (!stamp) return std::unexpected(IndexError::from(stamp.error()));
    stamps.emplace_back(id->value_or(std::string()), stamp->value_or(0.0));
  }
  std::stable_sort(stamps.begin(), stamps.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // Of equal ids keep the last one.
  auto last =
      std::unique(stamps.rbegin(), stamps.rend(), [](const auto& a, const auto& b) { return a.first == b.first; });
  stamps.erase(stamps.begin(), last.base());
  return stamps;
}

}  // namespace

IndexResult<std::map<std::string, double>> meeting_stamps(MemoryIndex& index) {
  auto sorted = sorted_stamps(index);
  if (!sorted) return std::unexpected(sorted.error());
  return std::map<std::string, double>(std::make_move_iterator(sorted->begin()),
                                       std::make_move_iterator(sorted->end()));
}

namespace {

IndexResult<bool> delete_call_rows(MemoryIndex& index, std::string_view id, bool purge) {
  auto locked = index.lock();
  auto transaction = sqlite::Transaction::begin(locked.db(), sqlite::Begin::immediate);
  if (!transaction) return std::unexpected(IndexError::from(std::move(transaction.error())));
  auto deleted = delete_meeting_rows(locked.db(), id, true);
  if (!deleted) return std::unexpected(deleted.error());
  if (purge && *deleted) {
    if (auto purged = purge_deleted_passages(index, locked.db()); !purged) return std::unexpected(purged.error());
  }
  if (auto committed = transaction->commit(); !committed) {
    return std::unexpected(IndexError::from(std::move(committed.error())));
  }
  return *deleted;
}

// The run's changes call by call; what their deletions left in the
// full-text index is merged away once, also when the run fails part-way.
IndexResult<std::size_t> reindex_changed(MemoryIndex& index, double now, bool& deleted_passages) {
  const Path& home = index.home();
  // Nothing to do is the common case, and then the listing, the stamps
  // query and the calls' metadata reads are all of the run: the query goes
  // on a thread of its own while the folder is listed and statted.
  std::optional<IndexResult<Stamps>> stored_stamps;
  auto read_stored = [&] { stored_stamps = sorted_stamps(index); };
  CallFolders present;
  std::vector<double> stamp_of;
  {
    std::jthread query;
    try {
      query = std::jthread(platform::on_signal_stack([&read_stored] { read_stored(); }));
    } catch (const std::system_error&) {
    }
    present = call_folders(home);
    stamp_of = record_stamps(present);
    if (!query.joinable()) read_stored();
  }
  auto& stamps = *stored_stamps;
  if (!stamps) return std::unexpected(stamps.error());
  // Both in byte order: one walk finds the indexed calls gone from the
  // folder, and the stored stamp of each call present.
  std::vector<const double*> stored(present.ids.size(), nullptr);
  {
    auto call = present.ids.begin();
    for (const auto& [id, stamp] : *stamps) {
      while (call != present.ids.end() && *call < id) ++call;
      if (call != present.ids.end() && *call == id) {
        stored[static_cast<std::size_t>(call - present.ids.begin())] = &stamp;
        continue;
      }
      auto removed = index_transaction_unpurged(index, id);
      if (!removed) return std::unexpected(removed.error());
      deleted_passages = deleted_passages || *removed;
    }
  }
  struct Changed {
    std::string_view id;
    double stamp = 0;
    std::optional<Meeting> meeting;
    std::optional<std::vector<Passage>> passages;
    std::optional<std::vector<ParticipantRow>> participants;
  };
  const std::vector<std::string>& ids = present.ids;
  std::vector<Changed> changed;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const double stamp = stamp_of[i];
    if (stored[i] && *stored[i] == stamp) continue;
    changed.push_back({ids[i], stamp, std::nullopt, std::nullopt, std::nullopt});
  }
  std::size_t indexed = 0;
  if (changed.empty()) return indexed;
  // Only indexing reads them; an unchanged library leaves them unread.
  const auto people = load_people(home);
  const ForgottenNameFilter filter(load_forgotten(home));
  // A run of more than one batch (a build, many new calls) merges the
  // full-text segments wide and checkpoints beside its writing, and puts
  // both back at its end, also when it fails part-way.
  std::optional<WideMerging> wide;
  std::optional<CheckpointsBeside> checkpoints;
  if (changed.size() > kIndexBatch) {
    checkpoints.emplace(index);
    auto merging = WideMerging::start(index);
    if (!merging) return std::unexpected(merging.error());
    wide.emplace(std::move(*merging));
  }
  // Reading a record, cutting its passages and making its participant rows
  // (the people and the forgotten names only read) stand alone and touch no
  // index: a few threads share a batch's out, so that the writing thread
  // only writes, and the calls are written in their order. The next batch
  // is read while one is written.
  auto read_batch = [&](std::size_t first) {
    const std::size_t end = std::min(changed.size(), first + kIndexBatch);
    std::atomic<std::size_t> next{first};
    auto read = [&] {
      for (std::size_t i = next++; i < end; i = next++) {
        auto& call = changed[i];
        call.meeting = load_for_index(home, call.id);
        if (call.meeting && indexed_status(call.meeting->status) && !call.meeting->left_out.value_or(false)) {
          call.passages = meeting_passages(*call.meeting, kPassageWindowSeconds);
          call.participants = meeting_participants(*call.meeting, people, filter, index.labels().known_voice);
        }
      }
    };
    run_side_by_side(end - first, read);
  };
  read_batch(0);
  for (std::size_t first = 0; first < changed.size(); first += kIndexBatch) {
    const std::size_t end = std::min(changed.size(), first + kIndexBatch);
    // Joined before the batch it reads is written, or when the run ends.
    std::jthread ahead;
    if (end < changed.size()) {
      try {
        ahead = std::jthread(platform::on_signal_stack([&read_batch, end] { read_batch(end); }));
      } catch (const std::system_error&) {
      }
    }
    std::vector<StampedMeeting> batch;
    for (std::size_t i = first; i < end; ++i) {
      const auto& meeting = changed[i].meeting;
      const auto& passages = changed[i].passages;
      const auto& participants = changed[i].participants;
      if (meeting && indexed_status(meeting->status)) {
        batch.push_back(
            {&*meeting, changed[i].stamp, passages ? &*passages : nullptr, participants ? &*participants : nullptr});
      }
    }
    if (!batch.empty()) {
      auto written = index_meetings_unpurged(index, batch, people, now, filter, true);
      if (!written) return std::unexpected(written.error());
      deleted_passages = deleted_passages || *written;
      indexed += batch.size();
      if (checkpoints) checkpoints->committed();
    }
    for (std::size_t i = first; i < end; ++i) {
      changed[i].meeting.reset();
      changed[i].passages.reset();
      changed[i].participants.reset();
    }
    if (ahead.joinable()) {
      ahead.join();
    } else if (end < changed.size()) {
      read_batch(end);
    }
  }
  if (wide) {
    if (auto restored = wide->finish(); !restored) return std::unexpected(restored.error());
  }
  return indexed;
}

}  // namespace

IndexResult<bool> index_transaction_unpurged(MemoryIndex& index, std::string_view id) {
  return delete_call_rows(index, id, false);
}

IndexResult<> index_transaction(MemoryIndex& index, std::string_view id) {
  auto deleted = delete_call_rows(index, id, true);
  if (!deleted) return std::unexpected(deleted.error());
  return {};
}

IndexResult<std::size_t> reindex_meetings(MemoryIndex& index, double now) {
  bool deleted_passages = false;
  auto indexed = reindex_changed(index, now, deleted_passages);
  if (deleted_passages) {
    auto purged = purge_deleted_passages(index);
    if (indexed && !purged) return std::unexpected(purged.error());
  }
  return indexed;
}

IndexResult<bool> reindex_meeting(MemoryIndex& index, std::string_view id, double now) {
  auto meeting = load_for_index(index.home(), id);
  if (!meeting || !indexed_status(meeting->status)) return false;
  return reindex_meeting_loaded(index, id, now);
}

IndexResult<bool> reindex_meeting_loaded(MemoryIndex& index, std::string_view id, double now) {
  const Path& home = index.home();
  auto meeting = load_for_index(home, id);
  if (!meeting) return false;
  const ForgottenNameFilter filter(load_forgotten(home));
  const double stamp = call_stamp(home, id);
  const auto people = load_people(home);
  if (auto written = index_meeting(index, *meeting, people, stamp, now, filter, true); !written) {
    return std::unexpected(written.error());
  }
  return true;
}

IndexResult<> delete_meeting(const Path& home, std::string_view id, MemoryIndex* index) {
  if (auto deleted = delete_meeting_folder(home, id); !deleted) {
    const auto& error = deleted.error();
    return std::unexpected(IndexError::from(platform::SysError{error.code, error.message}));
  }
  if (!index) return {};
  if (auto removed = index_transaction(*index, id); !removed) return removed;
  return checkpoint_index(*index);
}

void rebuild_memory_index(const Path& home, const Clock& clock) {
  if (load_prefs(home).memory == false) return;
  const double started = clock.uptime();
  auto index = ensure_memory_index(home, default_call_labels());
  IndexResult<std::size_t> indexed =
      index ? reindex_meetings(*index, clock.now()) : IndexResult<std::size_t>(std::unexpected(index.error()));
  if (!indexed) {
    write_log_event(clock, home, "memory", {LogField("index", index_error_code(indexed.error()))});
    return;
  }
  if (*indexed == 0) return;
  const auto ms = static_cast<std::int64_t>(std::floor((clock.uptime() - started) * 1000));
  write_log_event(clock, home, "memory",
                  {LogField("indexed", fmt::format("{}", *indexed)), LogField("ms", fmt::format("{}", ms))});
}

}  // namespace yolt
