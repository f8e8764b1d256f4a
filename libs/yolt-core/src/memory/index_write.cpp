/*
 * Writes a call into the search index as one row in `meetings` plus rows in `participants`,
 * `items` and the full-text table `passages`. The indexing functions take the index lock, open an
 * immediate transaction and hand over to write_rows, which deletes the call's old rows and inserts
 * new ones built by meeting_participants and meeting_passages. write_rows reports whether passages
 * were deleted, because their text can stay in the full-text segments until purge_deleted_passages
 * merges them; the unpurged variants leave that step to their caller. Around a long run of calls,
 * WideMerging::start changes the full-text merge settings and finish puts the earlier ones back.
 */
#include <fmt/format.h>

#include "index_internal.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "yolt/foundation/date.hpp"
#include "yolt/foundation/json_write.hpp"
#include "yolt/core/memory/index_write.hpp"
#include "yolt/core/memory/names.hpp"
#include "yolt/core/turns/line.hpp"
#include "yolt/core/turns/speaker_tags.hpp"

namespace yolt {
namespace {

using index_detail::sql;

// Binds the arguments to the placeholders in the order given, so that order must follow the SQL
// text. The deletes below read the returned number as the count of rows removed.
template <class... Args>
IndexResult<std::int64_t> run(sqlite::Database& db, std::string_view text, const Args&... args) {
  auto statement = db.cached(text);
  if (!statement) return std::unexpected(IndexError::from(std::move(statement.error())));
  if (auto bound = (*statement)->bind_all(args...); !bound) return std::unexpected(IndexError::from(bound.error()));
  return sql((*statement)->run());
}

// Returns seconds, cut down to a whole number of milliseconds: 12 s and 345,678,900 ns become
// 12345 ms and then 12.345. Start and end both pass through here, so the duration made from them
// has the same precision.
double whole_milliseconds(const DateTime& date) {
  const std::int64_t ms = datetime_to_unix_seconds(date) * 1000 + date.nanosecond / 1'000'000;
  return static_cast<double>(ms) / 1000;
}

// "%@" and "%1$@" take the app, "%%" is one "%", any other "%" stays.
std::string fill_call_on(std::string_view pattern, std::string_view app) {
  std::string out;
  // Works left to right and never rescans what it has appended, so an app name that itself holds
  // "%@" comes out as it is. "%% %@" with the app "X" gives "% X", and the "%" in "5% of" is
  // copied by the last branch.
  for (std::size_t i = 0; i < pattern.size();) {
    const std::string_view rest = pattern.substr(i);
    if (rest.starts_with("%@")) {
      out += app;
      i += 2;
    } else if (rest.starts_with("%1$@")) {
      out += app;
      i += 4;
    } else if (rest.starts_with("%%")) {
      out += '%';
      i += 2;
    } else {
      out += pattern[i++];
    }
  }
  return out;
}

// Takes the first source present: notes, then the calendar event, then the app, then the untitled
// label. Notes win even when their title is empty, because only their presence is tested. Speaker
// tags in the title are resolved with the call's voices, so the title can change when a voice is
// named.
std::string meeting_title(const Meeting& meeting, const CallLabels& labels) {
  if (meeting.notes) return rewrite_speaker_tags_with_voices(meeting, meeting.notes->title, "Me");
  if (meeting.event) return *meeting.event;
  if (!meeting.app.empty()) return fill_call_on(labels.call_on, meeting.app);
  return labels.untitled;
}

// Maps the owner label of an action to a person id. "Me" has the fixed id "me"; any other label
// takes the person of the first voice carrying it, which may itself be unset, and an unknown label
// gives no person.
std::optional<std::string> action_owner_person(const Meeting& meeting, const std::string& owner) {
  if (owner == "Me") return "me";
  if (!meeting.voices) return std::nullopt;
  for (const auto& voice : *meeting.voices) {
    if (voice.label == owner) return voice.person;
  }
  return std::nullopt;
}

// A range that ends before it starts counts as zero, so it can't take time away from a speaker's
// total.
double span(double from, double to) { return std::max(to - from, 0.0); }

// What the index already holds for a call. `exists` tells a call without a row from one stored
// with left_out at 0; write_rows treats the two differently.
struct StoredRow {
  bool exists = false;
  bool left_out = false;
};

IndexResult<StoredRow> stored_row(sqlite::Database& db, std::string_view id) {
  auto statement = sql(db.cached("SELECT left_out FROM meetings WHERE id = ?"));
  if (!statement) return std::unexpected(statement.error());
  if (auto bound = sql((*statement)->bind(1, id)); !bound) return std::unexpected(bound.error());
  auto row = sql((*statement)->step());
  if (!row) return std::unexpected(row.error());
  // No row means the call has not been indexed, which is a normal answer and not an error.
  if (!*row) return StoredRow{};
  auto stored = sql((*statement)->column_optional_int(0));
  if (!stored) return std::unexpected(stored.error());
  // A null left_out column reads as false, like 0.
  return StoredRow{true, stored->has_value() && **stored != 0};
}

// The call's passages and participants are the ones made beforehand, when
// `call` holds them.
IndexResult<bool> write_rows(MemoryIndex& index, sqlite::Database& db, const StampedMeeting& call,
                             const std::vector<Stored>& people, double now, const NameFilter& filter, bool force,
                             bool passages_gone = false) {
  const Meeting& meeting = *call.meeting;
  const double stamp = call.stamp;
  // Null when nobody cut the passages beforehand; they are then cut further down, and only if they
  // are to be written.
  const std::vector<Passage>* passages = call.passages;
  const bool left_out = meeting.left_out.value_or(false);
  auto stored = stored_row(db, meeting.id);
  if (!stored) return std::unexpected(stored.error());
  // Passages stay in place when the call is already indexed, its left_out flag is unchanged and
  // `force` is off. A caller that changed the notes, the event title or the turns must therefore
  // pass `force` for the passages to follow. Turning left_out on deletes them, and turning it off
  // writes them again.
  const bool rewrite_passages = force || !stored->exists || stored->left_out != left_out;
  // A call's participants, items and passages are only ever written and
  // deleted together with its `meetings` row, in one transaction, so a call
  // without one has none. Deleting them anyway would scan every participant
  // and every passage of the library (neither table has `meeting` indexed),
  // which made bringing new calls in quadratic.
  IndexResult<bool> deleted = false;
  // With `passages_gone` the batch has already deleted this call's passages, so the scan is
  // skipped. The result is then false, and the batch has to remember its own deletion.
  if (stored->exists) deleted = delete_meeting_rows(db, meeting.id, rewrite_passages && !passages_gone);
  if (!deleted) return std::unexpected(deleted.error());

  const double started = whole_milliseconds(meeting.started_at);
  // A call without an end is measured up to `now`, so its stored duration depends on when it was
  // indexed.
  const double end = meeting.ended_at ? whole_milliseconds(*meeting.ended_at) : now;
  std::optional<std::string> summary;
  // Only the first summary line goes into the `meetings` row; meeting_passages makes the full
  // summary searchable. Without one the column is null.
  if (meeting.notes && !meeting.notes->summary.empty()) {
    summary = rewrite_speaker_tags_with_voices(meeting, meeting.notes->summary.front(), "Me");
  }
  // The values are positional, so their order must match the table's columns. The start is in
  // seconds and the duration in minutes: a call of 1800 seconds is stored as 30.
  if (auto row = run(db, "INSERT INTO meetings VALUES(?, ?, ?, ?, ?, ?, ?, ?)", meeting.id, started,
                     meeting_title(meeting, index.labels()), meeting.app, (end - started) / 60,
                     std::int64_t{left_out ? 1 : 0}, summary, stamp);
      !row) {
    return std::unexpected(row.error());
  }
  // A left-out call keeps just its `meetings` row, which is what lets the next write see the flag
  // and notice a change. Its other rows were deleted above and are not written again.
  if (left_out) return *deleted;

  std::vector<ParticipantRow> made;
  if (!call.participants) made = meeting_participants(meeting, people, filter, index.labels().known_voice);
  for (const auto& p : call.participants ? *call.participants : made) {
    if (auto row = run(db, "INSERT INTO participants VALUES(?, ?, ?, ?, ?, ?)", meeting.id, p.label, p.person, p.name,
                       p.source, p.seconds);
        !row) {
      return std::unexpected(row.error());
    }
  }
  if (meeting.notes) {
    const auto& notes = *meeting.notes;
    for (std::size_t i = 0; i < notes.actions.size(); ++i) {
      const auto& action = notes.actions[i];
      // The id is built from the call id and the position in the list, so call "c" has actions
      // "c/a0", "c/a1" and decisions "c/d0". The letter keeps the two kinds apart, and an item's
      // id changes when the list is reordered.
      if (auto row = run(db,
                         "INSERT INTO items(id, meeting, kind, owner_label, owner_person, text, done) "
                         "VALUES(?, ?, 'action', ?, ?, ?, ?)",
                         fmt::format("{}/a{}", meeting.id, i), meeting.id, action.owner,
                         action_owner_person(meeting, action.owner),
                         rewrite_speaker_tags_with_voices(meeting, action.task, "Me"),
                         std::int64_t{action.done.value_or(false) ? 1 : 0});
          !row) {
        return std::unexpected(row.error());
      }
    }
    for (std::size_t i = 0; i < notes.decisions.size(); ++i) {
      // Decisions have no owner or done state, so those columns are not named and take their
      // defaults.
      if (auto row = run(db, "INSERT INTO items(id, meeting, kind, text) VALUES(?, ?, 'decision', ?)",
                         fmt::format("{}/d{}", meeting.id, i), meeting.id,
                         rewrite_speaker_tags_with_voices(meeting, notes.decisions[i], "Me"));
          !row) {
        return std::unexpected(row.error());
      }
    }
  }
  // Must use the same condition as the delete above: inserting without having deleted would store
  // the call's passages twice.
  if (rewrite_passages) {
    std::vector<Passage> cut;
    if (!passages) {
      cut = meeting_passages(meeting, kPassageWindowSeconds);
      passages = &cut;
    }
    for (const auto& passage : *passages) {
      if (auto row = run(db, "INSERT INTO passages(text, meeting, at, kind) VALUES(?, ?, ?, ?)", passage.text,
                         meeting.id, passage.at, passage.kind);
          !row) {
        return std::unexpected(row.error());
      }
    }
  }
  return *deleted;
}

}  // namespace

// Removes a call's rows and tells whether any passages went, which decides if a purge is needed.
// It opens no transaction, so the caller must hold one for the tables to change together. With
// `with_passages` off the passages stay and the answer is false.
IndexResult<bool> delete_meeting_rows(sqlite::Database& db, std::string_view id, bool with_passages) {
  for (std::string_view target : {"meetings WHERE id", "participants WHERE meeting", "items WHERE meeting"}) {
    // Table and column names can't be bound as SQL parameters, so they are formatted in from the
    // fixed list; the id is bound.
    if (auto deleted = run(db, fmt::format("DELETE FROM {} = ?", target), id); !deleted) {
      return std::unexpected(deleted.error());
    }
  }
  if (!with_passages) return false;
  auto passages = run(db, "DELETE FROM passages WHERE meeting = ?", id);
  if (!passages) return std::unexpected(passages.error());
  return *passages > 0;
}

// Runs inside the caller's lock and transaction. FTS5 normally marks a deleted row and keeps its
// terms in the older segment until a merge; when the index has FTS5's own secure delete on, the
// terms go with the row and there is nothing to do.
IndexResult<> purge_deleted_passages(MemoryIndex& index, sqlite::Database& db) {
  if (index.fts_secure_delete()) return {};
  // One merged segment holds only live rows; the freed pages are zeroed by
  // the connection's secure_delete.
  return sql(db.execute_batch("INSERT INTO passages(passages) VALUES('optimize');"));
}

// For callers that used the unpurged functions: takes the lock and a transaction of its own, so it
// must not be called while holding either. One call after many deletions costs one merge.
IndexResult<> purge_deleted_passages(MemoryIndex& index) {
  if (index.fts_secure_delete()) return {};
  auto locked = index.lock();
  auto transaction = sql(sqlite::Transaction::begin(locked.db(), sqlite::Begin::immediate));
  if (!transaction) return std::unexpected(transaction.error());
  if (auto purged = purge_deleted_passages(index, locked.db()); !purged) return purged;
  return sql(transaction->commit());
}

namespace {

// A full-text setting of a run of many calls and FTS5's default for it.
struct BuildSetting {
  std::string_view key;
  // The value in force while the run lasts.
  std::int64_t wide = 0;
  // The value finish sets when the index had no setting of its own.
  std::int64_t fallback = 0;
};

// The position in this table is also the position in the kept values, so start and finish must
// walk it in the same order. The hash size goes from 1,048,576 to 16,777,216 bytes, so more terms
// gather in memory before a segment is written.
constexpr BuildSetting kBuildSettings[WideMerging::kSettings] = {
    {"automerge", 16, 4},
    {"crisismerge", 64, 16},
    // Some 6 MB of terms for 64 one-hour calls.
    {"hashsize", 16 << 20, 1 << 20},
};

// FTS5 takes configuration as an insert into the column named like the table, with the value in
// `rank`. The key is placed in the SQL without escaping, so it must come from the fixed table
// above.
std::string set_setting(std::string_view key, std::int64_t value) {
  return fmt::format("INSERT INTO passages(passages, rank) VALUES('{}', {});", key, value);
}

// Runs the whole batch or none of it: an early return destroys the transaction before the lock,
// which rolls back the statements already run.
IndexResult<> in_write_transaction(MemoryIndex& index, std::string_view batch) {
  auto locked = index.lock();
  auto transaction = sql(sqlite::Transaction::begin(locked.db(), sqlite::Begin::immediate));
  if (!transaction) return std::unexpected(transaction.error());
  if (auto done = sql(locked->execute_batch(batch)); !done) return done;
  return sql(transaction->commit());
}

}  // namespace

IndexResult<WideMerging> WideMerging::start(MemoryIndex& index) {
  // A setting the index already has (its writers may have chosen one) is
  // the one put back; one equal to the run's own is what a run killed
  // before its end left, and goes.
  Kept kept;
  {
    // The inner block ends the read and gives up the lock before in_write_transaction takes it
    // again for the new settings.
    auto locked = index.lock();
    auto s = sql(locked->prepare("SELECT k, v FROM passages_config"));
    if (!s) return std::unexpected(s.error());
    while (true) {
      auto row = sql(s->step());
      if (!row) return std::unexpected(row.error());
      if (!*row) break;
      // The config table can hold other rows; anything but a text key with an integer value can't
      // be one of these settings.
      if (s->column_type(0) != sqlite::ColumnType::text || s->column_type(1) != sqlite::ColumnType::integer) continue;
      auto key = sql(s->column_text(0));
      if (!key) return std::unexpected(key.error());
      auto value = sql(s->column_int(1));
      if (!value) return std::unexpected(value.error());
      for (std::size_t i = 0; i < kSettings; ++i) {
        // An automerge of 8 found here is kept and restored later. A 16 equals the run's own
        // value, so it is not kept and finish goes back to the default of 4.
        if (*key == kBuildSettings[i].key && *value != kBuildSettings[i].wide) kept[i] = *value;
      }
    }
  }
  std::string batch;
  for (const BuildSetting& setting : kBuildSettings) batch += set_setting(setting.key, setting.wide);
  // On failure no WideMerging is returned and the transaction has rolled back, so there is nothing
  // to finish.
  if (auto set = in_write_transaction(index, batch); !set) return std::unexpected(set.error());
  return WideMerging(index, kept);
}

// Puts the kept settings back, or the defaults where none was kept. `index_` is emptied before the
// write, so a second call does nothing, even when the first one failed.
IndexResult<> WideMerging::finish() {
  if (!index_) return {};
  MemoryIndex& index = *std::exchange(index_, nullptr);
  // Setting the default tells every connection to read the config again;
  // without the row they read FTS5's default, the same value.
  std::string batch, unset;
  for (std::size_t i = 0; i < kSettings; ++i) {
    const BuildSetting& setting = kBuildSettings[i];
    batch += set_setting(setting.key, kept_[i].value_or(setting.fallback));
    // Collects the keys that had no row before the run. With only crisismerge kept, the list
    // becomes 'automerge', 'hashsize', and the delete below takes out just those two rows after
    // the defaults have been set.
    if (!kept_[i]) unset += fmt::format("{}'{}'", unset.empty() ? "" : ", ", setting.key);
  }
  if (!unset.empty()) batch += fmt::format("DELETE FROM passages_config WHERE k IN ({});", unset);
  return in_write_transaction(index, batch);
}

namespace {

// The call's rows in one write transaction; with `purge` the full-text
// index is merged in it when passages were deleted. Whether they were.
IndexResult<bool> index_in_transaction(MemoryIndex& index, const Meeting& meeting, const std::vector<Stored>& people,
                                       double stamp, double now, const NameFilter& filter, bool force, bool purge) {
  auto locked = index.lock();
  auto& db = locked.db();
  auto transaction = sql(sqlite::Transaction::begin(db, sqlite::Begin::immediate));
  if (!transaction) return std::unexpected(transaction.error());
  // Only the meeting and its stamp are given, so write_rows builds the participants and passages
  // itself.
  auto written = write_rows(index, db, {&meeting, stamp}, people, now, filter, force);
  if (!written) return std::unexpected(written.error());  // the transaction rolls back
  // Merging before the commit makes the deletion and the purge take effect together. It is skipped
  // when no passages went, because the merge works through the full-text index of the whole
  // library.
  if (purge && *written) {
    if (auto purged = purge_deleted_passages(index, db); !purged) return std::unexpected(purged.error());
  }
  if (auto committed = sql(transaction->commit()); !committed) return std::unexpected(committed.error());
  return *written;
}

}  // namespace

// The returned flag must not be dropped: true means deleted text may still sit in the full-text
// index until purge_deleted_passages runs.
IndexResult<bool> index_meeting_unpurged(MemoryIndex& index, const Meeting& meeting, const std::vector<Stored>& people,
                                         double stamp, double now, const NameFilter& filter, bool force) {
  return index_in_transaction(index, meeting, people, stamp, now, filter, force, false);
}

// Writes the whole batch in one transaction, so a failure in one call leaves none of them changed.
// The result is true when passages of at least one call were deleted, and the purge is again up to
// the caller.
IndexResult<bool> index_meetings_unpurged(MemoryIndex& index, std::span<const StampedMeeting> batch,
                                          const std::vector<Stored>& people, double now, const NameFilter& filter,
                                          bool force) {
  auto locked = index.lock();
  auto& db = locked.db();
  auto transaction = sql(sqlite::Transaction::begin(db, sqlite::Begin::immediate));
  if (!transaction) return std::unexpected(transaction.error());
  bool deleted = false;
  // Forced, every call already indexed has its passages rewritten. Deleting
  // them call by call scans every passage of the library each time
  // (`meeting` is not indexed in the full-text table); one delete for the
  // batch scans once.
  // New calls have no passages to delete (see write_rows), and a batch of
  // only new calls, as a first build writes, scans nothing.
  bool passages_gone = false;
  if (force && batch.size() > 1) {
    json::Value ids = json::Value::array();
    // The views point at the ids inside the batch's meetings, which outlive this set.
    std::set<std::string_view> seen;
    bool twice = false;  // a call written twice needs its first rows deleted again
    for (const auto& call : batch) {
      twice = twice || !seen.insert(call.meeting->id).second;
      auto stored = stored_row(db, call.meeting->id);
      if (!stored) return std::unexpected(stored.error());
      if (stored->exists) ids.push_back(call.meeting->id);
    }
    // With a single indexed call the ordinary delete scans once anyway. With a repeated call,
    // `passages_gone` would stop the second write from removing the passages of the first.
    if (ids.size() > 1 && !twice) {
      auto gone =
          run(db, "DELETE FROM passages WHERE meeting IN (SELECT value FROM json_each(?))", json::to_compact(ids));
      if (!gone) return std::unexpected(gone.error());
      // write_rows reports false for these calls from here on, so their deletion is recorded now.
      deleted = *gone > 0;
      passages_gone = true;
    }
  }
  for (const auto& call : batch) {
    auto written = write_rows(index, db, call, people, now, filter, force, passages_gone);
    if (!written) return std::unexpected(written.error());  // the transaction rolls back
    deleted = deleted || *written;
  }
  if (auto committed = sql(transaction->commit()); !committed) return std::unexpected(committed.error());
  return deleted;
}

// The variant for a single call: deleted passages are also purged before the commit, so the caller
// has nothing left to do.
IndexResult<> index_meeting(MemoryIndex& index, const Meeting& meeting, const std::vector<Stored>& people, double stamp,
                            double now, const NameFilter& filter, bool force) {
  auto written = index_in_transaction(index, meeting, people, stamp, now, filter, force, true);
  if (!written) return std::unexpected(written.error());
  return {};
}

std::vector<ParticipantRow> meeting_participants(const Meeting& meeting, const std::vector<Stored>& people,
                                                 const NameFilter& filter, std::string_view known_voice) {
  // Seconds spoken per label. Labels are taken from the turns, so one can appear here that has no
  // voice entry; apart from "Me", such a label gets no row.
  std::map<std::string, double, std::less<>> spoken;
  if (meeting.turns) {
    for (const auto& turn : *meeting.turns) {
      double asides = 0;
      for (const auto& aside : turn.asides) asides += span(aside.start, aside.end);
      // Time inside an aside belongs to whoever spoke the aside. A turn of "Me" from 10 to 30 with
      // an aside of "A" from 15 to 18 gives "Me" 17 seconds and "A" 3. The clamp covers asides
      // that add up to more than the turn.
      spoken[turn.speaker] += std::max(span(turn.start, turn.end) - asides, 0.0);
      for (const auto& aside : turn.asides) spoken[aside.speaker] += span(aside.start, aside.end);
    }
  }
  std::vector<ParticipantRow> rows;
  // "Me" gets a row only after appearing as a speaker, unlike the voices below, which are listed
  // even with 0 seconds.
  if (auto me = spoken.find("Me"); me != spoken.end()) {
    rows.push_back({"Me", "me", std::nullopt, "you", me->second});
  }
  std::set<std::string> voice_names;
  if (meeting.voices) {
    for (const auto& voice : *meeting.voices) {
      std::string source;
      // `source` says where the name came from. A voice without a name is "voice", a name without
      // a reason is "you", a known-voice reason is "voice" and any other reason is "app". The
      // reason is compared with both the label passed in and the English text, so either one is
      // recognized.
      if (!voice.name) {
        source = "voice";
      } else if (!voice.why) {
        source = "you";
      } else if (*voice.why == known_voice || *voice.why == "Known voice") {
        source = "voice";
      } else {
        source = "app";
      }
      const auto said = spoken.find(voice.label);
      rows.push_back(
          {voice.label, voice.person, voice.name, std::move(source), said == spoken.end() ? 0.0 : said->second});
      // Remembered in normalized form so that an invitee who was also heard does not get a second
      // row; this is why voices come before invitees.
      if (voice.name) voice_names.insert(normalize_name(*voice.name));
    }
  }
  if (meeting.invitees) {
    for (const auto& invitee : *meeting.invitees) {
      if (voice_names.contains(normalize_name(invitee))) continue;
      if (filter.leaves_out(invitee)) continue;
      const Stored* person = person_by_unique_name(invitee, people);
      // Invitees have no label and no speaking time. When no stored person is found for the name,
      // the row keeps the name without a person id.
      rows.push_back({std::nullopt, person ? std::optional(person->id) : std::nullopt, invitee, "calendar", 0});
    }
  }
  return rows;
}

// Cuts the turns into consecutive windows by start time. With a window of 60 and starts 0, 20, 59,
// 60 and 130, the windows are {0, 20, 59}, {60} and {130}. The spans point into the meeting's
// turns, so they are valid only while the meeting lives and its turns stay unchanged.
std::vector<std::span<const Turn>> transcript_window_spans(const Meeting& meeting, double window_seconds) {
  std::vector<std::span<const Turn>> windows;
  if (!meeting.turns) return windows;
  const std::vector<Turn>& turns = *meeting.turns;
  std::size_t first = 0;
  // Runs one step past the last turn so that the final window is closed by the same code. Without
  // turns the loop does not start, so no window is ever empty.
  for (std::size_t i = 1; i <= turns.size(); ++i) {
    if (i < turns.size() && turns[i].start - turns[first].start < window_seconds) continue;
    windows.emplace_back(turns.data() + first, i - first);
    first = i;
  }
  return windows;
}

// The same windows as copies, for callers that outlive the meeting or change the turns.
std::vector<std::vector<Turn>> transcript_windows(const Meeting& meeting, double window_seconds) {
  std::vector<std::vector<Turn>> windows;
  for (const auto window : transcript_window_spans(meeting, window_seconds)) {
    windows.emplace_back(window.begin(), window.end());
  }
  return windows;
}

// Builds the text on a copy that carries only the text and the asides, with the asides' words
// removed; speaker and times stay at their defaults. A turn without asides skips the copy.
std::string turn_text_with_asides(const Turn& turn) {
  if (turn.asides.empty()) return turn.text;
  Turn bare;
  bare.text = turn.text;
  bare.asides = turn.asides;
  for (auto& aside : bare.asides) aside.words.clear();
  return build_turn_line(bare).flow;
}

// Builds the searchable text: title, summary, decisions and actions without a time, then one
// passage per transcript window. The event is the title only when there are no notes. The call's
// voices are never read, so naming a voice leaves the passages as they are and write_rows can keep
// the stored ones.
std::vector<Passage> meeting_passages(const Meeting& meeting, double window_seconds) {
  std::vector<Passage> passages;
  if (meeting.notes) {
    const auto& notes = *meeting.notes;
    passages.push_back({std::nullopt, normalize_speaker_tags(notes.title), "title"});
    for (const auto& line : notes.summary) passages.push_back({std::nullopt, normalize_speaker_tags(line), "summary"});
    for (const auto& line : notes.decisions) {
      passages.push_back({std::nullopt, normalize_speaker_tags(line), "decision"});
    }
    for (const auto& action : notes.actions) {
      passages.push_back({std::nullopt, normalize_speaker_tags(action.task), "action"});
    }
  } else if (meeting.event) {
    passages.push_back({std::nullopt, *meeting.event, "title"});
  }
  for (const auto window : transcript_window_spans(meeting, window_seconds)) {
    std::string text;
    for (const auto& turn : window) {
      // Comparing addresses finds the first turn of the window, so the space goes only between
      // turns.
      if (&turn != &window.front()) text += ' ';
      text += turn_text_with_asides(turn);
    }
    // The time is the start of the window's first turn; front() is valid because a window holds at
    // least one turn.
    passages.push_back({window.front().start, std::move(text), "transcript"});
  }
  return passages;
}

}  // namespace yolt
