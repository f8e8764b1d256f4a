#pragma once

// The full-text floor of indexing: the passages of the given calls (as
// indexing cuts them) inserted into a bare FTS5 table of the memory index's
// tokenizer, in a new database at `path`, 16 calls to a transaction.
// insert_cut_into_bare_full_text is the floor under a build's writing
// thread: the passages cut beforehand, the build's own full-text settings
// (a batch's terms one segment, merged 16 at a time), 64 calls to a
// transaction, no checkpoint until the one at the end.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "yolt/core/record/meeting.hpp"
#include "yolt/core/memory/index_write.hpp"
#include "yolt/foundation/sqlite.hpp"

namespace yolt::bench {

inline sqlite::Database bare_full_text_table(const std::filesystem::path& path) {
  for (std::string suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path.string() + suffix);
  sqlite::OpenOptions options;
  options.mode = sqlite::OpenOptions::Mode::read_write_create;
  auto db = sqlite::Database::open(path, options);
  if (!db || !db->execute_batch("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;"
                                "CREATE VIRTUAL TABLE passages USING fts5(text, meeting UNINDEXED, at UNINDEXED, "
                                "kind UNINDEXED, tokenize = 'unicode61 remove_diacritics 2');")) {
    std::abort();
  }
  return std::move(*db);
}

inline void insert_passage(sqlite::Database& db, const std::string& id, const Passage& passage) {
  auto s = db.cached("INSERT INTO passages(text, meeting, at, kind) VALUES(?, ?, ?, ?)");
  if (!s || !(*s)->bind_all(passage.text, id, passage.at, passage.kind) || !(*s)->run()) std::abort();
}

inline void insert_into_bare_full_text(const std::filesystem::path& path, const std::vector<Meeting>& calls) {
  auto db = bare_full_text_table(path);
  for (std::size_t first = 0; first < calls.size(); first += 16) {
    if (!db.execute_batch("BEGIN")) std::abort();
    for (std::size_t i = first; i < std::min(calls.size(), first + 16); ++i) {
      for (const auto& passage : meeting_passages(calls[i], kPassageWindowSeconds))
        insert_passage(db, calls[i].id, passage);
    }
    if (!db.execute_batch("COMMIT")) std::abort();
  }
}

// Each call's id and its passages.
using CutCalls = std::vector<std::pair<std::string, std::vector<Passage>>>;

// The connection is handed back before any checkpoint (closing it runs
// one), so that the caller times the inserts alone.
inline sqlite::Database insert_cut_into_bare_full_text(const std::filesystem::path& path, const CutCalls& calls) {
  auto db = bare_full_text_table(path);
  if (!db.execute_batch("PRAGMA wal_autocheckpoint = 0;"
                        "INSERT INTO passages(passages, rank) VALUES('automerge', 16);"
                        "INSERT INTO passages(passages, rank) VALUES('crisismerge', 64);"
                        "INSERT INTO passages(passages, rank) VALUES('hashsize', 16777216);")) {
    std::abort();
  }
  for (std::size_t first = 0; first < calls.size(); first += 64) {
    if (!db.execute_batch("BEGIN")) std::abort();
    for (std::size_t i = first; i < std::min(calls.size(), first + 64); ++i) {
      for (const auto& passage : calls[i].second) insert_passage(db, calls[i].first, passage);
    }
    if (!db.execute_batch("COMMIT")) std::abort();
  }
  return db;
}

}  // namespace yolt::bench
