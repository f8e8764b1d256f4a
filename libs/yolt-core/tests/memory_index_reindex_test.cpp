/*
 * Checks that the memory index follows the call folders under Meetings, using real files and a
 * real SQLite index in temporary homes. Most tests run the same path: write calls to disk, open
 * the index, run a reindex, then compare its count, the stored stamps, the rows a reader sees or
 * the raw bytes of the index files. The count covers calls indexed anew, while rows removed
 * because their folder is gone are left out of it. Later tests cover the full-text merge settings
 * during a large build, the removal of deleted text from the files, and the log line a rebuild
 * writes.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "yolt/core/record/meeting_store.hpp"
#include "yolt/core/memory/index_reindex.hpp"
#include "yolt/core/memory/index_search.hpp"
#include "yolt/core/memory/index_write.hpp"
#include "yolt/foundation/sqlite.hpp"
#include "yolt/core/testing/calls.hpp"
#include "yolt/foundation/testing/fake_clock.hpp"
#include "yolt/platform/files.hpp"
#include "memory/index_internal.hpp"
#include "memory_index_support.hpp"
#include "yolt/platform/testing/temp_folder.hpp"

namespace yolt {
namespace {

using platform::TempFolder;

// The status decides whether a reindex takes the call, and the words are what a search or a byte
// scan can later find. The single turn runs from second 0 to second 3.
Meeting call(std::string id, MeetingStatus status = MeetingStatus::ready, std::string words = "plain words") {
  Meeting m = testing::make_call(std::move(id), "Chat", DateTime{2025, 3, 3, 9}, status);
  m.turns = std::vector<Turn>{testing::make_turn("Me", 0, 3, std::move(words))};
  return m;
}

// The tests compare this list with one written in id order, so they rely on the stamps being
// iterated sorted by id.
std::vector<std::string> indexed_ids(MemoryIndex& index) {
  std::vector<std::string> ids;
  const auto stamps = meeting_stamps(index).value();
  for (const auto& [id, stamp] : stamps) ids.push_back(id);
  return ids;
}

// Joins the database with SQLite's write-ahead log and shared-memory file, because recent pages
// may exist only in the log until a checkpoint. A file that isn't there counts as empty, so a
// comparison also notices one appearing with content.
std::string index_bytes(const Path& home) {
  std::string all;
  for (std::string suffix : {"", "-wal", "-shm"}) {
    all += platform::read_whole_file(memory_index_path(home).string() + suffix).value_or("");
  }
  return all;
}

// Changes only the file's time, never its content. Adding to the time it already has gives a
// different stamp even when the file was written a moment ago, which setting it to the present
// might not.
void touch(const Path& home, std::string_view id) {
  const auto file = home / "Meetings" / std::string(id) / "meeting.json";
  std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) + std::chrono::seconds(5));
}

TEST(MemoryIndexReindex, FollowsTheCallFoldersByStamp) {
  TempFolder home;
  const Path h = home.path();
  for (const auto& m : {call("b"), call("a", MeetingStatus::failed), call("p", MeetingStatus::processing)}) {
    ASSERT_TRUE(create_meeting(h, m));
  }
  // A folder that exists but whose record can't be parsed. Its row, added below, must survive,
  // unlike the rows whose folder is missing or hidden.
  ASSERT_TRUE(platform::make_folder(h / "Meetings" / "broken"));
  ASSERT_TRUE(platform::write_whole_file(h / "Meetings" / "broken" / "meeting.json", "{not json"));
  ASSERT_TRUE(platform::make_folder(h / "Meetings" / ".hidden"));
  auto index = ensure_memory_index(h, default_call_labels()).value();
  // Rows of calls whose folders are gone, a hidden name among them.
  const testing::NoNames none;
  for (std::string id : {"gone", ".hidden", "broken"})
    ASSERT_TRUE(index_meeting(index, call(id), {}, 1, 0, none, true));

  // The two are "a" and "b": a failed call is indexed like a ready one, "p" is skipped while it is
  // processing, "broken" can't be read, and the removal of "gone" and ".hidden" isn't counted.
  EXPECT_EQ(reindex_meetings(index, 100).value(), 2u);
  EXPECT_EQ(indexed_ids(index), (std::vector<std::string>{"a", "b", "broken"}));
  EXPECT_EQ(meeting_stamps(index).value().at("a"), file_mtime_seconds(h / "Meetings" / "a" / "meeting.json"));

  // With nothing changed, a reindex must not write at all, even though "broken" and "p" are still
  // there and still can't be indexed.
  const std::string before = index_bytes(h);
  EXPECT_EQ(reindex_meetings(index, 100).value(), 0u);
  EXPECT_EQ(index_bytes(h), before);

  // The text of "b" is the same as before, so the stamp alone makes it count as changed.
  touch(h, "b");
  EXPECT_EQ(reindex_meetings(index, 100).value(), 1u);

  // A call being processed again keeps the rows it had.
  ASSERT_TRUE(save_meeting(h, call("a", MeetingStatus::processing)));
  EXPECT_EQ(reindex_meetings(index, 100).value(), 0u);
  // For the same processing call this gives false and reindex_meeting_loaded gives true, so the
  // two are not interchangeable.
  EXPECT_EQ(reindex_meeting(index, "a", 100).value(), false);
  EXPECT_EQ(reindex_meeting_loaded(index, "a", 100).value(), true);
  // "b" hasn't changed since the run above, yet the answer is true: asking for one call by id
  // doesn't skip it for an equal stamp.
  EXPECT_EQ(reindex_meeting(index, "b", 100).value(), true);
  EXPECT_EQ(reindex_meeting(index, "nothing", 100).value(), false);
  EXPECT_EQ(indexed_ids(index), (std::vector<std::string>{"a", "b", "broken"}));

  // A missing Meetings folder reads as a library without calls, not as an error. The row of
  // "broken" goes too, now that its folder is gone.
  ASSERT_TRUE(platform::remove_folder_tree(h / "Meetings"));
  EXPECT_EQ(reindex_meetings(index, 100).value(), 0u);
  EXPECT_TRUE(indexed_ids(index).empty());
}

TEST(MemoryIndexReindex, ManyCallsOnlyTheChangedAndTheGoneAreTouched) {
  // Enough calls that their stamps are read on several threads; the index
  // also holds rows of calls gone, sorting between and around the others.
  TempFolder home;
  const Path h = home.path();
  std::vector<std::string> ids;
  // Padding to three digits makes text order equal number order, so ids is already sorted as
  // indexed_ids returns it, and position 150 holds "c150".
  for (int i = 0; i < 300; ++i) ids.push_back(fmt::format("c{:03}", i));
  for (const auto& id : ids) ASSERT_TRUE(create_meeting(h, call(id)));
  auto index = ensure_memory_index(h, default_call_labels()).value();
  const testing::NoNames none;
  // These sort before the first call, between "c100" and "c101", between "c199" and "c200", and
  // after the last, so a walk comparing two sorted lists meets a stale row in each kind of place.
  for (std::string id : {"a-gone", "c100x", "c2", "z-gone"})
    ASSERT_TRUE(index_meeting(index, call(id), {}, 1, 0, none, true));
  ASSERT_EQ(reindex_meetings(index, 100).value(), ids.size());
  EXPECT_EQ(indexed_ids(index), ids);

  // The first, a middle and the last call, so that a change at either end of the list is noticed
  // too. The removed "c150" adds nothing to the count of 3 below.
  for (std::string_view id : {"c000", "c137", "c299"}) touch(h, id);
  ASSERT_TRUE(platform::remove_folder_tree(h / "Meetings" / "c150"));
  EXPECT_EQ(reindex_meetings(index, 100).value(), 3u);
  ids.erase(ids.begin() + 150);
  EXPECT_EQ(indexed_ids(index), ids);
  EXPECT_EQ(meeting_stamps(index).value().at("c137"), file_mtime_seconds(h / "Meetings" / "c137" / "meeting.json"));
  EXPECT_EQ(reindex_meetings(index, 100).value(), 0u);
}

// Every row a reader can see, one text per row: the values with their
// storage classes.
std::vector<std::string> visible_rows(MemoryIndex& index, std::string_view query,
                                      std::optional<std::string> match = std::nullopt) {
  // Declared before the statement, so the statement is destroyed first, while the lock is still
  // held.
  auto locked = index.lock();
  auto s = locked->prepare(query).value();
  if (match) {
    // EXPECT, because gtest's ASSERT macros return without a value and can't be used in a function
    // that returns one.
    EXPECT_TRUE(s.bind(1, *match));
  }
  std::vector<std::string> rows;
  while (s.step().value()) {
    std::string row;
    for (int c = 0; c < s.column_count(); ++c) {
      // The type letter keeps values apart that would print alike, such as the integer 4 and the
      // text "4". A config row of version and 4 becomes "tversion|i4|". A blob adds only its
      // length.
      switch (s.column_type(c)) {
        case sqlite::ColumnType::integer: row += fmt::format("i{}|", s.column_int(c).value()); break;
        case sqlite::ColumnType::real: row += fmt::format("r{}|", s.column_real(c).value()); break;
        case sqlite::ColumnType::text: row += fmt::format("t{}|", s.column_text(c).value()); break;
        case sqlite::ColumnType::blob: row += fmt::format("b{}|", s.column_blob(c).value().size()); break;
        case sqlite::ColumnType::null: row += "n|"; break;
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

TEST(MemoryIndexReindex, ABuildOfManyCallsLeavesWhatCallByCallIndexingLeaves) {
  // Enough calls, and enough passages each, that the build writes several
  // batches while the full-text index merges wide; the same calls indexed
  // one transaction each with the defaults must give a reader the same
  // file: schema, version, rows, full-text config, matches and their ranks.
  constexpr std::string_view kWords[] = {"budget", "plan", "review", "team",    "launch", "quarter", "risk",
                                         "hiring", "déjà", "naïve",  "roadmap", "design", "cost",    "vendor"};
  auto build = [&](const Path& h, bool call_by_call) {
    // The seed starts again at 7 in each build, so both homes get the same words in the same
    // order. Without that the two indexes could not be compared.
    std::uint32_t seed = 7;
    auto word = [&] {
      seed = seed * 1103515245u + 12345u;
      // The high bits are used because the low bits of a generator that wraps at a power of two
      // repeat after short periods. The unsigned overflow above is well defined.
      return kWords[(seed >> 16) % std::size(kWords)];
    };
    std::vector<std::string> ids;
    for (int i = 0; i < 150; ++i) {
      // The condition holds for i = 5, 42, 79 and 116, so 4 of the 150 calls are processing and
      // 146 remain to be indexed.
      Meeting m = call(fmt::format("call{:03}", i), i % 37 == 5 ? MeetingStatus::processing : MeetingStatus::ready);
      m.turns->clear();
      for (int t = 0; t < 12; ++t) {
        std::string text;
        // Turns have 8 to 12 words, and the first and every third after it gets an "s", so plural
        // forms such as "plans" occur beside the plain ones.
        for (int w = 0; w < 8 + t % 5; ++w) text += fmt::format("{}{} ", word(), w % 3 == 0 ? "s" : "");
        m.turns->push_back(testing::make_turn(t % 2 ? "Me" : "Speaker 1", t * 25.0, t * 25.0 + 20, text));
      }
      if (i % 3 == 0) {
        // Participant rows from the voices, their spoken seconds and the
        // invitation (the voice's name once).
        Voice named;
        named.label = "Speaker 1";
        named.name = "Ana";
        named.person = "P-ANA";
        named.why = "Known voice";
        m.voices = std::vector<Voice>{named};
        m.invitees = std::vector<std::string>{"ana", "Ben Ortiz"};
      }
      // Seven calls, from i = 4 to i = 142, none of them processing. They still belong to the 146,
      // since a left-out call is indexed with its flag set.
      if (i % 23 == 4) m.left_out = true;
      if (!create_meeting(h, m)) ADD_FAILURE();
      ids.push_back(m.id);
    }
    auto index = ensure_memory_index(h, default_call_labels()).value();
    if (call_by_call) {
      const testing::NoNames none;
      for (const auto& id : ids) {
        auto m = load_meeting(h, id);
        // Skips what the reindex skips. Otherwise this index would hold the processing calls and
        // differ from the built one.
        if (!m || m->status != MeetingStatus::ready) continue;
        EXPECT_TRUE(
            index_meeting(index, *m, {}, file_mtime_seconds(h / "Meetings" / id / "meeting.json"), 100, none, true));
      }
    } else {
      EXPECT_EQ(reindex_meetings(index, 100).value(), 146u);
    }
    return index;
  };
  // The folders are declared before the indexes, so they outlive the indexes opened inside them.
  TempFolder old_home, new_home;
  auto by_call = build(old_home.path(), true);
  auto built = build(new_home.path(), false);
  // The build's pages were folded back beside it and its log emptied.
  EXPECT_EQ(platform::size_of_file(memory_index_path(new_home.path()).string() + "-wal").value(), 0u);
  // The stamps are the files' own times, which differ between the two
  // libraries: each must be its file's.
  for (MemoryIndex* index : {&by_call, &built}) {
    const auto stamps = meeting_stamps(*index).value();
    for (const auto& [id, stamp] : stamps) {
      EXPECT_EQ(stamp, file_mtime_seconds(index->home() / "Meetings" / id / "meeting.json")) << id;
    }
  }
  // The meetings query names its columns so as to leave out the stamp, which differs between the
  // homes. Selecting or ordering by rowid also requires both ways of indexing to have written
  // their rows in the same order.
  for (std::string_view query : {
           "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name",
           "PRAGMA user_version",
           "SELECT id, started, title, app, minutes, left_out, summary FROM meetings ORDER BY rowid",
           "SELECT rowid, * FROM participants ORDER BY rowid",
           "SELECT rowid, * FROM items ORDER BY rowid",
           "SELECT rowid, text, meeting, at, kind FROM passages ORDER BY rowid",
           "SELECT k, v FROM passages_config ORDER BY k",
       }) {
    SCOPED_TRACE(query);
    EXPECT_EQ(visible_rows(built, query), visible_rows(by_call, query));
  }
  EXPECT_EQ(visible_rows(built, "SELECT k, v FROM passages_config"), std::vector<std::string>{"tversion|i4|"});
  // Covers single words, OR, NOT, a prefix and a phrase. "deja" and "naive" are typed without the
  // accents the texts have, so "deja" finds rows only if accents are folded.
  for (std::string match : {"budget", "plans", "deja", "naive OR cost", "ri*", "\"team review\"", "vendor NOT risk"}) {
    SCOPED_TRACE(match);
    // Ties in rank are settled by rowid, so both indexes list equally ranked rows in one definite
    // order.
    constexpr std::string_view kMatch =
        "SELECT rowid, bm25(passages), highlight(passages, 0, '[', ']') FROM passages WHERE passages MATCH ? "
        "ORDER BY bm25(passages), rowid";
    const auto rows = visible_rows(built, kMatch, match);
    // Two empty results would also be equal, so each query must find something for the comparison
    // to mean anything.
    EXPECT_FALSE(rows.empty());
    EXPECT_EQ(rows, visible_rows(by_call, kMatch, match));
  }
}

TEST(MemoryIndexReindex, ABuildOfManyCallsPutsBackTheIndexsOwnMergeSettings) {
  // The build sets the full-text index's automerge, crisismerge and
  // hashsize while it writes many calls; the settings the index had before
  // are the ones it has after, and one equal to the build's own (left by a
  // build killed before its end) goes.
  struct Case {
    std::string_view name;
    // SQL run on the index before the build. In FTS5, an insert that names the table itself as a
    // column is a command: these store a setting in the config table and add no passage.
    std::string_view before;
    // The config rows expected afterwards, sorted by key as the query sorts them.
    std::vector<std::string> after;
  };
  // Each setting is judged by itself. In the last case automerge 16 equals the build's own value
  // and is dropped, while hashsize 4096 doesn't and is put back.
  const Case cases[] = {
      {"none", "", {"tversion|i4|"}},
      {"automerge", "INSERT INTO passages(passages, rank) VALUES('automerge', 8);", {"tautomerge|i8|", "tversion|i4|"}},
      {"all three",
       "INSERT INTO passages(passages, rank) VALUES('automerge', 2);"
       "INSERT INTO passages(passages, rank) VALUES('crisismerge', 20);"
       "INSERT INTO passages(passages, rank) VALUES('hashsize', 65536);",
       {"tautomerge|i2|", "tcrisismerge|i20|", "thashsize|i65536|", "tversion|i4|"}},
      {"a killed build's",
       "INSERT INTO passages(passages, rank) VALUES('automerge', 16);"
       "INSERT INTO passages(passages, rank) VALUES('crisismerge', 64);"
       "INSERT INTO passages(passages, rank) VALUES('hashsize', 16777216);",
       {"tversion|i4|"}},
      {"a killed build's beside the index's own",
       "INSERT INTO passages(passages, rank) VALUES('automerge', 16);"
       "INSERT INTO passages(passages, rank) VALUES('hashsize', 4096);",
       {"thashsize|i4096|", "tversion|i4|"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder home;
    const Path h = home.path();
    for (int i = 0; i < 150; ++i) ASSERT_TRUE(create_meeting(h, call(fmt::format("call{:03}", i))));
    auto index = ensure_memory_index(h, default_call_labels()).value();
    // The lock ends with this block, before the reindex starts work on the same index.
    if (!c.before.empty()) {
      auto locked = index.lock();
      ASSERT_TRUE(locked->execute_batch(c.before));
    }
    EXPECT_EQ(reindex_meetings(index, 100).value(), 150u);
    EXPECT_EQ(visible_rows(index, "SELECT k, v FROM passages_config ORDER BY k"), c.after);
  }
}

TEST(MemoryIndexReindex, WideMergingHoldsItsSettingsUntilItsEnd) {
  // While a run of many calls writes, the settings are in the file for
  // every connection; its end, or its failure, takes them out again.
  TempFolder home;
  const Path h = home.path();
  auto index = ensure_memory_index(h, default_call_labels()).value();
  const std::vector<std::string> wide = {"tautomerge|i16|", "tcrisismerge|i64|", "thashsize|i16777216|",
                                         "tversion|i4|"};
  {
    auto merging = WideMerging::start(index).value();
    EXPECT_EQ(visible_rows(index, "SELECT k, v FROM passages_config ORDER BY k"), wide);
    ASSERT_TRUE(merging.finish());
    EXPECT_EQ(visible_rows(index, "SELECT k, v FROM passages_config ORDER BY k"),
              std::vector<std::string>{"tversion|i4|"});
    ASSERT_TRUE(merging.finish());  // a second end changes nothing
  }
  {
    auto merging = WideMerging::start(index).value();
    // Both objects are destroyed at the end of the block, so the move must hand over the duty to
    // clean up. The settings have to stay in the file until then.
    auto moved = std::move(merging);
    EXPECT_EQ(visible_rows(index, "SELECT k, v FROM passages_config ORDER BY k"), wide);
  }  // a run that fails ends without finish
  EXPECT_EQ(visible_rows(index, "SELECT k, v FROM passages_config ORDER BY k"),
            std::vector<std::string>{"tversion|i4|"});
}

TEST(MemoryIndexReindex, ForgottenTextLeavesNoWordInTheFiles) {
  // Each way a call's text goes: the call deleted, its folder gone before a
  // reindex, its transcript changed before a reindex (with another call
  // changed in the same run).
  enum class Way { deleted, vanished, rewritten };
  for (Way way : {Way::deleted, Way::vanished, Way::rewritten}) {
    SCOPED_TRACE(static_cast<int>(way));
    TempFolder home;
    const Path h = home.path();
    ASSERT_TRUE(create_meeting(h, call("keep", MeetingStatus::ready, "ordinary text stays")));
    // Made-up or unusual words that appear nowhere else in the library, so finding one in the
    // bytes can only mean this call's text is still there.
    ASSERT_TRUE(create_meeting(h, call("secret", MeetingStatus::ready, "zebracorn quokkafish marmalade")));
    auto index = ensure_memory_index(h, default_call_labels()).value();
    ASSERT_EQ(reindex_meetings(index, 100).value(), 2u);
    ASSERT_TRUE(checkpoint_index(index));
    // Shows that the scan can see the text while it is indexed. Without this, finding nothing
    // later would prove nothing.
    ASSERT_NE(index_bytes(h).find("zebracorn"), std::string::npos);

    switch (way) {
      case Way::deleted:
        // There is no checkpoint here, unlike in the other two cases: delete_meeting itself must
        // leave the files without the words.
        ASSERT_TRUE(delete_meeting(h, "secret", &index));
        EXPECT_FALSE(platform::path_exists(h / "Meetings" / "secret"));
        EXPECT_EQ(indexed_ids(index), std::vector<std::string>{"keep"});
        break;
      case Way::vanished:
        ASSERT_TRUE(platform::remove_folder_tree(h / "Meetings" / "secret"));
        // The count is 0 although a row was removed, since only calls indexed anew are counted.
        // The checkpoint then brings the log's pages into the database before the bytes are read.
        ASSERT_EQ(reindex_meetings(index, 100).value(), 0u);
        ASSERT_TRUE(checkpoint_index(index));
        EXPECT_EQ(indexed_ids(index), std::vector<std::string>{"keep"});
        break;
      case Way::rewritten:
        ASSERT_TRUE(save_meeting(h, call("secret", MeetingStatus::ready, "nothing left")));
        // Moves the stamp explicitly, because the save may fall so close to the first write that
        // the time alone wouldn't show a change. Touching "keep" as well makes the expected count
        // 2.
        touch(h, "secret");
        touch(h, "keep");
        ASSERT_EQ(reindex_meetings(index, 100).value(), 2u);
        ASSERT_TRUE(checkpoint_index(index));
        EXPECT_EQ(search_passages(index, "nothing", kSearchPassageLimit).value().size(), 1u);
        break;
    }
    // Looks at bytes and not rows because SQLite, by default, can leave deleted content in freed
    // pages and in its log after no query returns it.
    const std::string bytes = index_bytes(h);
    for (std::string word : {"zebracorn", "quokkafish", "marmalade"}) {
      EXPECT_EQ(bytes.find(word), std::string::npos) << word;
    }
    // A rewritten call still exists, so its id rightly stays in the index.
    if (way != Way::rewritten) {
      EXPECT_EQ(bytes.find("secret"), std::string::npos);
    }
    EXPECT_NE(bytes.find("ordinary"), std::string::npos);
  }
}

TEST(MemoryIndexReindex, DeleteMeeting) {
  TempFolder home;
  const Path h = home.path();
  ASSERT_TRUE(create_meeting(h, call("one")));
  // The index pointer may be null. The folder is then removed and no index file is created as a
  // side effect.
  ASSERT_TRUE(delete_meeting(h, "one", nullptr));
  EXPECT_FALSE(platform::path_exists(h / "Meetings" / "one"));
  EXPECT_FALSE(platform::path_exists(memory_index_path(h)));

  auto index = ensure_memory_index(h, default_call_labels()).value();
  // An id with a slash would name a path below another folder, so it must come back as an error
  // and not be used as a call.
  auto refused = delete_meeting(h, "a/b", &index);
  ASSERT_FALSE(refused);
  EXPECT_EQ(index_error_text(refused.error()), "io: a/b is not a call");
  EXPECT_EQ(index_error_code(refused.error()), "io#InvalidInput");
}

TEST(MemoryIndexReindex, RebuildLogsWhatItDid) {
  TempFolder home;
  const Path h = home.path();
  // The first number is 2024-05-01T09:30:00Z in Unix seconds, the time in the expected log lines.
  // The clock doesn't move during the test, which is why the duration is logged as ms=0.
  FakeClock clock(1714555800, 50);
  const Path log = h / "yolt.log";

  // With memory turned off, a rebuild must leave no trace, neither an index nor a log, although
  // there is a call to index.
  ASSERT_TRUE(platform::write_whole_file(h / "settings.json", "{\"memory\":false}"));
  ASSERT_TRUE(create_meeting(h, call("one")));
  rebuild_memory_index(h, clock);
  EXPECT_FALSE(platform::path_exists(memory_index_path(h)));
  EXPECT_FALSE(platform::path_exists(log));

  // Settings without the memory key count as memory turned on.
  ASSERT_TRUE(platform::write_whole_file(h / "settings.json", "{}"));
  rebuild_memory_index(h, clock);
  EXPECT_EQ(platform::read_whole_file(log).value_or(""), "2024-05-01T09:30:00Z memory indexed=1 ms=0\n");
  rebuild_memory_index(h, clock);  // nothing to do: nothing logged
  EXPECT_EQ(platform::read_whole_file(log).value_or(""), "2024-05-01T09:30:00Z memory indexed=1 ms=0\n");

  // An index that can't be made: the memory folder is a file.
  TempFolder other;
  ASSERT_TRUE(platform::write_whole_file(other.path() / "memory", "x"));
  // This home has no settings file either, and the rebuild still tries to make the index. The
  // failure ends up as a log line with the error's code.
  rebuild_memory_index(other.path(), clock);
  EXPECT_EQ(platform::read_whole_file(other.path() / "yolt.log").value_or(""),
            "2024-05-01T09:30:00Z memory index=sqlite#CannotOpen\n");
}

}  // namespace
}  // namespace yolt
