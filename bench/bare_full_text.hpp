#pragma once

// The full-text floor of indexing: the passages of the given calls (as
// indexing cuts them) inserted into a bare FTS5 table of the memory index's
// tokenizer, in a new database at `path`, 16 calls to a transaction.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "yolt/core/record/meeting.hpp"
#include "yolt/core/memory/index_write.hpp"
#include "yolt/foundation/sqlite.hpp"

namespace yolt::bench {

inline void insert_into_bare_full_text(const std::filesystem::path& path, const std::vector<Meeting>& calls) {
  for (std::string suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path.string() + suffix);
  sqlite::OpenOptions options;
  options.mode = sqlite::OpenOptions::Mode::read_write_create;
  auto db = sqlite::Database::open(path, options);
  if (!db || !db->execute_batch("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;"
                                "CREATE VIRTUAL TABLE passages USING fts5(text, meeting UNINDEXED, at UNINDEXED, "
                                "kind UNINDEXED, tokenize = 'unicode61 remove_diacritics 2');")) {
    std::abort();
  }
  for (std::size_t first = 0; first < calls.size(); first += 16) {
    if (!db->execute_batch("BEGIN")) std::abort();
    for (std::size_t i = first; i < std::min(calls.size(), first + 16); ++i) {
      for (const auto& passage : meeting_passages(calls[i], kPassageWindowSeconds)) {
        auto s = db->cached("INSERT INTO passages(text, meeting, at, kind) VALUES(?, ?, ?, ?)");
        if (!s || !(*s)->bind_all(passage.text, calls[i].id, passage.at, passage.kind) || !(*s)->run()) {
          std::abort();
        }
      }
    }
    if (!db->execute_batch("COMMIT")) std::abort();
  }
}

}  // namespace yolt::bench
